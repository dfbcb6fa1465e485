#include "clean/engine/CleanFS.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(CleanPathRules, ProtectedPathsAndCacheRules)
{
    struct Case {
        std::string path;
        bool protectedPath;
    };
    const std::string h = "/Users/ann";
    const std::string safari = h + "/Library/Containers/com.apple.Safari";
    const std::string app = h + "/Library/Application Support/App";
    const std::string container = h + "/Library/Containers/C/Data/Library/Application Support/App";
    const Case cases[] = {
        // Not placeable below the home.
        {h, true},
        {"/Users/bob/Library/Caches/x", true},
        {"relative/Library/Caches", true},
        {h + "/a/../b", true},
        // Parents of protected roots.
        {h + "/Library", true},
        {h + "/Library/Caches", true},
        {h + "/Library/Containers", true},
        {h + "/Library/Logs", false},
        {h + "/Library/Logs/App/x.log", false},
        // Relative roots and their contents; siblings that only share a prefix are not covered.
        {h + "/.config/quarnvel", true},
        {h + "/.config/Quarnvel/com.quarnvel.app.plist", true},
        {h + "/.local/share/Quarnvel/Recovery.json", true},
        {h + "/.cache/huggingface/hub/model", true},
        {h + "/.cache/huggingfaceX", false},
        {h + "/.local/state", true},
        {h + "/Library/Caches/com.apple.Spotlight/x", true},
        {h + "/Library/Caches/com.apple.SpotlightX", false},
        {h + "/Library/Caches/com.apple.homed", true},
        {h + "/Library/Caches/pip", false},
        {h + "/.azure", true},
        {h + "/.codex", true},
        {h + "/.codex/sessions/2024", true},
        {h + "/.codex/log", false},
        {h + "/.codex/.tmp/x", false},
        {h + "/.claude/projects", true},
        {h + "/.gemini/tmp/x", true},
        // Exceptions.
        {h + "/Library/Caches/com.raycast.macos", true},
        {h + "/Library/Caches/com.raycast.macos/db", true},
        {h + "/Library/Caches/com.raycast.macos/urlcache", false},
        {h + "/Library/Caches/com.raycast.macos/urlcache/a", false},
        {h + "/Library/Caches/com.raycast.macos/urlcacheX", true},
        {safari, true},
        {safari + "/Data/Library/Preferences", true},
        {safari + "/Data/Library/Caches/com.apple.Safari", false},
        {safari + "/Data/Library/Caches/com.apple.Safari/WebKit", false},
        // Xcode build data.
        {h + "/Library/Developer/Xcode/DerivedData", true},
        {h + "/Library/Developer/Xcode/DerivedData/App-abc", false},
        {h + "/Library/Developer/Xcode/DerivedData/App-abc/SourcePackages/checkouts", true},
        {h + "/Library/Developer/Xcode/DerivedData/App-abc/x/Package.resolved", true},
        {h + "/Library/Developer/Xcode/SourcePackages", true},
        // Package-manager caches.
        {h + "/Library/Caches/org.swift.swiftpm", true},
        {h + "/Library/Caches/org.swift.swiftpm/artifacts", true},
        {h + "/Library/Caches/org.swift.swiftpm/repositories/x", true},
        {h + "/Library/Caches/org.swift.swiftpm/manifests", true},
        {h + "/Library/Caches/org.swift.swiftpm/registry/downloads", false},
        // Application support and its browser-engine caches.
        {h + "/Library/Application Support", true},
        {app, true},
        {app + "/Cache", false},
        {app + "/Cache/data_0", false},
        {app + "/Default/Code Cache", false},
        {app + "/Partitions/P/GPUCache", false},
        {app + "/Shared Dictionary/cache", false},
        {app + "/Crashpad/completed/x.dmp", false},
        {app + "/Crashpad", true},
        {app + "/Default", true},
        {app + "/Local Storage", true},
        {app + "/Partitions/Cache", true},
        {app + "/CacheX", true},
        {h + "/Library/Application Support/com.apple.TCC", true},
        {h + "/Library/Application Support/com.apple.TCC/Cache", false},
        {container, true},
        {container + "/Default/GPUCache", false},
        {container + "/Local Storage", true},
        {h + "/Library/Audio/Plug-Ins/VST3/x", true},
        {h + "/Library/Audio/Plug-Ins", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::isProtected(c.path, h), c.protectedPath) << c.path;
}

TEST(CleanPathRules, AbsoluteRootsOnlyMatterAboveThem)
{
    struct Case {
        std::string home;
        std::string path;
        bool protectedPath;
    };
    const Case cases[] = {
        {"/private/var/folders/xy/home", "/private/var/folders/xy/home/Library/Logs/a.log", false},
        {"/private/var", "/private/var/folders", true},
        {"/private/var", "/private/var/folders/xy/x", true},
        {"/private/var", "/private/var/log", false},
        {"/private", "/private/var", true}, // holds a protected root
        {"/Library", "/Library/Application Support/App/Cache", true},
        {"/Library", "/Library/Caches/x", false},
        {"/Library/Application Support/Home", "/Library/Application Support/Home/Library/Logs", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::isProtected(c.path, c.home), c.protectedPath) << c.home << " " << c.path;
}

TEST(CleanPathRules, UnsupportedGenericCacheChildren)
{
    const std::string h = "/Users/ann";
    CleanScanRoot generic;
    generic.url = h + "/Library/Caches";
    generic.enumerateChildren = true;
    CleanScanRoot notEnumerated = generic;
    notEnumerated.enumerateChildren = false;
    CleanScanRoot other = generic;
    other.url = h + "/Library/Caches/Google";

    struct Case {
        const CleanScanRoot *root;
        std::string child;
        bool unsupported;
    };
    const Case cases[] = {
        {&generic, "com.apple.Safari", true},
        {&generic, "COM.APPLE.Music", true},
        {&generic, "group.com.apple.x", true},
        {&generic, "Codex", true},
        {&generic, "codex-cli", false},
        {&generic, "com.applex", false},
        {&generic, "com.example.App", false},
        {&notEnumerated, "com.apple.Safari", false},
        {&other, "com.apple.Safari", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::isUnsupportedGenericCache(c.root->url + "/" + c.child, *c.root, h), c.unsupported)
            << c.root->url << " " << c.child;
}

TEST(CleanPathRules, LogNames)
{
    struct Case {
        std::string path;
        bool log;
    };
    const Case cases[] = {
        {"system.log", true},
        {"App.CRASH", true},
        {"a.diag", true},
        {"x.log.3", true},
        {"x.log.12", true},
        {"x.LOG.7", true},
        {"x.log.\xD9\xA3", true}, // ARABIC-INDIC DIGIT THREE
        {"x.log.\xE2\x85\xA2", true}, // ROMAN NUMERAL THREE
        {"x.log.", false},
        {"x.log.3a", false},
        {"x.log.\xFF", false},
        {"x.logs", false},
        {"log", false},
        {"Reports/app.crash", true},
        {".hidden/x.log", false},
        {"x/.y/z.log", false},
        {".x.log", false},
        {"", false},
        {"/", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::isLogPath(c.path), c.log) << c.path;
}

TEST(CleanPathRules, InferredOwners)
{
    using Set = std::set<std::string>;
    struct Case {
        std::string name;
        Set active;
        Set owners;
    };
    const Case cases[] = {
        {"com.example.App", {}, {"com.example.App"}},
        {"Google", {"com.google.Chrome.canary"}, {"com.google.Chrome", "com.google.Chrome.canary"}},
        {"com.example.App.agent", {"com.example.App"}, {"com.example.App", "com.example.App.agent"}},
        {"Tool-helper", {"Tool", "Tools"}, {"Tool"}},
        {"Toolbox", {"Tool"}, {}},
        {"CHROME", {"org.other"}, {"com.google.Chrome"}},
        {"FigmaAgent", {"com.figma.agent", "org.other"}, {"com.figma.Desktop", "com.figma.agent"}},
        {"gemini-cache", {"io.GEMINI.x"},
            {"com.google.Gemini", "com.macpaw.Gemini2", "com.macpaw.site.Gemini2", "io.GEMINI.x"}},
        {"Caches", {"com.example.App"}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanFS::inferredOwners(c.name, c.active), c.owners) << c.name;
}

} // namespace
} // namespace quarnvel
