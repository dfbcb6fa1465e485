/*
 * Pins the built-in list of locations to scan, first with its macOS paths below the home folder
 * and then with the places a Linux home uses for the same things. The first test checks positions,
 * fields and exceptional settings; the second builds the expected Linux list from the macOS one,
 * so that only the path may differ. Both depend on the order of the list, so adding, removing or
 * moving a location means updating both.
 */
#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "foundation/BrowserCacheName.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarnvel {
namespace {

// Checks the number of locations, a sample of them field by field, and the exceptional settings
// across the whole list.
TEST(CleanDefaultRoots, TheBuiltInLocations)
{
    const std::string home = "/home/another/user";
    // The home folder is passed with a trailing slash, which must not turn up doubled in the
    // resulting paths.
    const auto roots = CleanScanConfiguration::defaultRoots(home + "/");
    ASSERT_EQ(roots.size(), 37u);
    for (const CleanScanRoot &root : roots)
        EXPECT_EQ(root.url.rfind(home + "/", 0), 0u) << root.url;

    struct Row {
        // Position in the returned list. Not every position has a row here: 18 to 22, for example,
        // are left to the second test, which names them all.
        std::size_t index;
        std::string relative;
        CleanCategory category;
        // Empty where the location has no fixed name of its own, as with DerivedData and the
        // Library/Caches folder.
        std::optional<std::string> displayName;
        CleanSafety safety;
        std::set<std::string> owners;
    };
    using enum CleanCategory;
    using enum CleanSafety;
    const Row rows[] = {
        {0, "Library/Caches/Google/Chrome", appCachesAndLogs, "Chrome Caches", recommended, {}},
        {1, "Library/Caches/GeoServices", appCachesAndLogs, "GeoServices", recommended, {}},
        {2, "Library/Developer/Xcode/DerivedData", developerTools, std::nullopt, recommended, {"com.apple.dt.Xcode"}},
        {3, "Library/Developer/CoreSimulator/Caches", developerTools, "iOS Simulator cache", recommended,
            {"com.apple.dt.Xcode", "com.apple.iphonesimulator"}},
        {4, "Library/Caches/pip", appCachesAndLogs, "pip Cache", recommended, {}},
        {5, ".npm/_cacache", developerTools, "npm Cache", review, {}},
        {6, "Library/Caches/org.swift.swiftpm/registry/downloads", developerTools, "SwiftPM download cache", review,
            {}},
        {7, ".cache/pip", appCachesAndLogs, "pip Cache", recommended, {}},
        {8, "Library/Caches/Homebrew", developerTools, "Homebrew Cache", review, {}},
        {9, "Library/Application Support/Cursor/Cache", aiTools, "Cursor web cache", recommended,
            {"com.todesktop.230313mzl4w4u92"}},
        {10, "Library/Application Support/Cursor/Code Cache", aiTools, "Cursor script cache", recommended,
            {"com.todesktop.230313mzl4w4u92"}},
        {11, "Library/Caches", appCachesAndLogs, std::nullopt, recommended, {}},
        {12, "Library/Logs", appCachesAndLogs, "Logs", recommended, {}},
        {13, "Library/Caches/com.openai.chat", aiTools, "com.openai.chat", review, {}},
        {14, "Library/Caches/ChatGPTHelper", aiTools, "ChatGPTHelper", review, {}},
        {15, "Library/Caches/com.anthropic.claudefordesktop", aiTools, "com.anthropic.claudefordesktop", review, {}},
        {16, "Library/Caches/claude-cli-nodejs", aiTools, "claude-cli-nodejs", review, {}},
        {17, "Library/Application Support/Claude/Cache", aiTools, "Claude web cache", review,
            {"com.anthropic.claudefordesktop"}},
        {23, "Library/Application Support/Claude/Shared Dictionary/cache", aiTools, "Claude compression dictionaries",
            review, {"com.anthropic.claudefordesktop"}},
        {27, "Library/Application Support/Codex/Cache", aiTools, "Codex web cache", review, {"com.openai.codex"}},
        {36, "Library/Application Support/Codex/extensions_crx_cache", aiTools, "Codex extension downloads", review,
            {"com.openai.codex"}},
    };
    for (const Row &row : rows) {
        const CleanScanRoot &root = roots[row.index];
        EXPECT_EQ(root.url, home + "/" + row.relative) << row.index;
        EXPECT_EQ(root.category, row.category) << row.index;
        EXPECT_EQ(root.displayName, row.displayName) << row.index;
        EXPECT_EQ(root.safety, row.safety) << row.index;
        EXPECT_EQ(root.ownerBundleIDs, row.owners) << row.index;
        EXPECT_TRUE(root.allowsRemoval) << row.index;
        EXPECT_FALSE(root.isSimulatorGenerated || root.supplementalKind) << row.index;
    }

    // The settings that differ from the defaults, each on exactly one location.
    auto only = [&](auto predicate) {
        // Collects every matching position, so comparing with a list of one proves both that the
        // expected location has the setting and that no other does.
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < roots.size(); ++i) {
            if (predicate(roots[i]))
                found.push_back(i);
        }
        return found;
    };
    using Indexes = std::vector<std::size_t>;
    EXPECT_EQ(only([](const auto &r) { return r.ownerPolicy == CleanOwnerPolicy::declaredOnly; }), Indexes {0});
    EXPECT_EQ(only([](const auto &r) { return r.linkPolicy == CleanLinkPolicy::unlinkEntries; }), Indexes {1});
    EXPECT_EQ(only([](const auto &r) { return !r.generatedDirectoryNames.empty(); }), Indexes {2});
    EXPECT_EQ(roots[2].generatedDirectoryNames.size(), 5u);
    EXPECT_TRUE(roots[2].generatedDirectoryNames.contains("SDKExplicitPrecompiledModules"));
    // Position 11 is the Library/Caches folder as a whole. It is split into its children, and some
    // of those, such as pip at 4 and Homebrew at 8, have a location of their own as well.
    EXPECT_EQ(only([](const auto &r) { return r.enumerateChildren; }), Indexes {11});
    EXPECT_EQ(only([](const auto &r) { return r.directoryChildrenOnly; }), Indexes {11});
    EXPECT_EQ(only([](const auto &r) { return r.logPolicy.has_value(); }), Indexes {12});
    EXPECT_EQ(roots[12].logPolicy, (CleanLogPolicy {604'800, 200, 52'428'800}));

    // Two rows lie on protected paths and are admitted only in exactly this form.
    EXPECT_EQ(only([&](const auto &r) { return CleanFS::isProtected(r.url, home); }), (Indexes {2, 11}));
}

// Each macOS location may have no, one or several places on Linux. The test writes these down for
// a home without XDG variables and for one with all of them set, then compares the complete lists.
TEST(CleanDefaultRoots, EachRowWhereALinuxHomeKeepsIt)
{
    struct Row {
        // Relative to the home folder, unlike the two lists of places, which hold full paths.
        std::string named;
        std::vector<std::string> plain; // the Linux places with no XDG variable set; none when empty
        std::vector<std::string> moved; // with every XDG variable set
    };
    const std::string h = "/home/ann";
    // Two empty lists mean that the location is left out on Linux. Places below .cache, .config
    // and .local/state move with their XDG variable, whereas .npm and .xsession-errors.old lie
    // directly in the home folder and stay. Library/Logs is the one location with several places.
    const Row fixed[] = {
        {"Library/Caches/Google/Chrome", {h + "/.cache/google-chrome"}, {h + "/x/cache/google-chrome"}},
        {"Library/Caches/GeoServices", {}, {}},
        {"Library/Developer/Xcode/DerivedData", {}, {}},
        {"Library/Developer/CoreSimulator/Caches", {}, {}},
        {"Library/Caches/pip", {h + "/.cache/pip"}, {h + "/x/cache/pip"}},
        {".npm/_cacache", {h + "/.npm/_cacache"}, {h + "/.npm/_cacache"}},
        {"Library/Caches/org.swift.swiftpm/registry/downloads", {h + "/.cache/org.swift.swiftpm/registry/downloads"},
            {h + "/x/cache/org.swift.swiftpm/registry/downloads"}},
        {".cache/pip", {}, {}}, // the place of row 5: one row
        {"Library/Caches/Homebrew", {h + "/.cache/Homebrew"}, {h + "/x/cache/Homebrew"}},
        {"Library/Application Support/Cursor/Cache", {h + "/.config/Cursor/Cache"}, {h + "/x/config/Cursor/Cache"}},
        {"Library/Application Support/Cursor/Code Cache", {h + "/.config/Cursor/Code Cache"},
            {h + "/x/config/Cursor/Code Cache"}},
        {"Library/Caches", {h + "/.cache"}, {h + "/x/cache"}},
        {"Library/Logs", {h + "/.local/state", h + "/.cache", h + "/.xsession-errors.old"},
            {h + "/x/state", h + "/x/cache", h + "/.xsession-errors.old"}},
        {"Library/Caches/com.openai.chat", {}, {}},
        {"Library/Caches/ChatGPTHelper", {}, {}},
        {"Library/Caches/com.anthropic.claudefordesktop", {}, {}},
        {"Library/Caches/claude-cli-nodejs", {h + "/.cache/claude-cli-nodejs"}, {h + "/x/cache/claude-cli-nodejs"}},
    };
    // Copied into a vector so that the browser caches can be appended. The order has to match the
    // returned list, because the two are compared by index.
    std::vector<Row> rows(std::begin(fixed), std::end(fixed));
    for (const char *application : {"Claude", "Codex"}) {
        // Claude and Codex each get one row for every cache name. With 17 fixed rows and 37 in
        // all, that makes 10 names, so Claude starts at 17 and Codex at 27, as in the first test.
        for (std::string_view cache : rebuildableBrowserCaches()) {
            const std::string inConfig = std::string(application) + "/" + std::string(cache);
            rows.push_back({"Library/Application Support/" + inConfig, {h + "/.config/" + inConfig},
                {h + "/x/config/" + inConfig}});
        }
    }
    const auto named = CleanScanConfiguration::defaultRoots(h);
    // Stops the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(named.size(), rows.size());

    // The data folder is set too, although no expected place lies in it, so a location wrongly put
    // there would show.
    const XdgHomes moved {h + "/x/config", h + "/x/data", h + "/x/state", h + "/x/cache"};
    for (const bool xdg : {false, true}) {
        // The rows in order, each at its Linux places, every other field as the row has it.
        std::vector<CleanScanRoot> expected;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(named[i].url, h + "/" + rows[i].named) << i;
            for (const std::string &place : xdg ? rows[i].moved : rows[i].plain) {
                // Works once per place: Library/Logs adds three entries in the order given, and a
                // location without places adds none.
                expected.push_back(named[i]);
                expected.back().url = place;
            }
        }
        // Passing HomePlaces instead of a plain path selects the Linux places. Default XdgHomes
        // stand for a home where no variable is set.
        const auto linux = CleanScanConfiguration::defaultRoots(HomePlaces::forHome(h, xdg ? moved : XdgHomes {}));
        // The fixed rows give 12 places and the browser caches 20, so 32 locations are expected
        // with or without the variables.
        ASSERT_EQ(linux.size(), expected.size()) << xdg;
        for (std::size_t i = 0; i < linux.size(); ++i)
            EXPECT_EQ(linux[i], expected[i]) << xdg << " " << expected[i].url;
    }
}

} // namespace
} // namespace quarnvel
