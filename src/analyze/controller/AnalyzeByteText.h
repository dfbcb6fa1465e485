#pragma once

#include <QString>

#include <cstdint>

namespace quarnvel {

// A byte count in the shared size style of every page; a negative count reads like 0.
[[nodiscard]] QString analyzeByteText(std::int64_t bytes);

} // namespace quarnvel
