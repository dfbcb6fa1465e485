// The fixed rules on paths that Clean never touches, and the cache and log rules.
#include "clean/engine/CleanFS.h"
#include "foundation/BrowserCacheName.h"
#include "foundation/Utf8.h"
#include "platform/HomePlaces.h"
#include "platform/PathText.h"
#include "platform/TextFields.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <array>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quarnvel {

namespace {

using namespace std::string_view_literals;

// Absolute roots, matched in isProtected in both directions: a path below one and a path that
// holds one are both protected. A row at or above the home folder is ignored there.
constexpr std::array protectedAbsoluteRoots {
    "/private/var/folders"sv,
    "/Library/Audio/Plug-Ins/Components"sv,
    "/Library/Audio/Plug-Ins/VST"sv,
    "/Library/Audio/Plug-Ins/VST3"sv,
    "/Library/Application Support"sv,
};

// Paths relative to the home folder, written without a leading slash because they are compared
// with the joined components. isProtected consults this table last, so an earlier rule that
// returns wins over a row here. The Application Support row therefore matters only for the folders
// that hold it, since anything below Application Support is decided before the table is reached.
constexpr std::array protectedRelativeRoots {
    ".config/quarnvel"sv,
    // This application's own configuration and data folders where this platform keeps them.
    ".config/Quarnvel"sv,
    ".local/share/Quarnvel"sv,
    ".cache/huggingface"sv,
    ".cache/lm-studio"sv,
    ".cache/torch"sv,
    ".cache/tensorflow"sv,
    ".cache/wandb"sv,
    ".cache/whisper"sv,
    ".cache/pypoetry/virtualenvs"sv,
    "Library/Caches/pypoetry/virtualenvs"sv,
    ".ollama/models"sv,
    ".lmstudio/models"sv,
    "Library/Caches/com.apple.e5rt.e5bundlecache"sv,
    ".local/state"sv,
    "Library/Accounts"sv,
    "Library/Audio/Plug-Ins/Components"sv,
    "Library/Audio/Plug-Ins/VST"sv,
    "Library/Audio/Plug-Ins/VST3"sv,
    "Library/Contacts"sv,
    "Library/Caches/com.apple.HomeKit"sv,
    "Library/Caches/com.apple.ap.adprivacyd"sv,
    "Library/Caches/com.apple.containermanagerd"sv,
    "Library/Caches/com.apple.homed"sv,
    "Library/Caches/com.apple.Settings.cache"sv,
    "Library/Caches/com.apple.SystemSettings"sv,
    "Library/Caches/com.apple.systempreferences.cache"sv,
    "Library/Caches/com.apple.controlcenter.cache"sv,
    "Library/Caches/com.apple.Spotlight"sv,
    "Library/Caches/com.apple.FontRegistry"sv,
    "Library/Caches/CloudKit"sv,
    "Library/Caches/FamilyCircle"sv,
    "Library/Caches/ms-playwright"sv,
    "Library/Caches/GIPPseudonymousID"sv,
    "Library/Caches/CCTClearcutLogger"sv,
    "Library/Caches/com.apple.akd"sv,
    "Library/Caches/com.apple.appleaccountd"sv,
    "Library/Caches/com.apple.accountsd"sv,
    "Library/Caches/com.apple.amsaccountsd"sv,
    "Library/Caches/com.apple.iCloudNotificationAgent"sv,
    "Library/Caches/com.apple.AuthenticationServicesCore.AuthenticationServicesAgent"sv,
    "Library/Caches/com.displaylink.DisplayLinkUserAgent"sv,
    "Library/Caches/app.cotypist.Cotypist"sv,
    "Library/Caches/com.lasersoft-imaging.SilverFast9"sv,
    "Library/Containers/com.apple.mail"sv,
    "Library/Containers/com.apple.Safari"sv,
    "Library/Containers/com.apple.Safari.WebApp"sv,
    "Library/Containers/com.apple.MobileSMS"sv,
    "Library/Containers/com.apple.Notes"sv,
    "Library/Containers/com.apple.Home"sv,
    "Library/Containers/com.apple.reminders"sv,
    "Library/Containers/com.apple.AddressBook"sv,
    "Library/Containers/com.apple.Contacts"sv,
    "Library/Containers/com.apple.FaceTime"sv,
    "Library/Containers/com.apple.iCal"sv,
    "Library/Containers/com.apple.Settings"sv,
    "Library/Containers/com.apple.SystemSettings"sv,
    "Library/Containers/com.apple.systempreferences"sv,
    "Library/Containers/com.apple.controlcenter"sv,
    "Library/Containers/com.apple.wallpaper.agent"sv,
    "Library/Developer/Xcode/SourcePackages"sv,
    "Library/Application Support/com.apple.TCC"sv,
    ".codex/sessions"sv,
    ".codex/archived_sessions"sv,
    ".codex/sqlite"sv,
    ".codex/memories"sv,
    ".codex/attachments"sv,
    ".codex/generated_images"sv,
    ".codex/computer-use"sv,
    ".codex/plugins"sv,
    ".claude/projects"sv,
    ".claude/file-history"sv,
    ".claude/plans"sv,
    ".claude/tasks"sv,
    ".claude/plugins"sv,
    ".claude/skills"sv,
    ".claude/backups"sv,
    ".claude/paste-cache"sv,
    ".grok/sessions"sv,
    ".azure"sv,
    ".local/share/opencode/log"sv,
    ".local/share/opencode/snapshot"sv,
    ".gemini/antigravity"sv,
    ".gemini/tmp"sv,
    "Library/Caches/com.raycast.macos"sv,
};

// Parts of protected folders that may still go. They are matched only at or below the exception,
// so the folder around one stays protected: "Library/Caches/com.raycast.macos" is kept while its
// "urlcache" is not.
constexpr std::array cacheExceptions {
    "Library/Containers/com.apple.Safari/Data/Library/Caches/com.apple.Safari"sv,
    "Library/Caches/com.raycast.macos/urlcache"sv,
};

// Direct children of the org.swift.swiftpm cache folder that isProtected keeps, with everything
// below them.
constexpr std::array swiftPackageChildren {"artifacts"sv, "repositories"sv, "manifests"sv};
// Lower case and without the dot, because isLogName compares them with a lowercased extension.
constexpr std::array logExtensions {"log"sv, "crash"sv, "diag"sv};
// inferredOwners adds these for a "gemini" name whether or not they are active.
constexpr std::array geminiIdentifiers {"com.google.Gemini"sv, "com.macpaw.Gemini2"sv, "com.macpaw.site.Gemini2"sv};

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.starts_with(prefix);
}

// Works one way only: a path that holds the root does not match, unlike path::overlaps. Swapping
// the arguments asks the opposite question, which linuxVerdict uses to find paths that hold a
// given folder.
bool equalOrBelow(std::string_view path, std::string_view root)
{
    return path == root || path::isBelow(path, root);
}

std::string joined(std::span<const std::string> components)
{
    std::string result;
    for (const std::string &component : components) {
        // The separator goes only between components, so the result has no leading slash and an
        // empty list gives an empty text.
        if (!result.empty())
            result.push_back('/');
        result += component;
    }
    return result;
}

// Every character is a number in the Unicode sense (any numeric type), not only 0 to 9.
bool allNumeric(std::string_view text)
{
    // U8_NEXT moves the offset past one whole character and yields a negative value for malformed
    // UTF-8, which counts as not numeric. Empty text passes, so the caller has to rule it out.
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t *>(text.data()), offset, length, c);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE)
            return false;
    }
    return true;
}

// Accepts a log extension or a rotated log. "App.LOG" passes by its extension; "app.log.3" has the
// extension "3" but passes as rotated; "app.log.gz" fails both tests.
bool isLogName(std::string_view name)
{
    const std::string lower = asciiLowercase(name);
    if (const auto dot = lower.rfind('.'); dot != std::string::npos) {
        const std::string_view extension = std::string_view(lower).substr(dot + 1);
        if (std::ranges::find(logExtensions, extension) != logExtensions.end())
            return true;
    }
    // The last ".log." counts, and everything after its five characters must be numeric.
    // "app.log.2.gz" leaves "2.gz", which the dot and the letters rule out, and "app.log." leaves
    // nothing.
    const auto rotated = lower.rfind(".log.");
    if (rotated == std::string::npos)
        return false;
    const std::string_view rest = std::string_view(lower).substr(rotated + 5);
    return !rest.empty() && allNumeric(rest);
}

} // namespace

// The Linux places of what the rules below protect by their macOS names; nullopt: no
// Linux rule decides, the named rules do.
std::optional<bool> CleanFS::linuxVerdict(const std::string &absolute, const HomePlaces &places)
{
    // What already lies in the Trash is reached only by a scan rooted there on purpose
    // (Analyze's permanent deletion, which first checks that it is in the Trash); the named
    // rules decide it. The Trash itself and its records stay protected below.
    if (path::isBelow(absolute, places.data + "/Trash/files"))
        return std::nullopt;
    // Checked before the rules that can release a path, so no cache or log exception below can
    // open a private folder or a folder that holds one.
    for (const std::string &folder : places.privateFolders()) {
        if (path::overlaps(folder, absolute))
            return true;
    }
    // The base folders are never removed whole, nor is anything that holds one.
    for (const std::string &folder : places.baseFolders()) {
        // The arguments are reversed on purpose: this matches when the path is the base folder or
        // lies above it. Paths inside a base folder go on to the rules below.
        if (equalOrBelow(folder, absolute))
            return true;
    }
    if (equalOrBelow(places.flatpakFolders(), absolute))
        return true;
    // Gives the components after the folder, or nullopt when the path is not below it. The rules
    // that use it count from the first name inside the folder.
    auto below = [&](const std::string &folder) -> std::optional<std::vector<std::string>> {
        if (!path::isBelow(absolute, folder))
            return std::nullopt;
        std::vector<std::string> rest;
        for (std::string_view piece : path::components(std::string_view(absolute).substr(folder.size())))
            rest.emplace_back(piece);
        return rest;
    };
    // Linux keeps the user's application data in the config and data folders: there, as
    // in Application Support, only a rebuildable browser cache may go.
    for (const std::string &folder : {places.config, places.data}) {
        // The first component is the application's folder, as isRebuildableAppCache expects. The
        // answer is final either way, so the named rules are not asked about config and data
        // paths.
        if (const auto rest = below(folder))
            return !isRebuildableAppCache(*rest);
    }
    // A Flatpak's config and data folders are its container's Application Support.
    if (const auto rest = below(places.flatpakFolders()); rest && rest->size() >= 2
        && ((*rest)[1] == "config" || (*rest)[1] == "data"))
        return !isRebuildableAppCache(std::span<const std::string>(*rest).subspan(2));
    // Below the state folder only log files are the user's logs; everything else is state.
    if (const auto rest = below(places.state))
        return !isLogPath(joined(*rest));
    return std::nullopt;
}

// Expects the application's folder as the first component, then an optional profile, then the
// cache. The profile is "Default" or "Partitions" with one name below it; {"App", "Partitions",
// "p1", "X", "y"} is tested as "X/y". Only a path at or below a listed browser cache passes, so
// the application's folder and its profile folders do not.
bool CleanFS::isRebuildableAppCache(std::span<const std::string> components)
{
    if (components.size() < 2)
        return false;
    std::span<const std::string> rest = components.subspan(1);
    if (rest.front() == "Default")
        rest = rest.subspan(1);
    else if (rest.front() == "Partitions" && rest.size() > 1)
        rest = rest.subspan(2);
    // The path was the profile folder itself, such as "App/Default", which holds more than caches.
    if (rest.empty())
        return false;
    const std::string path = joined(rest);
    return std::ranges::any_of(rebuildableBrowserCaches(), [&](std::string_view cache) { return equalOrBelow(path, cache); });
}

bool CleanFS::isProtected(const std::string &path, const std::string &home)
{
    return isProtected(path, HomePlaces::forHome(home));
}

// Returns true for a path Clean must leave alone. The rules run in order and the first that
// decides wins: Linux places, absolute roots, Xcode and Swift package data, cache exceptions,
// Application Support, and at last the table. Moving a rule can change the verdict for paths that
// two rules match.
bool CleanFS::isProtected(const std::string &path, const HomePlaces &places)
{
    const std::string &homePath = places.home;
    // A path that cannot be expressed relative to the home folder counts as protected, so the
    // failure never opens it for removal.
    const auto components = NoFollowFS::relativeComponents(path, homePath);
    if (!components)
        return true;
    const std::vector<std::string> &parts = *components;
    const std::string rel = joined(parts);
    // Rebuilt from the same components as rel, so the relative and the absolute tests judge one
    // spelling of the path.
    const std::string absolute = homePath + "/" + rel;
    if (const auto verdict = linuxVerdict(absolute, places))
        return *verdict;

    // A root covers a path equal to it, below it or holding it: a parent of protected data is
    // never removed whole.
    for (std::string_view root : protectedAbsoluteRoots) {
        // With a home such as "/private/var/folders/x/home", the first root would cover every path
        // in it. A root at or above the home folder is therefore left out.
        if (path::overlaps(root, absolute) && !equalOrBelow(homePath, root))
            return true;
    }

    constexpr std::string_view derivedData = "Library/Developer/Xcode/DerivedData";
    // Only the folder itself is kept whole here. Its contents may go, except for package sources,
    // which the next test protects.
    if (rel == derivedData)
        return true;
    if (startsWith(rel, std::string(derivedData) + "/") && isPackageSource(rel))
        return true;

    // With three components the path is the cache folder itself, and testing that first keeps
    // parts[3] in range. Deeper paths are judged by their fourth component, so "repositories/a/b"
    // is protected along with "repositories"; other children go on to the later rules.
    if (parts.size() >= 3 && parts[0] == "Library" && parts[1] == "Caches" && parts[2] == "org.swift.swiftpm") {
        if (parts.size() == 3 || std::ranges::find(swiftPackageChildren, parts[3]) != swiftPackageChildren.end())
            return true;
    }

    // Must come before the table, whose rows cover the folders around these exceptions and would
    // otherwise protect them too.
    if (std::ranges::any_of(cacheExceptions, [&](std::string_view exception) { return equalOrBelow(rel, exception); }))
        return false;

    const std::span<const std::string> all(parts);
    // Dropping two components leaves the application's folder first. Both outcomes return here, so
    // anything below Application Support is kept unless it is a rebuildable browser cache.
    if (parts.size() >= 3 && parts[0] == "Library" && parts[1] == "Application Support")
        return !isRebuildableAppCache(all.subspan(2));
    // The same rule inside a sandbox container. The container's name at index 2 may be anything;
    // index 6 is the application's folder, hence the minimum of seven components.
    if (parts.size() >= 7 && parts[0] == "Library" && parts[1] == "Containers" && parts[3] == "Data"
        && parts[4] == "Library" && parts[5] == "Application Support")
        return !isRebuildableAppCache(all.subspan(6));

    // Each row protects its Linux place as well as the place it names.
    return std::ranges::any_of(protectedRelativeRoots, [&](std::string_view root) {
        // Overlap also protects parents: "Library/Caches" is kept whole because it holds
        // "Library/Caches/CloudKit", while an unlisted child of it is not matched by that row.
        if (path::overlaps(root, rel))
            return true;
        // A row without a Linux place protects only the path it names.
        const auto linux = places.place(root);
        return linux && path::overlaps(*linux, absolute);
    });
}

// Tells the log walk which protected folders it may still enter to look for logs. It looks only at
// where the path lies, not at whether a log exists there, and each file found still has to pass
// isProtected by itself.
bool CleanFS::holdsStateLogs(const std::string &path, const HomePlaces &places)
{
    const std::string standard = path::standardized(path);
    const auto folders = places.privateFolders();
    return path::isBelow(standard, places.state)
        && std::ranges::none_of(folders, [&](const std::string &folder) { return path::overlaps(folder, standard); });
}

bool CleanFS::isUnsupportedGenericCache(
    const std::string &childPath, const CleanScanRoot &root, const std::string &home)
{
    return isUnsupportedGenericCache(childPath, root, HomePlaces::forHome(home));
}

// True for the cache folder itself under either its macOS or its Linux name, not for paths inside
// it. The path must also lie in the home folder, so a cache folder placed elsewhere does not
// match.
bool CleanFS::isGenericCacheLocation(const std::string &path, const HomePlaces &places)
{
    const auto components = NoFollowFS::relativeComponents(path, places.home);
    return components
        && (*components == std::vector<std::string> {"Library", "Caches"}
            || path::standardized(path) == places.cache);
}

bool CleanFS::isUnsupportedGenericCache(
    const std::string &childPath, const CleanScanRoot &root, const HomePlaces &places)
{
    // The name test applies only when the root offers each child of the shared cache folder as its
    // own item; elsewhere these names are not refused.
    if (!root.enumerateChildren || !isGenericCacheLocation(root.url, places))
        return false;
    const auto childPieces = splitFields(childPath, "/");
    if (childPieces.empty())
        return false;
    // Lowercased first, so "Codex" and "com.apple.Foo" match. "codex" must be the whole name,
    // while the Apple forms are prefixes.
    const std::string name = asciiLowercase(childPieces.back());
    return name == "codex" || startsWith(name, "com.apple.") || startsWith(name, "group.com.apple.");
}

// The trailing slash means that the DerivedData folder itself does not count, only what lies in
// it. A caller that asks about a folder's contents has to append "/", as the tree walk does for
// its root.
bool CleanFS::isBuildDataPath(std::string_view path)
{
    return path.find("/Library/Developer/Xcode/DerivedData/") != std::string_view::npos;
}

// The walk's admits applies the same two tests name by name while it descends, so a change here
// has to be made there too.
bool CleanFS::isPackageSource(const RelativePath &path)
{
    return path.endsWith("Package.resolved") || path.hasComponent("SourcePackages");
}

bool CleanFS::isLogPath(std::string_view path)
{
    const auto parts = splitFields(path, "/");
    if (parts.empty())
        return false;
    // One hidden component anywhere refuses the path: "app/.old/a.log" is no log, "app/old/a.log"
    // is.
    if (std::ranges::any_of(parts, [](std::string_view part) { return part.starts_with('.'); }))
        return false;
    return isLogName(parts.back());
}

// Collects the bundle identifiers that may own a cache folder with this name. The rules add to
// each other and the set drops duplicates. Some of them add an identifier that is not active, so
// the result is not a subset of the active ones.
std::set<std::string> CleanFS::inferredOwners(std::string_view name, const std::set<std::string> &active)
{
    std::set<std::string> owners;
    for (const std::string &identifier : active) {
        // A longer name must go on with "." or "-" right after the identifier: "com.foo.App" owns
        // "com.foo.App.helper" but not "com.foo.Apple". The size test keeps the index in range.
        if (name == identifier
            || (name.size() > identifier.size() && name.starts_with(identifier)
                && (name[identifier.size()] == '.' || name[identifier.size()] == '-')))
            owners.insert(identifier);
    }
    // A name in reverse-domain form is taken as an identifier itself, active or not.
    if (startsWith(name, "com.") || startsWith(name, "org.") || startsWith(name, "net."))
        owners.emplace(name);
    // On Linux a running browser is known by its desktop id, Flatpak id or executable, none
    // of which is the name of its cache folder.
    for (const std::string &identifier : active) {
        if (applicationCacheName(identifier) == name)
            owners.insert(identifier);
    }
    // The rules above compare the exact case; the ones below match product names in any case.
    const std::string lower = asciiLowercase(name);
    if (lower == "google" || lower == "chrome" || lower == "google chrome") {
        // Chrome is an owner even when it is not active, and so is each active identifier that
        // begins with "com.google.".
        owners.insert("com.google.Chrome");
        for (const std::string &identifier : active) {
            if (startsWith(identifier, "com.google."))
                owners.insert(identifier);
        }
    }
    // Only the identifier is lowercased, so the word must be passed in lower case. It may stand
    // anywhere in the identifier.
    auto addMatching = [&](std::string_view word) {
        for (const std::string &identifier : active) {
            if (asciiLowercase(identifier).find(word) != std::string::npos)
                owners.insert(identifier);
        }
    };
    if (startsWith(lower, "figma")) {
        owners.insert("com.figma.Desktop");
        addMatching("figma");
    }
    if (startsWith(lower, "gemini")) {
        for (std::string_view identifier : geminiIdentifiers)
            owners.emplace(identifier);
        addMatching("gemini");
    }
    return owners;
}

} // namespace quarnvel
