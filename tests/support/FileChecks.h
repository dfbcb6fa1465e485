#pragma once

#include <string>
#include <vector>

namespace quarnvel::test {

// Permission bits of path itself (a link is not followed); fails the test when it is missing.
[[nodiscard]] unsigned permissions(const std::string &path);
// Whether path exists, a dangling link included.
[[nodiscard]] bool exists(const std::string &path);
// Contents of the copies a damaged file was moved aside to ("<file>.damaged-…"), oldest first.
[[nodiscard]] std::vector<std::string> damagedCopies(const std::string &file);

} // namespace quarnvel::test
