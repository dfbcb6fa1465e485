#pragma once

#include <string>

namespace quarnvel::test {

// Permission bits of path itself (a link is not followed); fails the test when it is missing.
[[nodiscard]] unsigned permissions(const std::string &path);
// Whether path exists, a dangling link included.
[[nodiscard]] bool exists(const std::string &path);

} // namespace quarnvel::test
