/*
 * Turns the raw text of autostart entries and systemd units into the few values the background
 * list needs, and tells which file names count as units. Each reader hands the text to
 * forEachDesktopEntryKey with a section name and picks keys in its callback, so both formats pass
 * through the same scanner. Nothing here opens a file or keeps state between calls; a value that
 * is absent or not usable leaves its field empty or false.
 */
#include "apps/startup/AppsStartupBackgroundEntries.h"

#include "platform/DesktopEntryExec.h"
#include "platform/DesktopEntryKeys.h"

#include <algorithm>

namespace quarnvel {

namespace {

// The program of an ExecStart= line: past systemd's prefixes ("@", "-", ":", "+", "!"),
// the first word, quoted or not.
std::optional<std::string> unitProgram(std::string_view value)
{
    // Prefix characters are dropped in any number and order, so "-@/usr/bin/foo" leaves
    // "/usr/bin/foo"; a value made of nothing else names no program.
    const std::size_t start = value.find_first_not_of("@-:+!");
    if (start == std::string_view::npos)
        return std::nullopt;
    value.remove_prefix(start);
    std::string_view word;
    if (value.starts_with('"') || value.starts_with('\'')) {
        const std::size_t close = value.find(value.front(), 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        // close counts the opening quote: for "/a b" in quotes it is 5, and the four characters
        // after the first quote are the path.
        word = value.substr(1, close - 1);
    } else {
        word = value.substr(0, value.find_first_of(" \t"));
    }
    // Escapes are not decoded here, so a word with a backslash is turned down rather than returned
    // as a wrong path.
    if (!word.starts_with('/') || word.find('\\') != std::string_view::npos)
        return std::nullopt;
    return std::string(word);
}

} // namespace

bool isStartupUnitName(std::string_view name)
{
    static constexpr std::string_view suffixes[] = {".service", ".socket", ".timer", ".path"};
    // Templates and their instances need an instance name to start at all.
    return name.find('@') == std::string_view::npos && name.find('/') == std::string_view::npos
        && !name.starts_with('.') && !name.starts_with('-')
        && std::any_of(std::begin(suffixes), std::end(suffixes), [&](std::string_view s) { return name.ends_with(s); });
}

AppsStartupAutostartEntry readAutostartEntry(std::string_view text)
{
    AppsStartupAutostartEntry entry;
    forEachDesktopEntryKey(text, "Desktop Entry", [&](std::string_view key, std::string_view value) {
        if (key == "Name") {
            entry.name = unescapedDesktopEntryValue(value);
        } else if (key == "Exec") {
            const auto arguments = DesktopEntryExec::parse(value);
            entry.command = arguments && !arguments->empty() ? std::optional(arguments->front()) : std::nullopt;
            entry.program = entry.command && entry.command->starts_with('/') ? entry.command : std::nullopt;
        } else if (key == "Hidden") {
            // Either key is enough to disable the entry, and no later key turns it back on.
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

std::optional<std::string> readUnitProgram(std::string_view text)
{
    std::optional<std::string> program;
    bool started = false;
    forEachDesktopEntryKey(text, "Service", [&](std::string_view key, std::string_view value) {
        if (key != "ExecStart" || started)
            return;
        started = !value.empty(); // an empty value resets the list; the next line starts it again
        // started stays set even when unitProgram finds no path, so a second command of the unit
        // is not reported as its program.
        if (started)
            program = unitProgram(value);
    });
    return program;
}

} // namespace quarnvel
