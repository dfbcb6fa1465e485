/*
 * Runs AppsAssociatedData::collect against a throwaway home and compares the folders and startup
 * entries it reports for each Linux application with fixed tables. linuxApp builds one inventory
 * entry, linuxInventory gathers the entries, and fillLinuxHome writes the files those entries may
 * or may not own; the first three tests combine them. The tests pick applications by their
 * position in the inventory, so its order is part of the expectations.
 * AppsAssociationRules::expectedType is checked next to the scan, since both must agree on which
 * places count. The last test writes no files and checks that function alone, with a production
 * configuration.
 */
#include "AppsFixture.h"
#include "apps/inventory/AppsAssociatedData.h"
#include "apps/inventory/AppsAssociationRules.h"
#include "foundation/Sha256.h"
#include "platform/HomeLayout.h"
#include "platform/PathText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// A Linux application as the inventory lists it: its desktop entry, its program and what
// installed it (a Debian package, a Flatpak, or neither for an AppImage).
AppsApplication linuxApp(const AppsFixture &fixture, const std::string &desktopID, const std::string &name,
    AppsSource source, const std::string &executable, std::optional<std::string> package,
    std::optional<std::string> flatpakID = {})
{
    AppsApplication app;
    app.url = fixture / ("usr/share/applications/" + desktopID + ".desktop");
    // The id comes from the path of the desktop entry, so org.gnome.Maps and maps stay two
    // applications although both lead to the folder name maps.
    app.id = path::standardized(app.url);
    app.displayName = name;
    app.bundleID = desktopID;
    app.source = source;
    AppsLinuxOrigin origin;
    origin.desktopEntry = app.url;
    origin.desktopID = desktopID;
    origin.executables = {executable};
    // Having a package is what marks a system installation here: zed and chromium have one, while
    // the Flatpak, the AppImages and Go pass an empty package and count as not system-wide.
    origin.systemInstallation = package.has_value();
    origin.package = std::move(package);
    origin.flatpakID = std::move(flatpakID);
    // Only an AppImage lists its executable as a file of its own. For the Flatpak the executable
    // is /usr/bin/flatpak, the common launcher, which doesn't belong to the application.
    if (source == AppsSource::appImage)
        origin.programFiles = {executable};
    app.origin = std::move(origin);
    return app;
}

// Tests use these entries by index: 0 is Zed, 1 the Flatpak Maps, 3 the Debian Maps Tool, and so
// on to 8. Add new ones at the end, or the tables below will check the wrong application.
AppsInventoryResult linuxInventory(const AppsFixture &fixture)
{
    AppsInventoryResult inventory;
    // With both flags true the inventory reports no gap of its own, so the incomplete result in
    // the unreadable folder test comes from the folder.
    inventory.isComplete = inventory.ownerInventoryIsComplete = true;
    const auto debian = AppsSource::debianPackage;
    inventory.apps = {
        linuxApp(fixture, "dev.zed.Zed", "Zed", debian, "/usr/bin/zed", "zed"),
        linuxApp(fixture, "org.gnome.Maps", "Maps", AppsSource::flatpak, "/usr/bin/flatpak", {}, "org.gnome.Maps"),
        linuxApp(fixture, "obsidian", "Obsidian", AppsSource::appImage,
            fixture.home() + "/Applications/Obsidian-1.5.AppImage", {}),
        linuxApp(fixture, "maps", "Maps Tool", debian, "/usr/bin/maps", "maps"),
        linuxApp(fixture, "pass", "Password Store", debian, "/usr/bin/pass", "pass"),
        linuxApp(fixture, "chromium", "Chromium", debian, "/usr/bin/chromium", "chromium"),
        linuxApp(fixture, "go", "Go", AppsSource::homeProgram, fixture.home() + "/opt/go/bin/go", {}),
        linuxApp(fixture, "org.gnome.font-viewer", "Fonts", debian, "/usr/bin/gnome-font-viewer", "gnome-font-viewer"),
        linuxApp(fixture, "appimagekit_5d1c-Tool", "Tool", AppsSource::appImage,
            fixture.home() + "/Applications/Tool-x86_64.AppImage", {}),
    };
    return inventory;
}

// Related data of a Debian package, a Flatpak and an AppImage, and what must not be taken
// for theirs: names that only begin alike, protected folders, startup files of others.
void fillLinuxHome(const AppsFixture &fixture)
{
    // writeFile takes paths relative to the fixture's root, so "home/.cache/zed" here is the same
    // place as fixture.home() + "/.cache/zed" in the tests.
    const std::string h = "home/";
    // Each folder exists only through the one file written into it. Some names tempt a loose
    // match: .cache/zeditor begins like zed, .cache/flatpak carries the name of the Flatpak
    // launcher, and .config/go equals the id of the Go entry. None of them may appear in a result.
    for (const char *folder : {".config/Zed", ".local/share/zed", ".cache/zed", ".local/state/zed",
             ".var/app/org.gnome.Maps/config", ".var/app/org.gnome.Maps/cache", ".config/maps", ".config/obsidian",
             ".local/share/pass", ".cache/pass", ".config/chromium/Default", ".config/zed-old", ".cache/zeditor",
             ".var/app/org.other.App", ".local/share/keyrings", ".local/share/applications",
             ".config/systemd/user/default.target.wants", ".config/go", ".local/share/fonts", ".cache/flatpak",
             ".config/Tool", ".cache/tool"})
        fixture.writeFile(h + folder + "/data", "payload", 0600);
    const std::string autostart = h + ".config/autostart/";
    // The entry must count as Zed's even though an option and the %U field code follow the program
    // in Exec.
    fixture.writeFile(autostart + "zed-login.desktop",
        "[Desktop Entry]\nType=Application\nName=Zed\nExec=/usr/bin/zed --foreground %U\n", 0600);
    // The path in Exec must stay the same as the executable of the obsidian entry in
    // linuxInventory; that is what ties this file to the application.
    fixture.writeFile(autostart + "obsidian.desktop",
        "[Desktop Entry]\nType=Application\nExec=" + fixture.home() + "/Applications/Obsidian-1.5.AppImage\n", 0600);
    // /usr/bin/zeditor starts with /usr/bin/zed, so comparing only the beginning of the path would
    // wrongly give this entry to Zed.
    fixture.writeFile(autostart + "other.desktop", "[Desktop Entry]\nExec=/usr/bin/zeditor\n", 0600);
    // The program here is sh, and zed is just text in its argument, so no application is expected
    // to own the entry.
    fixture.writeFile(autostart + "shell.desktop", "[Desktop Entry]\nExec=sh -c zed\n", 0600);
    // The leading "-" is systemd's prefix for ignoring a failed exit, not part of the path. The
    // program is the common launcher, so the owner shows only in the argument org.gnome.Maps. The
    // unit's file name would fit Maps Tool just as well, yet that application must not receive it.
    fixture.writeFile(h + ".config/systemd/user/maps-sync.service",
        "[Unit]\nDescription=Sync\n[Service]\nExecStart=-/usr/bin/flatpak run --command=sync org.gnome.Maps\n", 0600);
    // A timer has no command line of its own, so it isn't listed for Zed despite its name.
    fixture.writeFile(h + ".config/systemd/user/zed.timer", "[Timer]\nOnBootSec=1\n", 0600);
}

// Each application is scanned on its own and its full item list is compared, so a surplus item
// fails the test just as a missing one does. Every item found is then put to expectedType, and at
// the end one application is scanned again while it runs.
TEST(AppsLinuxRelatedDataTest, LinuxPlacesAreFoundByTheApplicationsNames)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    fillLinuxHome(fixture);
    const AppsConfiguration configuration = fixture.configuration();
    const AppsInventoryResult inventory = linuxInventory(fixture);

    using enum AppsAssociatedKind;
    const auto strong = AppsAssociationConfidence::strong;
    const auto review = AppsAssociationConfidence::review;
    // These sentences are compared word for word with the reasons on the items, so a change of
    // wording in the scan has to be made here too.
    const std::string byName = "Found by the app's name, not its identifier, so it isn't selected.";
    const std::string sharedName = "Another installed app has the same name, so it isn't selected.";
    const std::string browser = "May hold browsing data or sign-ins. Check before removing.";
    struct Item {
        std::string path; // below home
        AppsAssociatedKind kind;
        AppsAssociationConfidence confidence;
        std::string evidence;
        std::vector<std::string> reasons; // none: selectable
        // Empty for ordinary data. In the table a protection always comes with a reason: shared
        // with sharedName, personal with browser.
        std::optional<AppsDataProtection> protection;
    };
    struct Case {
        std::size_t app;
        // The order is compared too, and it goes by bytes: .config/Zed comes before
        // .config/autostart because capitals sort before small letters.
        std::vector<Item> items; // in id order
    };
    // The folder .config/maps shows how a clash works out: Maps reaches it by its display name and
    // Maps Tool by its identifier, so the evidence differs, but both get review, the sharedName
    // reason and the shared protection. Chromium shows that strong confidence alone doesn't make
    // an item selectable.
    const Case cases[] = {
        {0,
            {{".cache/zed", cache, strong, "Exact package name", {}, {}},
                {".config/Zed", appSupport, review, "Same name as the app", {byName}, {}},
                {".config/autostart/zed-login.desktop", startsAtLogin, strong, "Starts the app at login", {}, {}},
                {".local/share/zed", appSupport, strong, "Exact package name", {}, {}},
                {".local/state/zed", logs, strong, "Exact package name", {}, {}}}},
        {1,
            {{".config/maps", appSupport, review, "Same name as the app", {sharedName}, AppsDataProtection::shared},
                {".config/systemd/user/maps-sync.service", startsAtLogin, strong, "Starts the app at login", {}, {}},
                {".var/app/org.gnome.Maps", container, strong, "Exact application identifier", {}, {}}}},
        {2,
            {{".config/autostart/obsidian.desktop", startsAtLogin, strong, "Starts the app at login", {}, {}},
                {".config/obsidian", appSupport, strong, "Exact application identifier", {}, {}}}},
        {3,
            {{".config/maps", appSupport, review, "Exact application identifier", {sharedName},
                AppsDataProtection::shared}}},
        // ~/.local/share/pass is a password store.
        {4, {{".cache/pass", cache, strong, "Exact application identifier", {}, {}}}},
        {5,
            {{".config/chromium", appSupport, strong, "Exact application identifier", {browser},
                AppsDataProtection::personal}}},
        // Names too short or shared by the whole desktop ("fonts") stand for nothing.
        {6, {}},
        {7, {}},
        // Electron apps keep their folder under the name as written.
        {8,
            {{".cache/tool", cache, review, "Same name as the app", {byName}, {}},
                {".config/Tool", appSupport, review, "Same name as the app", {byName}, {}}}},
    };
    for (const Case &c : cases) {
        const AppsApplication &app = inventory.apps[c.app];
        const auto result = AppsAssociatedData::collect(app, inventory, configuration, {}, {});
        ASSERT_TRUE(result.has_value()) << app.displayName << ": " << result.error().message();
        EXPECT_TRUE(result->isComplete) << app.displayName;
        EXPECT_TRUE(result->coverageNotes.empty()) << app.displayName;
        // Cuts the home path and the slash after it, so "<home>/.cache/zed" becomes ".cache/zed".
        // This relies on every id lying below home; an id shorter than the home path would make
        // substr throw.
        std::vector<std::string> found;
        for (const AppsAssociatedItem &item : result->items)
            found.push_back(item.id.substr(fixture.home().size() + 1));
        std::vector<std::string> wanted;
        for (const Item &item : c.items)
            wanted.push_back(item.path);
        // This has to stop the test on a mismatch, because the loop below uses one index for both
        // lists and could read past the end of the shorter one.
        ASSERT_EQ(found, wanted) << app.displayName;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const AppsAssociatedItem &item = result->items[i];
            const Item &want = c.items[i];
            // One reason is enough to turn off both removal and preselection; without reasons both
            // must be on.
            const bool selectable = want.reasons.empty();
            EXPECT_EQ(item.kind, want.kind) << want.path;
            EXPECT_EQ(item.confidence, want.confidence) << want.path;
            EXPECT_EQ(item.evidence, want.evidence) << want.path;
            EXPECT_EQ(item.reasons, want.reasons) << want.path;
            EXPECT_EQ(item.protection, want.protection) << want.path;
            EXPECT_EQ(item.allowsRemoval, selectable) << want.path;
            EXPECT_EQ(item.defaultSelected, selectable) << want.path;
            EXPECT_EQ(item.ownerBundleID, *app.bundleID) << want.path;
            // Even for a shared folder only the application asked about is named: .config/maps
            // scanned for Maps carries the id of Maps and not that of Maps Tool.
            EXPECT_EQ(item.ownerAppIDs, std::set<std::string> {app.id}) << want.path;
            // Only startup entries, which are single files, carry a content hash; the folders have
            // none.
            EXPECT_EQ(item.contentSHA256.has_value(), want.kind == startsAtLogin) << want.path;
            // The removal accepts exactly the places the scan offers.
            EXPECT_EQ(AppsAssociationRules::expectedType(item.url, item.kind, item.ownerBundleID, configuration),
                want.kind == startsAtLogin ? S_IFREG : S_IFDIR)
                << want.path;
        }
    }

    // A running Flatpak keeps its data until it has quit.
    fixture.setRunning({{std::nullopt, "org.gnome.Maps", 42}});
    // The configuration was built before setRunning, so this check depends on it looking up
    // processes when collect runs, not when it was created.
    const auto running = AppsAssociatedData::collect(inventory.apps[1], inventory, configuration, {}, {});
    ASSERT_TRUE(running.has_value());
    for (const AppsAssociatedItem &item : running->items) {
        EXPECT_FALSE(item.allowsRemoval) << item.id;
        // The reason is searched for rather than compared as a full list, because .config/maps
        // also keeps its reason about the shared name.
        EXPECT_NE(std::ranges::find(item.reasons, "Quit the app before removing its files."), item.reasons.end());
    }
}

// collect must hold the application it is given against the inventory. Each of the three variants
// of Zed differs in one point from the listed entry, and all must fail with the same sentence
// instead of returning a shorter list.
TEST(AppsLinuxRelatedDataTest, OnlyTheReviewedLinuxApplicationIsScanned)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    fillLinuxHome(fixture);
    const AppsConfiguration configuration = fixture.configuration();
    const AppsInventoryResult inventory = linuxInventory(fixture);

    AppsApplication otherOrigin = inventory.apps[0];
    otherOrigin.origin->package = "zed-nightly";
    AppsApplication badID = inventory.apps[0];
    // Joined to a folder such as .config, this identifier would step out of it: .config/../zed is
    // zed directly in the home.
    badID.bundleID = "../zed";
    AppsApplication noID = inventory.apps[0];
    noID.bundleID.reset();
    for (const AppsApplication &app : {otherOrigin, badID, noID}) {
        const auto result = AppsAssociatedData::collect(app, inventory, configuration, {}, {});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().sentence,
            "Associated data needs an application from this reviewed inventory with a valid application identifier.");
    }

    // XDG folders outside the fixture would let a test reach a real home.
    AppsConfiguration escaped = configuration;
    // One folder outside is enough for a refusal; the other XDG folders keep the fixture's values.
    escaped.xdg.config = "/tmp";
    EXPECT_EQ(AppsFS::validateContext(escaped).error(),
        AppsError::refused("The fixture configuration escaped its namespace."));
}

// A folder that can't be read is no error for the whole scan: collect still returns the other
// items, names the folder in an issue and marks the result incomplete.
TEST(AppsLinuxRelatedDataTest, AnUnreadableStartupFolderKeepsTheResultIncomplete)
{
    // Root can read a folder of mode 0, so under root the failure this test depends on would not
    // occur.
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    fillLinuxHome(fixture);
    const std::string autostart = fixture.home() + "/.config/autostart";
    ASSERT_EQ(::chmod(autostart.c_str(), 0), 0);
    const AppsInventoryResult inventory = linuxInventory(fixture);
    const auto result = AppsAssociatedData::collect(inventory.apps[0], inventory, fixture.configuration(), {}, {});
    ::chmod(autostart.c_str(), 0700);
    // Checked only after the mode is back at 0700, since a failed ASSERT leaves the test at once
    // and the folder would stay closed.
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->issues, (std::vector<AppsIssue> {{autostart, "Couldn't read the startup entries here."}}));
    EXPECT_FALSE(result->isComplete);
    // The first test expects five items for Zed; without zed-login.desktop its cache, config, data
    // and state folders remain.
    EXPECT_EQ(result->items.size(), 4u); // everything but the autostart entry
}

// The production wiring looks where the account's XDG folders are, and nowhere the
// places do not offer.
TEST(AppsLinuxRelatedDataTest, ProductionWiringFollowsTheLayoutsXdgFolders)
{
    // All four XDG folders lie outside /fixture/home, so a rule that still used defaults such as
    // ~/.config would give a different answer. Flatpak data stays at .var/app below the home.
    const HomeLayout layout = HomeLayout::forHome("/fixture/home", ::getuid(), {},
        XdgHomes {"/fixture/conf", "/fixture/data", "/fixture/state", "/fixture/cache"});
    const AppsConfiguration configuration = AppsConfiguration::production(layout);

    using enum AppsAssociatedKind;
    struct Case {
        const char *path;
        AppsAssociatedKind kind;
        const char *bundleID;
        // Empty when the place must not be accepted for this kind and identifier.
        std::optional<std::uint32_t> type;
    };
    // Nothing here exists on disk, so the answer has to come from the path, the kind and the
    // identifier. The folder needn't equal the whole identifier: zed is accepted for dev.zed.Zed.
    // The path /fixture/conf/zed/../autostart begins like Zed's folder but leads to
    // /fixture/conf/autostart, so it must be refused.
    const Case cases[] = {
        {"/fixture/conf/zed", appSupport, "zed", S_IFDIR},
        {"/fixture/data/zed", appSupport, "dev.zed.Zed", S_IFDIR},
        {"/fixture/cache/zed", cache, "zed", S_IFDIR},
        {"/fixture/state/zed", logs, "zed", S_IFDIR},
        {"/fixture/home/.var/app/org.gnome.Maps", container, "org.gnome.Maps", S_IFDIR},
        {"/fixture/conf/autostart/zed-login.desktop", startsAtLogin, "zed", S_IFREG},
        {"/fixture/conf/systemd/user/zed.service", startsAtLogin, "zed", S_IFREG},
        // The defaults the layout moved away from, and places of the wrong kind.
        {"/fixture/home/.config/zed", appSupport, "zed", {}},
        {"/fixture/home/.cache/zed", cache, "zed", {}},
        {"/fixture/conf/zed", cache, "zed", {}},
        {"/fixture/home/.var/app/org.gnome.Maps", appSupport, "org.gnome.Maps", {}},
        {"/fixture/conf/systemd/user/zed.timer", startsAtLogin, "zed", {}},
        {"/fixture/conf/autostart/.zed.desktop", startsAtLogin, "zed", {}},
        // Protected, shared or generic places, and paths that are not what they spell.
        {"/fixture/data/pass", appSupport, "pass", {}},
        {"/fixture/data/keyrings", appSupport, "keyrings", {}},
        {"/fixture/data/Quarnvel", appSupport, "com.quarnvel.app", {}},
        {"/fixture/data/applications", appSupport, "zed", {}},
        {"/fixture/conf", appSupport, "zed", {}},
        {"/fixture/conf/zed/../autostart", appSupport, "zed", {}},
        {"/fixture/conf/zed", appSupport, "../zed", {}},
    };
    // A mismatch doesn't end the loop, and the message gives only the path. /fixture/conf/zed
    // occurs three times, so compare the expected type as well to find the row that failed.
    for (const Case &c : cases)
        EXPECT_EQ(AppsAssociationRules::expectedType(c.path, c.kind, c.bundleID, configuration), c.type) << c.path;
}

} // namespace
} // namespace quarnvel::test
