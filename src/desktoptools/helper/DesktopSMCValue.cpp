/*
 * Converts a hardware key's raw bytes to a number and back, choosing the layout by type and byte
 * count together. Decoding covers more layouts than encoding: ui16, ui32 and sp78 can be read but
 * not written. Integer and fixed-point values are stored high byte first, while flt is low byte
 * first. A combination not listed yields no number, or an error when encoding.
 */
#include "desktoptools/helper/DesktopSMCValue.h"

#include <bit>
#include <cmath>

namespace quarnvel {

namespace {

bool isByteType(const std::string &type)
{
    return type == "ui8 " || type == "flag" || type == "hex_";
}

std::uint32_t bigEndian(const std::vector<std::uint8_t> &bytes)
{
    std::uint32_t value = 0;
    for (const std::uint8_t byte : bytes)
        value = value << 8 | byte;
    return value;
}

} // namespace

std::optional<double> DesktopSMCValue::number() const
{
    const std::size_t size = bytes.size();
    if (size == 0 || size > DesktopSMCValue::maximumSize)
        return std::nullopt;
    if (isByteType(type) && size == 1)
        return bytes[0];
    if (type == "ui16" && size == 2)
        return bigEndian(bytes);
    if (type == "ui32" && size == 4)
        return bigEndian(bytes);
    // Two fraction bits: 12 C0 is 4800, which gives 1200.
    if (type == "fpe2" && size == 2)
        return bigEndian(bytes) / 4.0;
    // The signed cast keeps negative values: FF 80 becomes -128, which gives -0.5.
    if (type == "sp78" && size == 2)
        return static_cast<std::int16_t>(bigEndian(bytes)) / 256.0;
    if (type == "flt " && size == 4) {
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(
            bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24));
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    return std::nullopt;
}

DesktopToolsResult<DesktopSMCValue> DesktopSMCValue::replacingNumber(double number) const
{
    if (number < 0 || !std::isfinite(number))
        return std::unexpected(DesktopToolsError::refused("Invalid hardware value."));
    DesktopSMCValue result {key, type, {}};
    if (isByteType(type) && bytes.size() == 1) {
        // A fraction is refused rather than rounded: 255 fits, 2.5 does not.
        if (number != std::floor(number) || number > 255)
            return std::unexpected(DesktopToolsError::refused("Hardware byte exceeds its range."));
        result.bytes = {static_cast<std::uint8_t>(number)};
        return result;
    }
    if (type == "fpe2" && bytes.size() == 2) {
        // 16383.75 is 65535 / 4, the largest value sixteen bits can hold here.
        if (number > 16383.75)
            return std::unexpected(DesktopToolsError::refused("Fan speed exceeds the firmware format."));
        // Rounds to the nearest quarter, so 1200.1 is stored as 4800 and reads back as 1200.
        const auto raw = static_cast<std::uint16_t>(std::round(number * 4));
        result.bytes = {static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw & 0xFF)};
        return result;
    }
    if (type == "flt " && bytes.size() == 4) {
        if (number > fastestFanRPM)
            return std::unexpected(DesktopToolsError::refused("Fan speed exceeds the supported range."));
        const auto raw = std::bit_cast<std::uint32_t>(static_cast<float>(number));
        result.bytes = {static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8),
            static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 24)};
        return result;
    }
    return std::unexpected(DesktopToolsError::unavailable("The hardware control format is unsupported."));
}

} // namespace quarnvel
