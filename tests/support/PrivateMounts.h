#pragma once

#include <string>

namespace quarnvel::test {

// Moves this test process into a mount namespace of its own, so that the mounts it makes
// are never seen by the host. False without root or without namespaces.
[[nodiscard]] bool enterPrivateMounts();
// Binds source over target (a file over a file, a folder over a folder).
[[nodiscard]] bool bindOver(const std::string &source, const std::string &target);

} // namespace quarnvel::test
