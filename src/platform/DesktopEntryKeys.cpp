/*
 * Reads the key file format of desktop entries without building a model of it.
 * forEachDesktopEntryKey walks the text line by line and passes views into it to the visitor,
 * still escaped; callers decode the string values they need with unescapedDesktopEntryValue.
 */
#include "platform/DesktopEntryKeys.h"

#include <algorithm>

namespace quarnvel {

namespace {

std::string_view trimmed(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

} // namespace

void forEachDesktopEntryKey(std::string_view text, std::string_view group,
    const std::function<void(std::string_view key, std::string_view value)> &visit)
{
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = trimmed(text.substr(0, end));
        // The bound matters for a last line without a newline, where end + 1 would pass the end of
        // the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r'))
            line = trimmed(line.substr(0, line.size() - 1));
        if (line.empty() || line.starts_with('#') || line.starts_with(';'))
            continue;
        if (line.starts_with('[')) {
            // The header must match whole: for "Desktop Entry", 13 characters, the line has to be
            // 15 long, so "[Desktop Entry x]" does not open the group.
            inGroup = line.size() == group.size() + 2 && line.substr(1, group.size()) == group && line.back() == ']';
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inGroup && equals != std::string_view::npos)
            visit(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
}

std::optional<std::string> unescapedDesktopEntryValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        constexpr std::string_view escapes = "s n\nt\tr\r\\\\"; // each escape, then what it stands for
        std::size_t at = 0;
        // Steps of two compare only the escape letters: n is found at 2 and yields the newline at
        // 3. A backslash before a blank matches nothing and is malformed.
        while (at < escapes.size() && escapes[at] != value[i])
            at += 2;
        if (at >= escapes.size())
            return std::nullopt;
        out += escapes[at + 1];
    }
    return out;
}

} // namespace quarnvel
