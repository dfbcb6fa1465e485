/*
 * Obtains the text listing of background startup records and turns such text into typed records.
 * readBackgroundInventory returns the text with a word on whether it could be read, and
 * parseBackground works on any text it is given; neither calls the other. The parser gathers the
 * known fields of one record until a section heading, a line starting with "#" or the end of the
 * text closes it, and finish then keeps or drops what was gathered.
 */
#include "apps/inventory/AppsFS.h"
#include "foundation/TextFolding.h"
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupText.h"
#include "foundation/FileUrl.h"

#include <array>

namespace quarnvel {

namespace {

constexpr std::string_view sectionPhrase = "Records for UID";
constexpr std::array<std::string_view, 8> keys {
    "UUID", "Name", "Developer Name", "Identifier", "Bundle Identifier", "URL", "Type", "Disposition"};
// Both limits count characters. A value of 5,000 passes this one and is stored, but as an
// identifier it is over the next limit and its record is dropped.
constexpr std::size_t maximumValueCharacters = 16'384;
constexpr std::size_t maximumIdentifierCharacters = 4'096;

using Fields = std::map<std::string_view, std::string_view>;

std::optional<std::string_view> field(const Fields &fields, std::string_view key)
{
    const auto found = fields.find(key);
    return found == fields.end() ? std::nullopt : std::optional(found->second);
}

// A URL that is neither a file URL nor a valid absolute path gives nothing. The record is still
// kept, just without a path.
std::optional<std::string> recordURL(std::optional<std::string_view> value)
{
    if (!value)
        return std::nullopt;
    if (value->starts_with("file://")) {
        const auto url = FileUrl::fromText(*value);
        if (url && AppsFS::validAbsolute(url->path))
            return url->path;
        return std::nullopt;
    }
    if (value->starts_with('/') && AppsFS::validAbsolute(*value))
        return std::string(*value);
    return std::nullopt;
}

AppsStartupKind kindOf(std::string_view type)
{
    // The first matching word wins, so a type naming both a daemon and an agent counts as a
    // daemon.
    const std::string text = startupLowercased(type);
    static constexpr std::pair<std::string_view, AppsStartupKind> rules[] = {{"login item", AppsStartupKind::loginItem},
        {"daemon", AppsStartupKind::launchDaemon}, {"agent", AppsStartupKind::launchAgent},
        {"developer", AppsStartupKind::developer}, {"app", AppsStartupKind::userItem}};
    for (const auto &[word, kind] : rules) {
        if (text.find(word) != std::string::npos)
            return kind;
    }
    return AppsStartupKind::unknown;
}

AppsStartupStatus statusOf(std::string_view disposition)
{
    // "disallow" must stand before "allowed", because "disallowed" contains both and would
    // otherwise read as enabled.
    const std::string text = startupLowercased(disposition);
    static constexpr std::pair<std::string_view, AppsStartupStatus> rules[]
        = {{"requires approval", AppsStartupStatus::requiresApproval}, {"disallow", AppsStartupStatus::disabled},
            {"disabled", AppsStartupStatus::disabled}, {"enabled", AppsStartupStatus::enabled},
            {"allowed", AppsStartupStatus::enabled}};
    for (const auto &[word, status] : rules) {
        if (text.find(word) != std::string::npos)
            return status;
    }
    return AppsStartupStatus::unknown;
}

void finish(Fields &fields, std::optional<std::int64_t> section, std::uint32_t uid,
    std::vector<AppsStartup::BackgroundRecord> &records)
{
    // The fields are emptied before any refusal, so nothing from a dropped record reaches the next
    // one.
    const Fields taken = std::exchange(fields, {});
    // Text before the first heading, or under a heading without a readable number, has no section
    // and is dropped. The comparison is made in 64 bits, so a section of -2 never equals a uid of
    // 4294967294.
    if (!section || (*section != uid && *section != 0 && *section != -2))
        return;
    // The fallback goes by presence, not content: an Identifier line with an empty value is taken
    // as it is, and the record is then dropped.
    const auto identifier = field(taken, "Identifier").or_else([&] { return field(taken, "UUID"); }).or_else([&] {
        return field(taken, "URL");
    });
    if (!identifier || identifier->empty() || startupCharacterCount(*identifier) > maximumIdentifierCharacters)
        return;
    AppsStartup::BackgroundRecord record;
    record.identifier = std::string(*identifier);
    record.name = std::string(field(taken, "Name").or_else([&] { return field(taken, "Developer Name"); }).value_or(*identifier));
    record.url = recordURL(field(taken, "URL"));
    record.kind = kindOf(field(taken, "Type").value_or(""));
    record.status = statusOf(field(taken, "Disposition").value_or(""));
    // UUID and URL do not serve as a label, so a record known only by one of them has none.
    if (const auto label = field(taken, "Bundle Identifier").or_else([&] { return field(taken, "Identifier"); }))
        record.label = std::string(*label);
    records.push_back(std::move(record));
}

} // namespace

// The gathered fields are views into the caller's text, which must stay alive during the call;
// finish copies them into strings. Shortening dump moves only the view, so the earlier fields stay
// valid.
std::vector<AppsStartup::BackgroundRecord> AppsStartup::parseBackground(std::string_view dump, std::uint32_t uid)
{
    std::vector<BackgroundRecord> records;
    Fields fields;
    std::optional<std::int64_t> section;
    for (;;) {
        const std::size_t lineEnd = std::min(dump.find('\n'), dump.size());
        const std::string_view line = trimmedHorizontal(dump.substr(0, lineEnd));
        if (const std::size_t phrase = line.find(sectionPhrase); phrase != std::string_view::npos) {
            finish(fields, section, uid, records);
            std::string_view rest = line.substr(phrase + sectionPhrase.size());
            // Trims spaces, tabs and colons at both ends, so " 501 :" becomes "501". If nothing is
            // left, the second trim gets an empty view, where npos + 1 wraps to 0.
            const std::size_t first = rest.find_first_not_of(" :\t");
            rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
            rest = rest.substr(0, rest.find_last_not_of(" :\t") + 1);
            section = signedDecimal64(rest);
        } else if (line.starts_with('#')) {
            finish(fields, section, uid, records);
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            const std::string_view key = trimmedHorizontal(line.substr(0, colon));
            const std::string_view value = trimmedHorizontal(line.substr(colon + 1));
            const bool known = std::find(keys.begin(), keys.end(), key) != keys.end();
            // A value that is too long is skipped, and a key repeated within one record keeps its
            // last accepted value.
            if (known && startupCharacterCount(value) <= maximumValueCharacters)
                fields[key] = value;
        }
        if (lineEnd == dump.size())
            break;
        dump.remove_prefix(lineEnd + 1);
    }
    // The last record has no line after it to close it.
    finish(fields, section, uid, records);
    return records;
}

AppsStartup::BackgroundInventory AppsStartup::readBackgroundInventory(std::stop_token stop) const
{
    // A fixture never reads the account's own folders; it hands in its records.
    if (configuration.isFixture() && !backgroundItems)
        return {std::nullopt, AppsStartupBackgroundAccess::requiresAuthorization()};
    // What starts with the session here is the account's to read: no helper, no password.
    AppsStartupBackgroundItems::Dump dump
        = backgroundItems ? backgroundItems(stop) : AppsStartupBackgroundItems::render(configuration.entries, stop);
    // A partial text is not handed on, because its missing records would look like items that do
    // not exist.
    if (!dump.complete || stop.stop_requested())
        return {std::nullopt, AppsStartupBackgroundAccess::failed("Background task inventory could not be read completely.")};
    if (trimmedText(dump.text).empty())
        return {std::nullopt, AppsStartupBackgroundAccess::failed("The system returned no background task inventory.")};
    return {std::move(dump.text), AppsStartupBackgroundAccess::available()};
}

} // namespace quarnvel
