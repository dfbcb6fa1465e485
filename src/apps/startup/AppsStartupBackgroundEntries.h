#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// What the background-items list reads of one XDG autostart entry or systemd user unit.
struct AppsStartupAutostartEntry {
    std::optional<std::string> name;    // Name= of [Desktop Entry]
    std::optional<std::string> program; // the first Exec= argument when it is absolute
    bool disabled = false;              // Hidden=true or X-GNOME-Autostart-enabled=false
    std::optional<std::string> command; // the first Exec= argument as written, a bare name too

    bool operator==(const AppsStartupAutostartEntry &) const = default;
};

struct AppsStartupUnitEntry {
    std::optional<std::string> description; // Description= of [Unit]
    bool installable = false; // [Install] names a target, an alias or a companion

    bool operator==(const AppsStartupUnitEntry &) const = default;
};

// Both readers take whatever bytes the file holds; lines they do not understand are passed over.
[[nodiscard]] AppsStartupAutostartEntry readAutostartEntry(std::string_view text);
[[nodiscard]] AppsStartupUnitEntry readUnitEntry(std::string_view text);
// A unit the user can switch: a service, socket, timer or path unit that is no template.
[[nodiscard]] bool isStartupUnitName(std::string_view name);
// The program a unit starts: the first ExecStart= of [Service] when it names one by absolute path.
[[nodiscard]] std::optional<std::string> readUnitProgram(std::string_view text);

} // namespace quarnvel
