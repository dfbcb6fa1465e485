/*
 * Converts between an argument list and the text of an Exec value, which has two layers of
 * escaping. quote applies argument quoting first and string escaping to the whole line afterwards;
 * parse undoes them in the reverse order, then splits the line in one pass. Swapping the layers in
 * either direction would break the round trip.
 */
#include "platform/DesktopEntryExec.h"

#include "platform/DesktopEntryKeys.h"

namespace quarnvel {

namespace {

// Characters that make an argument need quotes.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

// The argument a$b 5% holds a blank and a dollar sign, so it becomes "a\$b 5%%"; the string
// escaping then doubles the backslash, giving "a\\$b 5%%". An empty argument becomes a pair of
// quotes, as it would otherwise vanish from the line.
std::string quoteArgument(const std::string &argument)
{
    std::string out;
    const bool quoted = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    if (quoted)
        out += '"';
    for (const char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    if (quoted)
        out += '"';
    return out;
}

// The escapes of a string value: backslash, newline, tab, carriage return.
std::string escapeString(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string DesktopEntryExec::quote(const std::vector<std::string> &arguments)
{
    std::string line;
    for (const std::string &argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += quoteArgument(argument);
    }
    return escapeString(line);
}

std::optional<std::vector<std::string>> DesktopEntryExec::parse(std::string_view value)
{
    const auto line = unescapedDesktopEntryValue(value);
    if (!line)
        return std::nullopt;
    std::vector<std::string> arguments;
    std::string current;
    // Kept apart from current being empty: a pair of quotes yields an empty argument, while a run
    // of blanks yields none. Closing a quote does not end the argument, so a"b c"d is the single
    // argument ab cd.
    bool inArgument = false;
    bool quoted = false;
    bool fieldCode = false;
    for (std::size_t i = 0; i < line->size(); ++i) {
        const char c = (*line)[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (++i == line->size())
                    return std::nullopt;
                current += (*line)[i];
            } else if (c == '%') {
                // Inside quotes only a doubled percent sign is accepted; a field code there makes
                // the whole value malformed.
                if (i + 1 == line->size() || (*line)[i + 1] != '%')
                    return std::nullopt;
                current += '%';
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument && !fieldCode)
                arguments.push_back(current);
            current.clear();
            inArgument = fieldCode = false;
        } else if (c == '"') {
            quoted = inArgument = true;
        } else if (c == '%') {
            if (i + 1 == line->size())
                return std::nullopt;
            // The increment also consumes the code's letter. In --x=%f the code disappears and
            // --x= remains, while a %f that starts an argument marks all of it to be dropped at
            // the next blank.
            if ((*line)[++i] == '%')
                current += '%';
            else if (!inArgument)
                fieldCode = true; // a field code standing alone expands to nothing here
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    // The last argument has no blank after it to end it, so it is added here under the same
    // condition as in the loop.
    if (inArgument && !fieldCode)
        arguments.push_back(current);
    return arguments;
}

} // namespace quarnvel
