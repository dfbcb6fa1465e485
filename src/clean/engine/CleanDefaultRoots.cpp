// The built-in Clean locations below the home folder, as named and where a Linux home keeps them.
#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "foundation/BrowserCacheName.h"
#include "platform/HomePlaces.h"
#include "platform/PathText.h"

#include <algorithm>
#include <array>

namespace quarnvel {

namespace {

// The url stays relative to the home folder until one of the defaultRoots overloads resolves it. A
// row without a display name passes std::nullopt, and one without owners leaves the set empty.
CleanScanRoot location(std::string_view relative, CleanCategory category, std::optional<std::string> displayName,
    CleanSafety safety, std::set<std::string> owners = {})
{
    CleanScanRoot root;
    root.url = std::string(relative);
    root.category = category;
    root.displayName = std::move(displayName);
    root.safety = safety;
    root.ownerBundleIDs = std::move(owners);
    return root;
}

// The locations with their home-relative places as url.
std::vector<CleanScanRoot> catalogue()
{
    using enum CleanCategory;
    using enum CleanSafety;
    const std::set<std::string> xcode {"com.apple.dt.Xcode"};
    const std::set<std::string> cursor {"com.todesktop.230313mzl4w4u92"};

    // Order matters: where two rows resolve to one place, the overload for HomePlaces keeps the
    // earlier one.
    std::vector<CleanScanRoot> roots;
    roots.push_back(location("Library/Caches/Google/Chrome", appCachesAndLogs, "Chrome Caches", recommended));
    // Settings that location() doesn't take are set through back(), so such a line must stay
    // directly under the push_back of its row.
    roots.back().ownerPolicy = CleanOwnerPolicy::declaredOnly;
    roots.push_back(location("Library/Caches/GeoServices", appCachesAndLogs, "GeoServices", recommended));
    // CleanDiscoveryChecks::linkedEntries accepts exactly this path below home among the plain
    // sources, so the path here and the one there must change together.
    roots.back().linkPolicy = CleanLinkPolicy::unlinkEntries;
    roots.push_back(
        location("Library/Developer/Xcode/DerivedData", developerTools, std::nullopt, recommended, xcode));
    roots.back().generatedDirectoryNames = {"ModuleCache.noindex", "CompilationCache.noindex", "SymbolCache.noindex",
        "SDKStatCaches.noindex", "SDKExplicitPrecompiledModules"};
    roots.push_back(location("Library/Developer/CoreSimulator/Caches", developerTools, "iOS Simulator cache",
        recommended, {"com.apple.dt.Xcode", "com.apple.iphonesimulator"}));
    roots.push_back(location("Library/Caches/pip", appCachesAndLogs, "pip Cache", recommended));
    roots.push_back(location(".npm/_cacache", developerTools, "npm Cache", review));
    roots.push_back(location(
        "Library/Caches/org.swift.swiftpm/registry/downloads", developerTools, "SwiftPM download cache", review));
    // The same cache as the "Library/Caches/pip" row under another path. If HomePlaces resolves
    // both to one folder, this later row is dropped.
    roots.push_back(location(".cache/pip", appCachesAndLogs, "pip Cache", recommended));
    roots.push_back(location("Library/Caches/Homebrew", developerTools, "Homebrew Cache", review));
    roots.push_back(
        location("Library/Application Support/Cursor/Cache", aiTools, "Cursor web cache", recommended, cursor));
    roots.push_back(location(
        "Library/Application Support/Cursor/Code Cache", aiTools, "Cursor script cache", recommended, cursor));
    roots.push_back(location("Library/Caches", appCachesAndLogs, std::nullopt, recommended));
    roots.back().enumerateChildren = true;
    roots.back().directoryChildrenOnly = true;
    roots.push_back(location("Library/Logs", appCachesAndLogs, "Logs", recommended));
    // Having a log policy also changes how the HomePlaces overload treats the row: it may become
    // several rows, one for each log folder.
    roots.back().logPolicy = CleanLogPolicy {604'800, 200, 52'428'800};

    // The identifier serves as both folder name and display name, and these rows declare no owner.
    for (const char *identifier :
        {"com.openai.chat", "ChatGPTHelper", "com.anthropic.claudefordesktop", "claude-cli-nodejs"}) {
        roots.push_back(location(std::string("Library/Caches/") + identifier, aiTools, identifier, review));
    }

    // The first of each pair is the folder below Application Support, the second the bundle
    // identifier declared as its owner.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 2> applications {{
        {"Claude", "com.anthropic.claudefordesktop"},
        {"Codex", "com.openai.codex"},
    }};
    for (const auto &[application, identifier] : applications) {
        // Each application gets a row for each rebuildable cache, so three cache names would give
        // six rows.
        for (std::string_view cache : rebuildableBrowserCaches()) {
            const std::string relative
                = "Library/Application Support/" + std::string(application) + "/" + std::string(cache);
            roots.push_back(location(relative, aiTools, std::string(application) + " " + browserCacheName(cache),
                review, {std::string(identifier)}));
        }
    }
    return roots;
}

} // namespace

// Puts the home folder in front of each catalogue row. With "/home/user/" the npm row becomes
// "/home/user/.npm/_cacache"; the trailing slash goes first, as it would otherwise be doubled.
std::vector<CleanScanRoot> CleanScanConfiguration::defaultRoots(const std::string &homeFolder)
{
    const std::string home = path::withoutTrailingSlashes(homeFolder);
    std::vector<CleanScanRoot> roots = catalogue();
    for (CleanScanRoot &root : roots)
        root.url = home + "/" + root.url;
    return roots;
}

// Resolves each row through HomePlaces instead of joining strings, so the result can hold fewer
// rows than the catalogue, or more where logs lie in several folders.
std::vector<CleanScanRoot> CleanScanConfiguration::defaultRoots(const HomePlaces &places)
{
    std::vector<CleanScanRoot> roots;
    // The test compares the url and whether a log policy is set, so a log row and a cache row may
    // share one folder. Of two rows of the same sort the earlier wins, with its name, safety and
    // owners.
    auto add = [&](const CleanScanRoot &row, std::string url) {
        // A row that lands on an earlier row's place is that row.
        if (std::ranges::any_of(roots, [&](const CleanScanRoot &kept) { return kept.url == url && kept.logPolicy.has_value() == row.logPolicy.has_value(); }))
            return;
        roots.push_back(row);
        roots.back().url = std::move(url);
    };
    for (const CleanScanRoot &row : catalogue()) {
        if (row.logPolicy) {
            for (std::string folder : places.places(row.url))
                add(row, std::move(folder));
        } else if (auto place = places.place(row.url)) {
            // A row for which HomePlaces names no place is left out.
            add(row, std::move(*place));
        }
    }
    return roots;
}

} // namespace quarnvel
