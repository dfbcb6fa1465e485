// The built-in Clean locations below the home folder.
#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "foundation/BrowserCacheName.h"

#include <array>

namespace quarnvel {

namespace {

CleanScanRoot location(const std::string &home, std::string_view relative, CleanCategory category,
    std::optional<std::string> displayName, CleanSafety safety, std::set<std::string> owners = {})
{
    CleanScanRoot root;
    root.url = home + "/" + std::string(relative);
    root.category = category;
    root.displayName = std::move(displayName);
    root.safety = safety;
    root.ownerBundleIDs = std::move(owners);
    return root;
}

} // namespace

std::vector<CleanScanRoot> CleanScanConfiguration::defaultRoots(const std::string &homeFolder)
{
    using enum CleanCategory;
    using enum CleanSafety;
    std::string home = homeFolder;
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    const std::set<std::string> xcode {"com.apple.dt.Xcode"};
    const std::set<std::string> cursor {"com.todesktop.230313mzl4w4u92"};

    std::vector<CleanScanRoot> roots;
    roots.push_back(location(home, "Library/Caches/Google/Chrome", appCachesAndLogs, "Chrome Caches", recommended));
    roots.back().ownerPolicy = CleanOwnerPolicy::declaredOnly;
    roots.push_back(location(home, "Library/Caches/GeoServices", appCachesAndLogs, "GeoServices", recommended));
    roots.back().linkPolicy = CleanLinkPolicy::unlinkEntries;
    roots.push_back(
        location(home, "Library/Developer/Xcode/DerivedData", developerTools, std::nullopt, recommended, xcode));
    roots.back().generatedDirectoryNames = {"ModuleCache.noindex", "CompilationCache.noindex", "SymbolCache.noindex",
        "SDKStatCaches.noindex", "SDKExplicitPrecompiledModules"};
    roots.push_back(location(home, "Library/Developer/CoreSimulator/Caches", developerTools, "iOS Simulator cache",
        recommended, {"com.apple.dt.Xcode", "com.apple.iphonesimulator"}));
    roots.push_back(location(home, "Library/Caches/pip", appCachesAndLogs, "pip Cache", recommended));
    roots.push_back(location(home, ".npm/_cacache", developerTools, "npm Cache", review));
    roots.push_back(location(
        home, "Library/Caches/org.swift.swiftpm/registry/downloads", developerTools, "SwiftPM download cache", review));
    roots.push_back(location(home, ".cache/pip", appCachesAndLogs, "pip Cache", recommended));
    roots.push_back(location(home, "Library/Caches/Homebrew", developerTools, "Homebrew Cache", review));
    roots.push_back(
        location(home, "Library/Application Support/Cursor/Cache", aiTools, "Cursor web cache", recommended, cursor));
    roots.push_back(location(
        home, "Library/Application Support/Cursor/Code Cache", aiTools, "Cursor script cache", recommended, cursor));
    roots.push_back(location(home, "Library/Caches", appCachesAndLogs, std::nullopt, recommended));
    roots.back().enumerateChildren = true;
    roots.back().directoryChildrenOnly = true;
    roots.push_back(location(home, "Library/Logs", appCachesAndLogs, "Logs", recommended));
    roots.back().logPolicy = CleanLogPolicy {604'800, 200, 52'428'800};

    for (const char *identifier :
        {"com.openai.chat", "ChatGPTHelper", "com.anthropic.claudefordesktop", "claude-cli-nodejs"}) {
        roots.push_back(location(home, std::string("Library/Caches/") + identifier, aiTools, identifier, review));
    }

    constexpr std::array<std::pair<std::string_view, std::string_view>, 2> applications {{
        {"Claude", "com.anthropic.claudefordesktop"},
        {"Codex", "com.openai.codex"},
    }};
    for (const auto &[application, identifier] : applications) {
        for (std::string_view cache : CleanFS::rebuildableBrowserCaches()) {
            const std::string relative
                = "Library/Application Support/" + std::string(application) + "/" + std::string(cache);
            roots.push_back(location(home, relative, aiTools, std::string(application) + " " + browserCacheName(cache),
                review, {std::string(identifier)}));
        }
    }
    return roots;
}

} // namespace quarnvel
