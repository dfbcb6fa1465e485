#pragma once

#include <functional>

namespace quarnvel::test {

// Asks ready again and again, without an event loop, until it holds or a generous while
// has passed; whether it held.
[[nodiscard]] bool pollUntil(const std::function<bool()> &ready);

} // namespace quarnvel::test
