/*
 * Turns a byte count into a short decimal size text. The size picks the unit and the number of
 * decimals, then ICU writes the number in the locale's style, with plain printf formatting when
 * ICU fails.
 */
#include "clean/engine/CleanNativeByteFormatter.h"

#include <array>
#include <cstdio>
#include <memory>
#include <unicode/unum.h>
#include <unicode/ustring.h>

namespace quarnvel {

namespace {

std::string formatted(double value, int fractionDigits, const std::string &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status), &unum_close);
    if (U_SUCCESS(status) && format) {
        // No minimum of decimals, so trailing zeros are dropped: 1.50 becomes "1.5".
        unum_setAttribute(format.get(), UNUM_MIN_FRACTION_DIGITS, 0);
        unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, fractionDigits);
        unum_setAttribute(format.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFUP);
        std::array<UChar, 64> text {};
        const std::int32_t length = unum_formatDouble(format.get(), value, text.data(), text.size(), nullptr, &status);
        std::array<char, 256> utf8 {};
        std::int32_t utf8Length = 0;
        if (U_SUCCESS(status))
            u_strToUTF8(utf8.data(), utf8.size(), &utf8Length, text.data(), length, &status);
        if (U_SUCCESS(status) && utf8Length > 0)
            return std::string(utf8.data(), static_cast<std::size_t>(utf8Length));
    }
    // Reached when ICU cannot open the locale or the text does not fit its buffer. This form has
    // no grouping and keeps trailing zeros.
    std::array<char, 64> fallback {};
    std::snprintf(fallback.data(), fallback.size(), "%.*f", fractionDigits, value);
    return fallback.data();
}

} // namespace

std::string CleanNativeByteFormatter::string(std::int64_t bytes, const std::string &locale)
{
    // Zero and negative counts share this text.
    if (bytes < 1)
        return "0 KB";
    if (bytes < 1'000'000) {
        // Rounds half up to whole kilobytes, with at least 1 for a nonempty size: 1 gives 1, 1,499
        // gives 1 and 1,500 gives 2.
        const std::int64_t kilobytes = std::max<std::int64_t>((bytes + 500) / 1000, 1);
        return formatted(static_cast<double>(kilobytes), 0, locale) + " KB";
    }
    struct Unit {
        double divisor;
        const char *name;
    };
    // The unit is chosen before rounding, so 999,999,999 bytes stay in MB and show as 1,000 MB.
    const Unit unit = bytes < 1'000'000'000 ? Unit {1e6, "MB"}
        : bytes < 1'000'000'000'000         ? Unit {1e9, "GB"}
                                            : Unit {1e12, "TB"};
    const double value = static_cast<double>(bytes) / unit.divisor;
    // Keeps about three significant digits: 1.23, 12.3, 123.
    const int digits = value < 10 ? 2 : value < 100 ? 1 : 0;
    return formatted(value, digits, locale) + " " + unit.name;
}

} // namespace quarnvel
