/*
 * Finds an Electron application's update feed and reads the release it announces. electronFeed
 * turns the updater metadata inside a bundle into a feed address; electronRelease takes the feed's
 * bytes with that address and yields a version, plus a download and notes where usable. Both check
 * for valid UTF-8 first and then go through yamlScalars, a flat reader of top-level keys rather
 * than a full YAML parser. Nothing here loads the feed, so that has to happen between the two
 * calls.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateText.h"
#include "apps/updates/check/AppsUpdateVersion.h"
#include "foundation/FileUrl.h"
#include "foundation/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::int64_t largestUpdaterFile = 131'072;
constexpr std::size_t longestSegment = 100;

// Blank, tab and the other space separators; never a line end.
bool isHorizontalSpace(UChar32 c)
{
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// Walks inwards from both ends by whole code points, so a multi-byte space is removed entirely or
// kept. The result is a view into text, which must outlive it.
std::string_view trimmedHorizontally(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    std::int32_t start = 0;
    auto end = static_cast<std::int32_t>(text.size());
    while (start < end) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        if (!isHorizontalSpace(c))
            break;
        start = next;
    }
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (!isHorizontalSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Strips every quote mark at either end, paired or not: "'1.2'" becomes 1.2, and a value of quotes
// alone becomes empty.
std::string_view withoutQuotes(std::string_view value)
{
    const auto isQuote = [](char c) { return c == '"' || c == '\''; };
    while (!value.empty() && isQuote(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && isQuote(value.back()))
        value.remove_suffix(1);
    return value;
}

std::optional<std::string> scalar(const std::map<std::string, std::string> &scalars, const std::string &key)
{
    const auto found = scalars.find(key);
    return found == scalars.end() ? std::nullopt : std::optional(found->second);
}

} // namespace

// Maps top-level keys to their text; the last of duplicate keys wins. The line path: "App-1.2.zip"
// gives the key path and the value App-1.2.zip.
std::map<std::string, std::string> AppsUpdateParsing::yamlScalars(std::string_view text)
{
    std::map<std::string, std::string> scalars;
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        // A line feed right after a carriage return joins it as one character and ends no line.
        std::size_t lineEnd = text.find('\n', lineStart);
        // The lineEnd > lineStart test keeps the look-back inside the current line; at the start
        // of the text there is no byte before it.
        while (lineEnd != std::string_view::npos && lineEnd > lineStart && text[lineEnd - 1] == '\r')
            lineEnd = text.find('\n', lineEnd + 1);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // Indented lines belong to nested values or block text, so their keys must not overwrite
        // top-level ones.
        if (line.empty() || line.front() == ' ' || line.front() == '\t')
            continue;
        // Splitting at the first colon keeps later ones in the value, as a web address needs.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view value = trimmedHorizontally(line.substr(colon + 1));
        // A | or > opens block text on the following lines, which isn't collected, so such a key
        // stays absent.
        if (value.empty() || value.front() == '#' || value.front() == '|' || value.front() == '>')
            continue;
        scalars.insert_or_assign(std::string(line.substr(0, colon)), std::string(withoutQuotes(value)));
    }
    return scalars;
}

// A segment becomes one path component of an address, so slashes, percent signs and the dot names
// are refused; 100 bytes still pass, 101 don't.
bool AppsUpdateParsing::safeGitHubSegment(std::string_view text)
{
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_';
    };
    return !text.empty() && text.size() <= longestSegment && std::ranges::all_of(text, allowed) && text != "."
        && text != "..";
}

AppsUpdateResult<std::optional<AppsUpdateURL>> AppsUpdateParsing::electronFeed(
    const std::string &bundle, std::string_view codeHostingHost)
{
    const std::string updaterFile = FileUrl::file(bundle).appending("Contents/Resources/app-update.yml").path;
    auto bytes = AppsFS::readData(updaterFile, largestUpdaterFile, std::nullopt);
    if (!bytes) {
        // A bundle without the metadata file simply has no Electron feed; other read failures are
        // passed on.
        if (isAbsent(bytes.error()))
            return std::optional<AppsUpdateURL>();
        return std::unexpected(bytes.error());
    }
    if (!isValidUtf8(*bytes))
        return std::unexpected(AppsUpdateError::invalid("The Electron updater metadata is invalid."));
    const auto scalars = yamlScalars(*bytes);
    const auto provider = scalar(scalars, "provider");
    if (provider == "generic") {
        if (const auto folderText = scalar(scalars, "url")) {
            if (auto folder = AppsUpdateURL::parse(*folderText)) {
                // An address that parses but fails validateHTTPS is an error, while a missing or
                // unparsable one falls through to no feed.
                if (auto valid = validateHTTPS(*folder); !valid)
                    return std::unexpected(valid.error());
                if (auto release = folder->appendingPathComponent("latest-mac.yml"))
                    return std::optional(std::move(*release));
                return std::optional<AppsUpdateURL>();
            }
        }
    }
    if (provider == "github") {
        const auto owner = scalar(scalars, "owner");
        const auto repo = scalar(scalars, "repo");
        if (owner && repo && safeGitHubSegment(*owner) && safeGitHubSegment(*repo))
            return AppsUpdateURL::parse(
                "https://" + std::string(codeHostingHost) + "/" + *owner + "/" + *repo
                + "/releases/latest/download/latest-mac.yml");
    }
    return std::optional<AppsUpdateURL>();
}

AppsUpdateResult<AppsUpdateElectronRelease> AppsUpdateParsing::electronRelease(
    std::string_view bytes, const AppsUpdateURL &feed)
{
    const AppsUpdateError invalid = AppsUpdateError::invalid("The Electron release feed is invalid.");
    if (!isValidUtf8(bytes))
        return std::unexpected(invalid);
    const auto scalars = yamlScalars(bytes);
    const auto version = scalar(scalars, "version");
    if (!version || !AppsUpdateVersion::valid(*version))
        return std::unexpected(invalid);
    AppsUpdateElectronRelease release {*version, std::nullopt, std::nullopt};
    // Only the version is required: a path that doesn't resolve or fails validateHTTPS leaves
    // downloadURL empty, and the release still counts.
    if (const auto path = scalar(scalars, "path")) {
        if (auto resolved = feed.resolving(*path); resolved && validateHTTPS(*resolved))
            release.downloadURL = std::move(resolved);
    }
    if (const auto notes = scalar(scalars, "releaseNotes"))
        release.notes = firstGraphemes(*notes, longestReleaseNotes);
    return release;
}

} // namespace quarnvel
