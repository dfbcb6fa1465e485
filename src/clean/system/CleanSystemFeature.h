#pragma once

#include "clean/engine/CleanSystemServices.h"

namespace quarnvel {

// The System Data scanner, removal service and unprivileged transport, as the Clean
// pipelines call them.
[[nodiscard]] CleanSystemServices cleanSystemServices();

} // namespace quarnvel
