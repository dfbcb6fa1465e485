/*
 * Parses two kinds of text from the service manager. verifiedDisabled() reads the whole list of
 * disabled overrides: frameBody() strips the frame, nextRow() walks the rows, and anything but
 * white space left between or after them refuses the list, so stray text is not silently dropped.
 * integerField() is lenient by contrast: it goes line by line to the first usable number under a
 * name.
 */
#include "foundation/TextFolding.h"
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupText.h"

namespace quarnvel {

namespace {

constexpr std::string_view heading = "disabled services";
const AppsError incomplete = AppsError::refused("The service manager's disabled-state inventory was empty or incomplete.");
const AppsError invalidRow = AppsError::refused("The service manager's disabled-state inventory contained an invalid row.");

struct Row {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view label;
    bool disabled = false;
};

// A row starting at the quote at position: "label" => state, with white space around "=>".
std::optional<Row> rowAt(std::string_view body, std::size_t position)
{
    // Stopping at line ends as well as quotes keeps a label with a missing quote from running into
    // the next line; an empty label makes no row either.
    const std::size_t close = body.find_first_of("\"\r\n", position + 1);
    if (close == std::string_view::npos || body[close] != '"' || close == position + 1)
        return std::nullopt;
    std::size_t at = skipStartupWhiteSpace(body, close + 1);
    if (body.substr(at, 2) != "=>")
        return std::nullopt;
    at = skipStartupWhiteSpace(body, at + 2);
    static constexpr std::pair<std::string_view, bool> states[]
        = {{"true", true}, {"false", false}, {"enabled", false}, {"disabled", true}};
    for (const auto &[word, disabled] : states) {
        // Only the start is compared, so "trueish" matches here as true; the leftover "ish" then
        // makes verifiedDisabled() refuse the list.
        if (body.substr(at, word.size()) == word)
            return Row {position, at + word.size(), body.substr(position + 1, close - position - 1), disabled};
    }
    return std::nullopt;
}

// The leftmost row at or after from, as a search for the row pattern finds it.
std::optional<Row> nextRow(std::string_view body, std::size_t from)
{
    for (std::size_t quote = body.find('"', from); quote != std::string_view::npos; quote = body.find('"', quote + 1)) {
        if (auto row = rowAt(body, quote))
            return row;
    }
    return std::nullopt;
}

// The text between the braces of "disabled services = { … }", the whole text in that frame.
std::optional<std::string_view> frameBody(std::string_view text)
{
    if (!text.starts_with(heading))
        return std::nullopt;
    std::size_t at = skipStartupWhiteSpace(text, heading.size());
    if (at >= text.size() || text[at] != '=')
        return std::nullopt;
    at = skipStartupWhiteSpace(text, at + 1);
    if (at >= text.size() || text[at] != '{' || text.size() < at + 2 || text.back() != '}')
        return std::nullopt;
    // In "disabled services = {}" the opening brace is at 20 and the size is 22, so 22 - 20 - 2
    // leaves an empty body.
    return text.substr(at + 1, text.size() - at - 2);
}

} // namespace

AppsResult<std::map<std::string, bool>> AppsStartup::verifiedDisabled(std::string_view output)
{
    // The body and the row labels are views into this copy, so it has to live until the states are
    // built.
    const std::string trimmed = trimmedText(output);
    const auto body = frameBody(trimmed);
    if (!body)
        return std::unexpected(incomplete);
    std::map<std::string, bool> states;
    std::size_t position = 0;
    bool first = true;
    while (auto row = nextRow(*body, position)) {
        // Rows need white space between them: in "a" => true"b" => false the second begins where
        // the first ended. Only the first row may start right at position, which is then 0.
        if ((!first && row->begin == position) || !isStartupBlank(body->substr(position, row->begin - position)))
            return std::unexpected(invalidRow);
        first = false;
        // A well-formed row whose label is not valid is skipped, not refused; repeated labels are
        // fine while their states agree.
        if (AppsStartupFS::validLabel(row->label)) {
            const auto [existing, inserted] = states.emplace(std::string(row->label), row->disabled);
            if (!inserted && existing->second != row->disabled)
                return std::unexpected(
                    AppsError::refused("The service manager's disabled-state inventory contained conflicting states."));
        }
        position = row->end;
    }
    if (!isStartupBlank(body->substr(position)))
        return std::unexpected(invalidRow);
    return states;
}

std::optional<std::int32_t> AppsStartup::integerField(std::string_view name, std::string_view text)
{
    while (!text.empty()) {
        const std::size_t lineEnd = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, lineEnd);
        text.remove_prefix(std::min(lineEnd + 1, text.size()));
        // At most two pieces at "=": leading separators skipped, the rest after the first one kept whole.
        const std::size_t start = line.find_first_not_of('=');
        if (start == std::string_view::npos)
            continue;
        line.remove_prefix(start);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals + 1 == line.size())
            continue;
        if (trimmedHorizontal(line.substr(0, equals)) != name)
            continue;
        // When the value does not convert, the search goes on to later lines, so the first one
        // that converts wins.
        if (const auto value = signedDecimal32(trimmedHorizontal(line.substr(equals + 1))))
            return value;
    }
    return std::nullopt;
}

} // namespace quarnvel
