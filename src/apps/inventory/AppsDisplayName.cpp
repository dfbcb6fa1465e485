/*
 * Finds the name to show for an application bundle in the user's language. read looks in a
 * process-wide cache and, on a miss, calls readUncached, which tries the InfoPlist.strings of the
 * best localization, then the names in Info.plist, and falls back to the displayName the
 * application already has. One mutex guards the cache; it is held for lookups and inserts but not
 * while files are read.
 */
#include "apps/inventory/AppsDisplayName.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/inventory/AppsStringsFile.h"
#include "foundation/TextFolding.h"
#include "foundation/Utf8.h"
#include "platform/PropertyList.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

namespace quarnvel {

namespace {

// Bounds Info.plist as well as the strings files, in bytes (1 MiB).
constexpr std::int64_t maximumStringsBytes = 1'048'576;
constexpr std::size_t cacheLimit = 2000;

std::mutex &cacheLock()
{
    static std::mutex lock;
    return lock;
}

// Callers must hold cacheLock for as long as they use the returned map.
std::unordered_map<std::string, std::string> &cache()
{
    static std::unordered_map<std::string, std::string> names;
    return names;
}

// "de_CH.UTF-8" and "de-CH" both become "de-ch"; the older English names of a few folders too.
std::string languageTag(std::string_view name)
{
    static const std::map<std::string, std::string, std::less<>> legacy = {{"english", "en"}, {"german", "de"},
        {"french", "fr"}, {"japanese", "ja"}, {"spanish", "es"}, {"italian", "it"}, {"dutch", "nl"}};
    const auto cut = name.find_first_of(".@");
    std::string tag = asciiLowercase(name.substr(0, cut));
    for (char &c : tag) {
        if (c == '_')
            c = '-';
    }
    // Looked up after lower-casing, so a folder named "German" matches "german" and gives "de".
    const auto old = legacy.find(tag);
    return old == legacy.end() ? tag : old->second;
}

std::string primaryLanguage(const std::string &tag)
{
    // "zh-hans" gives "zh"; a tag without a hyphen comes back whole, because substr accepts npos
    // as a length.
    return tag.substr(0, tag.find('-'));
}

// The first non-blank name under "CFBundleDisplayName", then "CFBundleName", as stored.
std::optional<std::string> nameIn(const std::map<std::string, std::string> &strings)
{
    for (const char *key : {"CFBundleDisplayName", "CFBundleName"}) {
        const auto found = strings.find(key);
        if (found != strings.end() && !trimmedText(found->second).empty())
            return found->second;
    }
    return std::nullopt;
}

std::vector<std::string> localizationsOf(const std::string &resources)
{
    std::vector<std::string> localizations;
    auto folder = AppsFS::openDirectory(resources);
    if (!folder)
        return localizations;
    const auto names = AppsFS::names(folder->get(), 512);
    if (!names)
        return localizations;
    for (const std::string &name : *names) {
        // "de.lproj" gives "de", as the ending has 6 characters. Refusing a leading dot also keeps
        // a bare ".lproj" from giving an empty name.
        if (name.ends_with(".lproj") && !name.starts_with('.'))
            localizations.push_back(name.substr(0, name.size() - 6));
    }
    return localizations;
}

} // namespace

std::vector<std::string> AppsDisplayName::preferredLanguages()
{
    std::vector<std::string> languages;
    if (const char *list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            // Empty parts are dropped: "de::fr" gives "de" and "fr".
            if (colon != 0)
                languages.emplace_back(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view {} : rest.substr(colon + 1);
        }
    }
    // Only the first variable that names a real locale is used. The C and POSIX values carry no
    // language, so the search goes on: LC_ALL=C with LANG=de_DE.UTF-8 gives the latter.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value && std::string_view(value) != "C" && std::string_view(value) != "POSIX"
            && !std::string_view(value).starts_with("C.")) {
            languages.emplace_back(value);
            break;
        }
    }
    // English closes the list, so it is never empty.
    languages.emplace_back("en");
    return languages;
}

std::vector<std::string> AppsDisplayName::preferredLocalizations(
    const std::vector<std::string> &available, const std::vector<std::string> &preferredLanguages)
{
    if (available.empty())
        return {};
    for (const std::string &language : preferredLanguages) {
        // Each language is tried in full before the next: first the exact tag, then the primary
        // language alone. For "de-CH", then "en", a bundle with "en" and "de" gives "de", although
        // "en" would match exactly later.
        const std::string wanted = languageTag(language);
        for (const std::string &localization : available) {
            if (languageTag(localization) == wanted)
                return {localization};
        }
        for (const std::string &localization : available) {
            if (primaryLanguage(languageTag(localization)) == primaryLanguage(wanted))
                return {localization};
        }
    }
    // With no match the first one is used, which is why readUncached moves the development region
    // to the front.
    return {available.front()};
}

std::string AppsDisplayName::readUncached(
    const AppsApplication &app, const std::vector<std::string> &preferredLanguages)
{
    const auto bytes
        = AppsFS::readData(appendingPath(app.url, "Contents/Info.plist"), maximumStringsBytes, std::nullopt);
    // A missing, unreadable or unparsable Info.plist, or one whose top level isn't a dictionary,
    // ends in the same fallback to app.displayName.
    const auto parsed = bytes ? parsePropertyList(*bytes) : std::nullopt;
    const auto *info = parsed ? parsed->get<PlistValue::Dictionary>() : nullptr;
    if (info == nullptr)
        return app.displayName;

    const std::string resources = appendingPath(app.url, "Contents/Resources");
    std::vector<std::string> localizations = localizationsOf(resources);
    const auto region = info->find("CFBundleDevelopmentRegion");
    if (region != info->end()) {
        if (const auto *text = region->second.get<std::string>()) {
            const auto at = std::find(localizations.begin(), localizations.end(), *text);
            if (at != localizations.end())
                std::rotate(localizations.begin(), at, at + 1);
        }
    }
    // At most one localization comes back. If its strings file is absent or has no usable name,
    // the search goes on with Info.plist, not with another language.
    for (const std::string &localization : preferredLocalizations(localizations, preferredLanguages)) {
        const auto strings = AppsFS::readData(
            resources + "/" + localization + ".lproj/InfoPlist.strings", maximumStringsBytes, std::nullopt);
        const auto table = strings ? parseStringsFile(*strings) : std::nullopt;
        if (table) {
            if (auto name = nameIn(*table))
                return *name;
        }
    }
    // nameIn takes a map of strings, so values of other types are left out.
    std::map<std::string, std::string> infoNames;
    for (const auto &[key, value] : *info) {
        if (const auto *text = value.get<std::string>())
            infoNames[key] = *text;
    }
    return nameIn(infoNames).value_or(app.displayName);
}

std::string AppsDisplayName::read(const AppsApplication &app)
{
    std::string key = app.url;
    // A path can't contain a null character, so it separates path and digest without ambiguity.
    key.push_back('\0');
    key += app.metadataDigest.value_or(std::string {});
    {
        // The lock ends with this block, before the slow file reads. Two threads may therefore
        // read the same name at once; the later one just overwrites the entry.
        std::lock_guard lock(cacheLock());
        const auto found = cache().find(key);
        if (found != cache().end())
            return found->second;
    }
    std::string name = readUncached(app, preferredLanguages());
    std::lock_guard lock(cacheLock());
    // Tested before the insert, so the map can reach 2001 entries; the next new name then empties
    // it and starts again with one.
    if (cache().size() > cacheLimit)
        cache().clear();
    cache()[key] = name;
    return name;
}

std::size_t AppsDisplayName::cacheSize()
{
    std::lock_guard lock(cacheLock());
    return cache().size();
}

} // namespace quarnvel
