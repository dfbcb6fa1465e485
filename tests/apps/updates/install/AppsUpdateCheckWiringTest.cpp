/*
 * Runs one complete update check with real HTTPS traffic to a local test server and a shell script
 * in place of Homebrew. The test first registers the server's answers, then lays out five
 * applications in a fixture, each carrying the trace of a different update source. An inventory of
 * that fixture goes to the scanner, whose environment comes from the live world built around the
 * same server. The resulting entries are compared by name, channel and offered version, and the
 * server's request log shows what the check cost.
 */
#include "apps/inventory/AppsInventory.h"
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/check/AppsUpdateScanner.h"
#include "apps/updates/install/AppsUpdateLiveFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quarnvel::test {
namespace {

using nlohmann::json;

// A Homebrew that knows one outdated cask and one outdated formula.
const std::string fakeBrew = R"(#!/bin/sh
case "$1" in
outdated) echo '{"casks":[{"name":"brewed","current_version":"3.0"}],"formulae":[{"name":"wget","current_version":"1.24","installed_versions":["1.21"]}]}' ;;
info) echo '{"casks":[{"token":"brewed","installed":"1.0","artifacts":[{"app":["Brewed.app"]}]}]}' ;;
*) exit 2 ;;
esac
)";

// A catalog with a single cask, Listed. nlohmann makes a brace list an object when its elements
// are all pairs that start with a string, and an array otherwise, so the extra braces around the
// app entry are what make "artifacts" an array of objects.
std::string catalog()
{
    return json::array({{{"token", "listed"}, {"name", {"Listed"}}, {"version", "2.0"},
                           {"url", "https://updates.test/listed-2.0.dmg"}, {"homepage", "https://updates.test/"},
                           {"sha256", std::string(64, 'a')}, {"artifacts", {{{"app", {"Listed.app"}}}}}}})
        .dump();
}

HttpsRoute routeAnswering(std::string body)
{
    HttpsRoute route;
    route.body = std::move(body);
    return route;
}

TEST(AppsUpdateCheckWiringTest, OneCheckThroughTheLiveLoaderAndLauncher)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    HttpsTestServer server;
    ASSERT_TRUE(server.started());
    server.route("/lookup?bundleId=com.example.Store&country=us&entity=macSoftware",
        routeAnswering(json {{"resultCount", 1},
            {"results",
                {{{"bundleId", "com.example.Store"}, {"trackId", 42}, {"version", "1.5"}, {"kind", "mac-software"}}}}}
                           .dump()));
    server.route("/feed.xml", routeAnswering(appcastFeed("2.0", "200")));
    server.route("/electron/latest-mac.yml", routeAnswering("version: 2.0.0\npath: Electron-2.0.0.zip\n"));
    server.route("/api/cask.json", routeAnswering(catalog()));

    AppsFixture fixture;
    const auto bundle = [&](const std::string &name, PlistValue::Dictionary more = {}) {
        // Adds the keys common to all five bundles to whatever the caller passed. Feed is the one
        // caller that passes a key, and it does not collide with these.
        more.merge(PlistValue::Dictionary {{"CFBundleIdentifier", "com.example." + name},
            {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "100"}});
        fixture.makeBundle("Applications/" + name + ".app", more);
        return fixture / ("Applications/" + name + ".app");
    };
    // One application per source kind.
    bundle("Brewed");
    // The receipt file is what sets Store apart: its property list has the same keys as those of
    // Brewed, Electron and Listed.
    fixture.writeFile("Applications/Store.app/Contents/_MASReceipt/receipt", "receipt");
    bundle("Store");
    bundle("Feed", {{"SUFeedURL", "https://updates.test/feed.xml"}});
    // The address ends in a folder. The route registered above adds latest-mac.yml to it, the name
    // under which the update data is fetched.
    fixture.writeFile("Applications/Electron.app/Contents/Resources/app-update.yml",
        "provider: generic\nurl: https://updates.test/electron/\n");
    bundle("Electron");
    bundle("Listed");

    const AppsConfiguration configuration = fixture.configuration();
    const auto inventory = AppsInventory {configuration}.scan();
    ASSERT_TRUE(inventory) << inventory.error().message();
    ASSERT_EQ(inventory->apps.size(), 5U);

    const LiveUpdateWorld world(server, fixture.home());
    world.writeBrew(fakeBrew);
    const AppsUpdateScanner scanner {configuration, world.environment(), LiveUpdateWorld::hosts()};
    const auto result = scanner.scan(*inventory, {});
    ASSERT_TRUE(result) << result.error().message();
    // The streamed message is evaluated on failure alone, so front() is not reached while the list
    // is empty.
    EXPECT_TRUE(result->issues.empty()) << result->issues.front().path << ": " << result->issues.front().message;
    EXPECT_TRUE(result->isComplete);

    // Keyed by display name, so the order in which the scanner reports its entries does not
    // matter.
    std::map<std::string, std::pair<AppsUpdateChannel, std::optional<std::string>>> found;
    for (const AppsUpdateEntry &entry : result->entries)
        found[entry.application.displayName] = {entry.channel, entry.availableVersion};
    const std::map<std::string, std::pair<AppsUpdateChannel, std::optional<std::string>>> expected {
        {"Brewed", {AppsUpdateChannel::homebrew, "3.0"}},
        {"Store", {AppsUpdateChannel::appStore, "1.5"}},
        {"Feed", {AppsUpdateChannel::sparkle, "2.0"}},
        {"Electron", {AppsUpdateChannel::electron, "2.0.0"}},
        {"Listed", {AppsUpdateChannel::website, "2.0"}},
    };
    EXPECT_EQ(found, expected);
    ASSERT_EQ(result->brewFormulaUpdates.size(), 1U);
    EXPECT_EQ(result->brewFormulaUpdates[0].token, "wget");
    EXPECT_EQ(result->brewFormulaUpdates[0].brewPath, world.brewPath());
    // Four requests for five applications: the lookup, the feed, the Electron file and the
    // catalog. Brewed is answered by the script and adds none.
    EXPECT_EQ(server.requests().size(), 4U);
}

} // namespace
} // namespace quarnvel::test
