#pragma once

#include "platform/SysError.h"

#include <cstddef>
#include <cstdint>

namespace quarnvel {

// Raises the soft limit on open descriptors to the hard limit, so that a walk holding one
// descriptor per level of a deep tree fails only on trees deeper than the system allows.
// Called once at launch; returns the soft limit now in force.
[[nodiscard]] SysResult<std::uint64_t> raiseOpenFileLimit();

// Descriptors this process holds open now, counted from /proc/self/fd; two more than listed,
// the margin budgets of descriptors are set with. 0 where that cannot be read.
[[nodiscard]] std::size_t openDescriptorCount();

} // namespace quarnvel
