#pragma once

#include "privileged/PrivilegedError.h"

namespace quarnvel {

// The System-files feature's error is the privileged set-up's: a refused trust check reaches
// the user in its own sentence.
using CleanSystemError = PrivilegedError;
template <typename T> using CleanSystemResult = PrivilegedResult<T>;

} // namespace quarnvel
