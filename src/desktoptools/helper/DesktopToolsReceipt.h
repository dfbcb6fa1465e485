#pragma once

#include "desktoptools/helper/DesktopToolsCapabilities.h"
#include "desktoptools/helper/DesktopToolsModes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

struct DesktopToolsError;

// The helper's one reply to a request.
struct DesktopToolsReceipt {
    // The largest reply the helper writes and the client reads.
    static constexpr std::size_t maximumReplySize = 65536;

    bool succeeded = false;
    std::string message;
    std::optional<DesktopToolsCapabilities> capabilities;
    std::optional<bool> awakeActive;
    std::optional<bool> wifiLowLatency;
    std::optional<DesktopFanMode> fanMode;
    std::optional<DesktopBatteryMode> batteryMode;

    // A failure reply: its sentence and nothing else.
    [[nodiscard]] static DesktopToolsReceipt failure(const DesktopToolsError &error);
    [[nodiscard]] static DesktopToolsReceipt failure(std::string message);

    // Compact JSON with the keys in field order; absent fields are left out.
    [[nodiscard]] std::string encode() const;
    // What the helper writes to standard output: the JSON and a line feed, or nothing
    // when the JSON cannot be made or is larger than the reply bound.
    [[nodiscard]] std::string replyText() const;
    // Reads by key: order does not matter, unknown keys are ignored, null counts as
    // absent; a missing required key, a wrong type or an unknown mode text is unreadable.
    [[nodiscard]] static std::optional<DesktopToolsReceipt> decode(std::string_view bytes);

    bool operator==(const DesktopToolsReceipt &) const = default;
};

} // namespace quarnvel
