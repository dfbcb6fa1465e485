#pragma once

namespace quarnvel::test {

// Moves this test process into a mount namespace of its own, so that the mounts it makes
// are never seen by the host. False without root or without namespaces.
[[nodiscard]] bool enterPrivateMounts();

} // namespace quarnvel::test
