#pragma once

#include "status/engine/DiagnosticsReadings.h"

#include <vector>

namespace quarnvel {

// The connected screens in the window system's order; main thread only. Linux screens
// report no notch.
[[nodiscard]] std::vector<DiagnosticsDisplay> diagnosticsScreens();

} // namespace quarnvel
