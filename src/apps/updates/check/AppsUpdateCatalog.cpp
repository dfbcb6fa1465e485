/*
 * Builds a map from app bundle name to download record out of Homebrew's cask catalogue. While the
 * JSON is read, a filter drops keys the rules do not use, and a callback judges each cask: it lays
 * the variation for this system over the cask, tests whether the result is usable, and files it
 * under each app name. Names claimed more than once are removed at the end, because they cannot be
 * tied to one cask. One element that is not an object makes the whole catalogue invalid.
 */
#include "apps/updates/check/AppsUpdateJSON.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateVersion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <span>

namespace quarnvel {

namespace {

using nlohmann::json;

// Maps a macOS major version to the name Homebrew uses in its variation keys. For a major version
// not listed, casks are judged by their base values.
constexpr std::array<std::pair<int, std::string_view>, 7> codenames {{
    {11, "big_sur"},
    {12, "monterey"},
    {13, "ventura"},
    {14, "sonoma"},
    {15, "sequoia"},
    {26, "tahoe"},
    {27, "golden_gate"},
}};

// Must cover each top-level key read below, including by appArtifacts: a key left out here is
// dropped while reading and then looks missing from the cask.
constexpr std::array<std::string_view, 8> caskKeys {
    "variations", "disabled", "version", "depends_on", "url", "homepage", "sha256", "artifacts"};

// For "arm64" and "14.5" the major part is "14", its row is "sonoma" and the key is
// "arm64_sonoma"; another architecture gives plain "sonoma".
std::optional<std::string> variationKey(std::string_view architecture, std::string_view systemVersion)
{
    std::string_view major;
    for (std::size_t start = 0; start <= systemVersion.size();) {
        const std::size_t dot = std::min(systemVersion.find('.', start), systemVersion.size());
        // Empty parts are skipped, so ".14" still yields "14".
        if (dot > start) {
            major = systemVersion.substr(start, dot - start);
            break;
        }
        start = dot + 1;
    }
    int number = 0;
    const auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), number);
    // The whole part must be a number: "14b" stops at the letter, before the end, and gives no
    // key.
    if (major.empty() || error != std::errc() || end != major.data() + major.size())
        return std::nullopt;
    const auto row = std::ranges::find(codenames, number, &std::pair<int, std::string_view>::first);
    if (row == codenames.end())
        return std::nullopt;
    return (architecture == "arm64" ? "arm64_" : "") + std::string(row->second);
}

// Keeps, of each cask, only what the rules below read: a 32 MiB catalogue then costs little
// more than the few keys per cask. A variation's own keys read like the cask's.
bool catalogKeeps(std::span<const std::string_view> path)
{
    if (path[0] == "variations") {
        if (path.size() <= 2)
            return true; // the variations and each one's name
        // Drops the "variations" step and the variation's name, so "variations", "arm64_sonoma",
        // "url" is judged as just "url". At least one step remains after the size test above.
        path = path.subspan(2);
    }
    if (path.size() == 1)
        return std::ranges::find(caskKeys, path[0]) != caskKeys.end();
    if (path[0] == "artifacts")
        return path[1] == "app";
    if (path[0] == "depends_on")
        return path[1] == "macos";
    return true;
}

// Tests one operator against a version or a list of versions. An empty list, a list with a
// non-string, or an unknown operator does not hold, which rules the cask out.
bool requirementHolds(const std::string &op, const json &listed, const std::string &system)
{
    std::vector<std::string> versions;
    if (listed.is_string()) {
        versions.push_back(listed.get<std::string>());
    } else if (listed.is_array() && !listed.empty()
        && std::ranges::all_of(listed, [](const json &value) { return value.is_string(); })) {
        for (const json &value : listed)
            versions.push_back(value.get<std::string>());
    } else {
        return false;
    }
    const auto newer = [](const std::string &a, const std::string &b) { return AppsUpdateVersion::isNewer(a, b); };
    // Ordering operators must hold against all listed versions: ">=" with 13 and 14 needs system
    // 14 or later. "==" needs just one match, found when neither version is newer than the other.
    if (op == ">=")
        return std::ranges::none_of(versions, [&](const std::string &v) { return newer(v, system); });
    if (op == "<=")
        return std::ranges::none_of(versions, [&](const std::string &v) { return newer(system, v); });
    if (op == ">")
        return std::ranges::all_of(versions, [&](const std::string &v) { return newer(system, v); });
    if (op == "<")
        return std::ranges::all_of(versions, [&](const std::string &v) { return newer(v, system); });
    if (op == "==")
        return std::ranges::any_of(versions, [&](const std::string &v) { return !newer(v, system) && !newer(system, v); });
    return false;
}

bool systemAllows(const json &cask, const std::string &system)
{
    const json *dependsOn = jsonObject(cask, "depends_on");
    const json *macos = dependsOn ? jsonObject(*dependsOn, "macos") : nullptr;
    // No macOS rule means no restriction. With several operators, all must hold, so ">=" 12
    // together with "<" 15 describes a range.
    if (!macos)
        return true;
    for (const auto &[op, listed] : macos->items()) {
        if (!requirementHolds(op, listed, system))
            return false;
    }
    return true;
}

std::optional<AppsUpdateURL> publicAddress(const json &cask, std::string_view key)
{
    const std::string *text = jsonString(cask, key);
    return text ? AppsUpdateParsing::publicHTTPS(*text) : std::nullopt;
}

bool isDigest(const std::string &text)
{
    return text.size() == 64
        && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<AppsUpdateCatalogRecord> usableRecord(const json &cask, const std::string &system)
{
    if (const auto disabled = cask.find("disabled"); disabled != cask.end() && disabled->is_boolean()
        && disabled->get<bool>())
        return std::nullopt;
    const std::string *version = jsonString(cask, "version");
    if (!version || *version == "latest" || !AppsUpdateVersion::valid(*version) || !systemAllows(cask, system))
        return std::nullopt;
    AppsUpdateCatalogRecord record {*version, publicAddress(cask, "url"), publicAddress(cask, "homepage"), std::nullopt};
    // One address is enough, either the download or the homepage; a cask with neither is dropped.
    if (!record.downloadURL && !record.homepage)
        return std::nullopt;
    // A checksum that is not 64 lower-case hex digits, such as Homebrew's "no_check", leaves the
    // field empty but keeps the record.
    if (const std::string *digest = jsonString(cask, "sha256"); digest && isDigest(*digest))
        record.sha256 = *digest;
    return record;
}

} // namespace

AppsUpdateResult<std::map<std::string, AppsUpdateCatalogRecord>> AppsUpdateParsing::catalog(
    std::string_view bytes, std::string_view architecture, std::string_view systemVersion)
{
    const auto key = variationKey(architecture, systemVersion);
    const std::string system(systemVersion);
    std::map<std::string, AppsUpdateCatalogRecord> records;
    std::set<std::string> ambiguous;
    bool allObjects = true;
    // Each cask is judged as soon as it is read and then let go, so the catalogue is never
    // held as a whole document.
    const auto judge = [&](json &&cask) {
        allObjects = allObjects && cask.is_object();
        if (!allObjects)
            return;
        if (const json *variations = key ? jsonObject(cask, "variations") : nullptr) {
            const bool objects = std::ranges::all_of(variations->items(), [](const auto &entry) {
                return entry.value().is_object();
            });
            // The variation lives inside the cask being changed, so a copy is merged to keep the
            // source intact during the update. Whole top-level keys are replaced: a variation's
            // "depends_on" takes the place of the cask's instead of blending with it.
            if (const json *variation = objects ? jsonObject(*variations, *key) : nullptr)
                cask.update(json(*variation));
        }
        const auto record = usableRecord(cask, system);
        if (!record)
            return;
        for (std::string &name : appArtifacts(cask)) {
            // The first record stays in place until reading is done. Erasing it at the second
            // claim would let a third cask take the name as if it were unclaimed.
            if (records.contains(name))
                ambiguous.insert(std::move(name));
            else
                records.emplace(std::move(name), *record);
        }
    };
    const AppsUpdateError invalid = AppsUpdateError::invalid("The Homebrew catalog is invalid.");
    // judge runs during this call, so records, ambiguous and allObjects are complete only once it
    // returns.
    auto parsed = readUpdateJSON(bytes, invalid, catalogKeeps, judge);
    if (!parsed)
        return std::unexpected(parsed.error());
    if (!parsed->is_array() || !allObjects)
        return std::unexpected(invalid);
    for (const std::string &name : ambiguous)
        records.erase(name);
    return records;
}

} // namespace quarnvel
