#include "apps/startup/AppsStartupBackgroundEntries.h"

#include "platform/DesktopEntryExec.h"
#include "platform/DesktopEntryKeys.h"

#include <algorithm>

namespace quarnvel {

AppsStartupAutostartEntry readAutostartEntry(std::string_view text)
{
    AppsStartupAutostartEntry entry;
    forEachDesktopEntryKey(text, "Desktop Entry", [&](std::string_view key, std::string_view value) {
        if (key == "Name") {
            entry.name = unescapedDesktopEntryValue(value);
        } else if (key == "Exec") {
            const auto arguments = DesktopEntryExec::parse(value);
            entry.program = arguments && !arguments->empty() && arguments->front().starts_with('/')
                ? std::optional(arguments->front())
                : std::nullopt;
        } else if (key == "Hidden") {
            entry.disabled = entry.disabled || value == "true";
        } else if (key == "X-GNOME-Autostart-enabled") {
            entry.disabled = entry.disabled || value == "false";
        }
    });
    return entry;
}

AppsStartupUnitEntry readUnitEntry(std::string_view text)
{
    AppsStartupUnitEntry entry;
    forEachDesktopEntryKey(text, "Unit", [&](std::string_view key, std::string_view value) {
        if (key == "Description")
            entry.description = std::string(value);
    });
    forEachDesktopEntryKey(text, "Install", [&](std::string_view key, std::string_view value) {
        static constexpr std::string_view installKeys[] = {"WantedBy", "RequiredBy", "UpheldBy", "Alias", "Also"};
        if (!value.empty() && std::find(std::begin(installKeys), std::end(installKeys), key) != std::end(installKeys))
            entry.installable = true;
    });
    return entry;
}

} // namespace quarnvel
