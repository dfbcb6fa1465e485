#pragma once

#include <cstdint>
#include <unistd.h>

namespace quarnvel::test {

// The account the tests run as, which owns the services they find.
inline const std::uint32_t me = static_cast<std::uint32_t>(::getuid());

} // namespace quarnvel::test
