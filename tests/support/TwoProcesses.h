#pragma once

#include <functional>

namespace quarnvel::test {

// Runs work in a forked child and in this process at the same time, with 0 and 1 as
// the argument; true when both returned true. The child runs no test assertions.
[[nodiscard]] bool inTwoProcesses(const std::function<bool(int process)> &work);

// Runs work in a forked child that work kills, as a crash or kill -9 would; true when the
// child ended by a signal. The child runs no test assertions.
[[nodiscard]] bool killedIn(const std::function<void()> &work);

} // namespace quarnvel::test
