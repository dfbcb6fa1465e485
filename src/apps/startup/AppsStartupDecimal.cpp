#include "apps/startup/AppsStartupText.h"

#include <charconv>
#include <limits>

// Apart from the Unicode text rules, so the launchctl stand-in links no ICU.
namespace quarnvel {

namespace {

template <typename T> std::optional<T> signedDecimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Magnitudes are read unsigned, so the smallest value, whose magnitude exceeds the largest, is kept.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (magnitude > largest + (negative ? 1 : 0))
        return std::nullopt;
    if (!negative)
        return static_cast<T>(magnitude);
    return magnitude == largest + 1 ? std::numeric_limits<T>::min() : static_cast<T>(-static_cast<T>(magnitude));
}

} // namespace

std::optional<std::int32_t> signedDecimal32(std::string_view text) { return signedDecimal<std::int32_t>(text); }
std::optional<std::int64_t> signedDecimal64(std::string_view text) { return signedDecimal<std::int64_t>(text); }

} // namespace quarnvel
