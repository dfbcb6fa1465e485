#pragma once

#include <cstdint>
#include <string>

namespace quarnvel {

// The size text of the Clean page and the System Data views: decimal units from KB to TB,
// the number in the locale's decimal style ("1.23 MB", "1,000 KB"), units never localized.
struct CleanNativeByteFormatter {
    CleanNativeByteFormatter() = delete;
    [[nodiscard]] static std::string string(std::int64_t bytes, const std::string &locale);
};

} // namespace quarnvel
