#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace quarnvel {

// A byte count in the shared size style of every page; a negative count reads like 0.
[[nodiscard]] QString analyzeByteText(std::int64_t bytes);
// A path in the shared style of every page: the home folder shown as "~".
[[nodiscard]] QString analyzePathText(const std::string &path);

} // namespace quarnvel
