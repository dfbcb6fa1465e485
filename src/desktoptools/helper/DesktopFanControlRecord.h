#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

struct DesktopToolsLayout;

// What the helper changed on the fans it drives, kept root-only in the state folder so
// that automatic control can be put back: the enable value found before the switch to
// manual, and the last target written with the duty that stands for it.
struct DesktopFanControlRecord {
    static constexpr std::string_view fileName = "fan-control.json";

    struct Entry {
        std::optional<std::int64_t> enable;
        std::optional<double> target;
        std::optional<std::int64_t> duty;
        bool operator==(const Entry &) const = default;
    };
    std::map<std::string, Entry> fans; // by chip device path and pwm channel

    [[nodiscard]] std::string encode() const;
    [[nodiscard]] static std::optional<DesktopFanControlRecord> decode(std::string_view bytes);

    // An empty record when there is none; nothing when the folder or file is not the
    // owner's private one or does not decode.
    [[nodiscard]] static std::optional<DesktopFanControlRecord> load(const DesktopToolsLayout &layout);
    // Replaces the record durably (written, flushed and renamed into place).
    [[nodiscard]] bool save(const DesktopToolsLayout &layout) const;

    bool operator==(const DesktopFanControlRecord &) const = default;
};

} // namespace quarnvel
