#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "platform/SensorKeyReader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {


// One SMC key's raw value with the type the firmware reports.
struct DesktopSMCValue {
    // The most bytes a key's value holds.
    static constexpr std::size_t maximumSize = 32;

    std::string key; // four characters, "FNum"
    std::string type; // four characters, "ui8 ", "flt "
    std::vector<std::uint8_t> bytes;

    // The value as a number, by type and byte count; nothing for any other layout.
    [[nodiscard]] std::optional<double> number() const;
    // The same key and type holding number.
    [[nodiscard]] DesktopToolsResult<DesktopSMCValue> replacingNumber(double number) const;

    bool operator==(const DesktopSMCValue &) const = default;
};

// Reads one key by name; the policies and the inspector take the client's read this way.
using DesktopSMCKeyReader = std::function<DesktopToolsResult<DesktopSMCValue>(std::string_view key)>;

} // namespace quarnvel
