#include "apps/startup/AppsStartupBackgroundEntries.h"

#include "apps/startup/AppsStartupText.h"
#include "platform/DesktopEntryExec.h"

#include <algorithm>
#include <functional>

namespace quarnvel {

namespace {

// Calls visit(key, value) for each "key=value" line of one [group], in file order.
void forEachKey(std::string_view text, std::string_view group,
    const std::function<void(std::string_view, std::string_view)> &visit)
{
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = trimmedHorizontal(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r'))
            line = trimmedHorizontal(line.substr(0, line.size() - 1));
        if (line.empty() || line.starts_with('#') || line.starts_with(';'))
            continue;
        if (line.starts_with('[')) {
            inGroup = line.size() == group.size() + 2 && line.substr(1, group.size()) == group && line.back() == ']';
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inGroup && equals != std::string_view::npos)
            visit(trimmedHorizontal(line.substr(0, equals)), trimmedHorizontal(line.substr(equals + 1)));
    }
}

// The string escapes of a desktop entry value, "\s", "\n", "\t", "\r" and "\\"; nothing when malformed.
std::optional<std::string> unescaped(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// The program of an ExecStart= line: past systemd's prefixes ("@", "-", ":", "+", "!"),
// the first word, quoted or not.
std::optional<std::string> unitProgram(std::string_view value)
{
    const std::size_t start = value.find_first_not_of("@-:+!");
    if (start == std::string_view::npos)
        return std::nullopt;
    value.remove_prefix(start);
    std::string_view word;
    if (value.starts_with('"') || value.starts_with('\'')) {
        const std::size_t close = value.find(value.front(), 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        word = value.substr(1, close - 1);
    } else {
        word = value.substr(0, value.find_first_of(" \t"));
    }
    if (!word.starts_with('/') || word.find('\\') != std::string_view::npos)
        return std::nullopt;
    return std::string(word);
}

} // namespace

AppsStartupAutostartEntry readAutostartEntry(std::string_view text)
{
    AppsStartupAutostartEntry entry;
    forEachKey(text, "Desktop Entry", [&](std::string_view key, std::string_view value) {
        if (key == "Name") {
            entry.name = unescaped(value);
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
    forEachKey(text, "Unit", [&](std::string_view key, std::string_view value) {
        if (key == "Description")
            entry.description = std::string(value);
    });
    forEachKey(text, "Install", [&](std::string_view key, std::string_view value) {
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
    forEachKey(text, "Service", [&](std::string_view key, std::string_view value) {
        if (key != "ExecStart" || started)
            return;
        started = !value.empty(); // an empty value resets the list; the next line starts it again
        if (started)
            program = unitProgram(value);
    });
    return program;
}

} // namespace quarnvel
