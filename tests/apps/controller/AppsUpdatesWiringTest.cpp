/*
 * Runs an AppsController and its updates page from the first inventory to the check after
 * updating, on application bundles in a fixture home. A shell script acts as Homebrew and a local
 * HTTPS server answers for the appcast and the cask catalogue. The two bundles take different
 * routes: Brewed is upgraded by the script, while the update of Feed ends in a handoff that fails.
 * Inventory, check and update have to settle in that order, since each works on the result of the
 * one before.
 */
#include "apps/controller/AppsController.h"
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/install/AppsUpdateLiveFixture.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"

#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel::test {
namespace {

// A Homebrew with one outdated cask until it is upgraded; the upgrade writes the new
// version into the bundle, as a cask upgrade replaces it.
std::string fakeBrew(const std::string &infoPlist, const std::string &marker)
{
    // Version 3.0 equals the current_version the script reports, so the bundle agrees with
    // Homebrew after the upgrade.
    const std::string upgraded
        = serializePropertyList(PlistValue(PlistValue::Dictionary {{"CFBundleIdentifier", "com.example.Brewed"},
                                    {"CFBundleShortVersionString", "3.0"}, {"CFBundleVersion", "300"}}),
            PropertyListFormat::xml);
    // The marker decides whether outdated lists the cask, and upgrade creates it only after
    // writing the plist. The artifact "Brewed.app" in the info answer ties the cask to the bundle.
    // Quoting 'PLIST' keeps the shell from expanding the text; the closing PLIST must start a
    // line, so the serialized plist has to end with a newline.
    return "#!/bin/sh\ncase \"$1\" in\n"
           "outdated) if [ -e '"
        + marker
        + "' ]; then echo '{\"casks\":[],\"formulae\":[]}'; else echo "
          "'{\"casks\":[{\"name\":\"brewed\",\"current_version\":\"3.0\"}],\"formulae\":[]}'; fi ;;\n"
          "info) echo "
          "'{\"casks\":[{\"token\":\"brewed\",\"installed\":\"1.0\",\"artifacts\":[{\"app\":[\"Brewed.app\"]}]}]}' ;;\n"
          "upgrade) cat > '"
        + infoPlist + "' <<'PLIST'\n" + upgraded + "PLIST\ntouch '" + marker + "' ;;\n*) exit 2 ;;\nesac\n";
}

TEST(AppsUpdatesWiringTest, ThePageChecksUpdatesAndAdoptsWhatTheUpgradeLeft)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    HttpsTestServer server;
    ASSERT_TRUE(server.started());
    HttpsRoute feed;
    feed.body = appcastFeed("2.0", "200");
    server.route("/feed.xml", feed);
    HttpsRoute catalog; // lists nothing of ours
    catalog.body = "[]";
    server.route("/api/cask.json", catalog);

    AppsFixture fixture;
    // Bundles start at version 1.0, build 100, which is below both the cask's 3.0 and the feed's
    // 2.0, build 200.
    const auto bundle = [&](const std::string &name, PlistValue::Dictionary more = {}) {
        more.merge(PlistValue::Dictionary {{"CFBundleIdentifier", "com.example." + name},
            {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "100"}});
        fixture.makeBundle("Applications/" + name + ".app", more);
    };
    bundle("Brewed");
    // SUFeedURL is the Info.plist key under which Sparkle applications name their appcast; its
    // path is the one routed above. Brewed has no such key and gets its update from the script
    // alone.
    bundle("Feed", {{"SUFeedURL", "https://updates.test/feed.xml"}});
    const AppsConfiguration configuration = fixture.configuration();

    const LiveUpdateWorld world(server, fixture.home());
    // The script receives the path of the real fixture bundle, so an upgrade changes what the next
    // inventory reads.
    world.writeBrew(fakeBrew(fixture / "Applications/Brewed.app/Contents/Info.plist", world.prefix / "upgraded"));
    const AppsUpdateEnvironment environment = world.environment();
    const AppsUpdateScanner scanner {configuration, environment, LiveUpdateWorld::hosts()};
    AppsUpdateExecution execution {configuration, environment};
    // Captures world by reference. It is declared before the controller and therefore outlives it.
    execution.installSystem = [&world] { return AppsUpdateInstallSystem {world.loader, world.policy}; };

    AppOperationCoordinator operations;
    const HomeLayout layout = HomeLayout::forHome(fixture.home(), ::getuid());
    AppsControllerDependencies dependencies = AppsControllerDependencies::forConfiguration(
        configuration, layout, std::make_shared<PropertyListStore>(fixture.root() + "/preferences.plist"));
    dependencies.updateEnvironment = environment;
    dependencies.updateDependencies = AppsUpdatesDependencies::live(scanner, execution);
    AppsController apps(operations, std::move(dependencies));
    AppsUpdatesController &updates = apps.updates();
    // Waits for the whole controller rather than the updates alone, because the inventory it holds
    // is examined at the end too.
    const auto settle = [&] { EXPECT_TRUE(QTest::qWaitFor([&] { return !apps.isBusy(); }, 120'000)); };

    apps.refresh(false);
    settle();
    ASSERT_TRUE(apps.inventory()) << apps.errorMessage().value_or("");
    updates.loadIfNeeded(apps.inventory());
    settle();
    ASSERT_TRUE(updates.result()) << updates.errorMessage().value_or("");
    EXPECT_TRUE(updates.result()->issues.empty());
    std::vector<AppsUpdateEntry> chosen;
    // Copied, since entries() gives pointers while request() takes a list of values.
    for (const AppsUpdateEntry *entry : updates.entries())
        chosen.push_back(*entry);
    ASSERT_EQ(chosen.size(), 2U);
    EXPECT_EQ(chosen[0].application.displayName, "Brewed");
    EXPECT_EQ(chosen[0].availableVersion, "3.0");
    EXPECT_EQ(chosen[1].availableVersion, "2.0");

    updates.request(chosen, {});
    ASSERT_TRUE(updates.pendingReview()) << updates.errorMessage().value_or("");
    updates.confirm(*updates.pendingReview());
    settle();
    // Receipts are read by position, in the order of the chosen entries: Brewed first, then Feed.
    ASSERT_EQ(updates.receipts().size(), 2U);
    EXPECT_EQ(updates.receipts()[0].result,
        (AppsUpdateExecutionResult {AppsUpdateExecutionStatus::updated, "Updated to 3.0."}));
    // No code signature can be proved here, so the appcast's download is handed off; this
    // environment opens nothing.
    EXPECT_EQ(updates.receipts()[1].result,
        (AppsUpdateExecutionResult {
            AppsUpdateExecutionStatus::failed, "Could not open the app’s update destination."}));
    // A failed update is told in its receipt and doesn't become an error of the page.
    EXPECT_FALSE(updates.errorMessage());
    EXPECT_TRUE(updates.showingDetails());

    // The page shows the upgraded bundle; the re-check lists it up to date.
    ASSERT_TRUE(apps.inventory());
    const auto brewed = std::ranges::find_if(
        apps.inventory()->apps, [](const AppsApplication &app) { return app.displayName == "Brewed"; });
    ASSERT_NE(brewed, apps.inventory()->apps.end());
    // The new version stands only in the Info.plist written by the script, so seeing 3.0 proves
    // that the inventory was read again.
    EXPECT_EQ(brewed->version, "3.0");
    ASSERT_TRUE(updates.result());
    const auto entry = std::ranges::find_if(updates.result()->entries,
        [](const AppsUpdateEntry &entry) { return entry.application.displayName == "Brewed"; });
    ASSERT_NE(entry, updates.result()->entries.end());
    // The marker makes the script's outdated answer empty by now.
    EXPECT_EQ(entry->status, AppsUpdateCheckStatus::upToDate);
    // The coordinator must be free again, even though one of the two updates failed.
    EXPECT_FALSE(operations.active());
}

} // namespace
} // namespace quarnvel::test
