/*
 * Turns two kinds of App Store answer into version data. The lookup answer is JSON whose records
 * are tried in order until one fits the bundle ID; the product page is text from which an embedded
 * script is cut and then parsed as JSON. In both, a malformed outer shape is an error and an entry
 * that does not fit is skipped. They differ when nothing fits: the lookup succeeds with an empty
 * result, while the page reader reports that the version could not be verified.
 */
#include "apps/updates/check/AppsUpdateJSON.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdatePageScript.h"
#include "apps/updates/check/AppsUpdateText.h"
#include "apps/updates/check/AppsUpdateVersion.h"
#include "foundation/Utf8.h"

namespace quarnvel {

namespace {

// The kind "mac-software" is enough by itself. The kind "software" also needs a device list that
// names the Mac; a missing or different kind is refused.
bool offeredForMac(const nlohmann::json &record)
{
    const std::string *kind = jsonString(record, "kind");
    if (!kind)
        return false;
    if (*kind == "mac-software")
        return true;
    if (*kind != "software")
        return false;
    const auto devices = record.find("supportedDevices");
    if (devices == record.end() || !devices->is_array())
        return false;
    bool mac = false;
    for (const nlohmann::json &device : *devices) {
        // The loop does not stop at a match, so the whole list is checked:
        // ["MacDesktop-MacDesktop", 5] is refused for its second element.
        if (!device.is_string())
            return false;
        mac = mac || device.get_ref<const std::string &>() == "MacDesktop-MacDesktop";
    }
    return mac;
}

std::optional<std::string> cutNotes(const std::string *notes)
{
    // Missing notes stay nullopt, which keeps them apart from notes that are present but empty.
    if (!notes)
        return std::nullopt;
    return firstGraphemes(*notes, longestReleaseNotes);
}

// The intent's id in text form: a number's digits or a string as it stands.
bool sameID(const nlohmann::json &intent, std::int64_t id)
{
    const auto found = intent.find("id");
    if (found == intent.end())
        return false;
    if (found->is_string())
        return found->get_ref<const std::string &>() == std::to_string(id);
    // Comparing printed digits avoids squeezing an unsigned id too large for int64 into a signed
    // number. A float such as 12.0 is no integer here and falls through to false.
    if (found->is_number_integer())
        return found->dump() == std::to_string(id);
    return false;
}

// Digits, dot-separated digit groups, then optionally a letter and a tail of letters,
// digits, ".", "_", "+" or "-": the first such run of the subtitle.
std::optional<std::string> subtitleVersion(std::string_view subtitle)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // For "Version 2.3.1b4 (new)" the run starts at index 8, the groups take "2.3.1", the letter
    // and its tail take "b4", and the space ends it: "2.3.1b4".
    const auto start = std::ranges::find_if(subtitle, isDigit) - subtitle.begin();
    if (static_cast<std::size_t>(start) == subtitle.size())
        return std::nullopt;
    std::size_t end = static_cast<std::size_t>(start);
    while (end < subtitle.size() && isDigit(subtitle[end]))
        ++end;
    // A dot is taken only with a digit after it, so "4.2." gives "4.2"; testing end + 1 first
    // keeps that look-ahead inside the text.
    while (end + 1 < subtitle.size() && subtitle[end] == '.' && isDigit(subtitle[end + 1])) {
        end += 1;
        while (end < subtitle.size() && isDigit(subtitle[end]))
            ++end;
    }
    // The tail must open with a letter, so "2.0-beta" gives "2.0" while "2.0b-1" is taken whole.
    if (end < subtitle.size() && isLetter(subtitle[end])) {
        ++end;
        while (end < subtitle.size()
            && (isLetter(subtitle[end]) || isDigit(subtitle[end]) || subtitle[end] == '.' || subtitle[end] == '_'
                || subtitle[end] == '+' || subtitle[end] == '-'))
            ++end;
    }
    return std::string(subtitle.substr(static_cast<std::size_t>(start), end - static_cast<std::size_t>(start)));
}

// The notes pointer leads into the parsed JSON and is good only while that document lives; the
// caller must copy the text before letting it go.
struct PageVersion {
    std::string version;
    const std::string *notes = nullptr;
};

// Platform, id and bundle ID must all match before a version is read, so an entry for another
// platform or app cannot supply one. The version comes from the first item of the
// "mostRecentVersion" shelf.
std::optional<PageVersion> macVersion(const nlohmann::json &entry, std::int64_t id, std::string_view bundleID)
{
    const nlohmann::json *intent = jsonObject(entry, "intent");
    if (!intent)
        return std::nullopt;
    const std::string *platform = jsonString(*intent, "platform");
    if (!platform || *platform != "mac" || !sameID(*intent, id))
        return std::nullopt;
    const nlohmann::json *data = jsonObject(entry, "data");
    const nlohmann::json *lockup = data ? jsonObject(*data, "lockup") : nullptr;
    const std::string *bundle = lockup ? jsonString(*lockup, "bundleId") : nullptr;
    if (!bundle || *bundle != bundleID)
        return std::nullopt;
    // data cannot be null here: bundle was reached through it, and a null bundle has already
    // returned.
    const nlohmann::json *shelves = jsonObject(*data, "shelfMap");
    const nlohmann::json *recent = shelves ? jsonObject(*shelves, "mostRecentVersion") : nullptr;
    const nlohmann::json *items = recent ? jsonObjectArray(*recent, "items") : nullptr;
    if (!items || items->empty())
        return std::nullopt;
    const nlohmann::json &first = items->front();
    const std::string *subtitle = jsonString(first, "primarySubtitle");
    if (!subtitle)
        return std::nullopt;
    auto version = subtitleVersion(*subtitle);
    if (!version || !AppsUpdateVersion::valid(*version))
        return std::nullopt;
    return PageVersion {std::move(*version), jsonString(first, "text")};
}

} // namespace

AppsUpdateResult<std::optional<AppsUpdateAppStoreMatch>> AppsUpdateParsing::appStore(
    std::string_view bytes, std::string_view bundleID)
{
    const AppsUpdateError invalid = AppsUpdateError::invalid("The App Store response is invalid.");
    auto parsed = readUpdateJSON(bytes, invalid);
    if (!parsed)
        return std::unexpected(parsed.error());
    const nlohmann::json *results = parsed->empty() ? nullptr : jsonObjectArray(*parsed, "results");
    if (!results)
        return std::unexpected(invalid);
    for (const nlohmann::json &record : *results) {
        const std::string *bundle = jsonString(record, "bundleId");
        if (!bundle || *bundle != bundleID)
            continue;
        const auto track = record.find("trackId");
        const auto id = track != record.end() ? jsonInteger(*track) : std::nullopt;
        // A record with a missing or non-positive id is passed over rather than failing the
        // answer, so a later record for the same bundle ID can still match.
        if (!id || *id < 1)
            continue;
        const std::string *version = jsonString(record, "version");
        if (!version || !AppsUpdateVersion::valid(*version) || !offeredForMac(record))
            continue;
        // The kind can be dereferenced because offeredForMac has already required it to be a
        // string. The last field is true for a record accepted through its device list and false
        // for "mac-software".
        AppsUpdateAppStoreMatch match {*id, *version, std::nullopt, cutNotes(jsonString(record, "releaseNotes")),
            *jsonString(record, "kind") == "software"};
        // An address that publicHTTPS turns down leaves the url empty; the match itself still
        // stands.
        if (const std::string *page = jsonString(record, "trackViewUrl"))
            match.url = publicHTTPS(*page);
        return std::optional(std::move(match));
    }
    return std::optional<AppsUpdateAppStoreMatch>();
}

AppsUpdateResult<AppsUpdateMacPage> AppsUpdateParsing::macAppStorePage(
    std::string_view bytes, std::int64_t id, std::string_view bundleID)
{
    if (!isValidUtf8(bytes))
        return std::unexpected(AppsUpdateError::invalid("The App Store product page is not UTF-8."));
    const AppsUpdateError unverified
        = AppsUpdateError::invalid("The App Store version could not be verified.");
    const auto script = serializedServerData(bytes);
    if (!script)
        return std::unexpected(unverified);
    auto parsed = readUpdateJSON(*script, unverified);
    if (!parsed)
        return std::unexpected(parsed.error());
    const nlohmann::json *entries = parsed->empty() ? nullptr : jsonObjectArray(*parsed, "data");
    if (!entries || entries->empty())
        return std::unexpected(unverified);
    for (const nlohmann::json &entry : *entries) {
        // The first matching entry wins. cutNotes makes its own copy of the notes while parsed is
        // still alive.
        if (auto found = macVersion(entry, id, bundleID))
            return AppsUpdateMacPage {std::move(found->version), cutNotes(found->notes)};
    }
    return std::unexpected(unverified);
}

} // namespace quarnvel
