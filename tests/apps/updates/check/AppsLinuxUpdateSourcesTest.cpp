/*
 * Checks how updates are found for Linux applications that come from Flatpak, Debian packages or
 * AppImages. The first tests feed a raw Flatpak listing to the parser, hand-built lists to
 * AppsLinuxUpdateSources::entry and update-information strings to vendorPage. The last two run a
 * whole AppsUpdateScanner through LinuxScan, which writes a small package database into a fixture
 * folder, answers Flatpak commands from a map and records them. A test fills that map and, where
 * staleness matters, dates the package lists before it calls scan(). Entries come back in the
 * order of the applications handed in, and the assertions rely on that order.
 */
#include "apps/updates/check/AppsAppImageUpdate.h"
#include "apps/updates/check/AppsFlatpakUpdates.h"
#include "apps/updates/check/AppsLinuxUpdateSources.h"
#include "apps/updates/check/AppsUpdateScanner.h"

#include "apps/updates/check/AppsUpdateCheckFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

// parse() drops a bad line whole and keeps the good ones around it, so the complete list of
// updates is compared, in input order.
TEST(AppsFlatpakUpdatesTest, OnlyWellFormedApplicationLinesCount)
{
    struct Case {
        const char *name;
        const char *output;
        std::vector<AppsFlatpakUpdate> updates;
    };
    // Tabs split a line into application, version, branch, remote and an optional commit. The
    // version may be missing, as for io.example.Tool_2, but the branch may not. In the commit case
    // the two lines differ only in the last column: 0123456789abcdef is kept, while 01X3 takes its
    // whole line with it. The carriage return of a CRLF ending must be cut off, or the remote
    // would read as "flathub" plus a stray character.
    const Case cases[] = {
        {"two updates, one without a version",
            "org.gnome.Maps\t45.1\tstable\tflathub\nio.example.Tool_2\t\tbeta\tlocal-repo\n",
            {{"org.gnome.Maps", "45.1", "stable", "flathub"}, {"io.example.Tool_2", "", "beta", "local-repo"}}},
        {"a heading, CRLF and a missing final newline",
            "Application ID\tVersion\tBranch\tOrigin\r\norg.gnome.Maps\t45.1\tstable\tflathub\r\norg.b.C\t1\tstable\tf",
            {{"org.gnome.Maps", "45.1", "stable", "flathub"}, {"org.b.C", "1", "stable", "f"}}},
        {"a commit column, and one that is no commit id",
            "org.gnome.Maps\t\tstable\tflathub\t0123456789abcdef\norg.gnome.Maps\t\tstable\tflathub\t01X3\n",
            {{"org.gnome.Maps", "", "stable", "flathub", "0123456789abcdef"}}},
        {"too few or too many columns", "org.gnome.Maps\t45.1\tstable\norg.gnome.Maps\t45.1\tstable\tflathub\textra\n", {}},
        {"ids Flatpak refuses",
            "org.gnome\t1\tstable\tflathub\n1org.a.b\t1\tstable\tflathub\norg..b\t1\tstable\tflathub\n"
            "org.a.b/c\t1\tstable\tflathub\norg.a.b \t1\tstable\tflathub\n",
            {}},
        {"branch or remote that is no name",
            "org.a.b\t1\t\tflathub\norg.a.b\t1\tstable\t-remote\norg.a.b\t1\tsta ble\tflathub\n", {}},
        {"a version with a control character", "org.a.b\t1\x01\tstable\tflathub\n", {}},
        {"nothing", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsFlatpakUpdates::parse(c.output), c.updates) << c.name;
}

// A Flatpak row shows the versions Flatpak knows, else the branch and the commits' short ids:
// never an unknown version on either side while Flatpak lists the update.
TEST(AppsFlatpakUpdatesTest, ARowShowsTheVersionsOrTheRevisionsFlatpakKnows)
{
    struct Case {
        std::optional<std::string> installed; // the installed metainfo's newest release
        std::string listedVersion;
        std::string installedShown;
        std::string availableShown;
    };
    // Each side falls back on its own. In the second row the installed release is unknown, so that
    // side shows the branch and the installed commit, while the available side still shows 1.5.
    // The third row is the reverse.
    const Case cases[] = {
        {"1.4", "1.5", "1.4", "1.5"},
        {std::nullopt, "1.5", "stable (0123456789ab)", "1.5"},
        {"1.4", "", "1.4", "stable (fedcba987654)"},
        {std::nullopt, "", "stable (0123456789ab)", "stable (fedcba987654)"},
    };
    for (const Case &c : cases) {
        AppsApplication jotter;
        jotter.id = "/home/ann/.local/share/flatpak/exports/share/applications/io.github.jotter.Jotter.desktop";
        jotter.url = jotter.id;
        jotter.displayName = "Jotter";
        jotter.version = c.installed;
        AppsLinuxOrigin origin;
        origin.flatpakID = "io.github.jotter.Jotter";
        origin.flatpakBranch = "stable";
        origin.flatpakOrigin = "local-repo";
        // The installed commit and the listed one differ from their first digit, so a row that
        // mixed up the two sides would fail. Both are cut to twelve digits: 0123456789ab here,
        // fedcba987654 for the listed one.
        origin.flatpakCommit = "0123456789abcdef0123456789abcdef";
        jotter.origin = origin;
        AppsLinuxUpdateSources sources;
        // The user list alone is filled, because the origin above does not mark the application as
        // a system installation.
        sources.userFlatpaks = std::vector<AppsFlatpakUpdate> {
            {"io.github.jotter.Jotter", c.listedVersion, "stable", "local-repo", "fedcba9876543210fedc"}};
        const auto entry = sources.entry(jotter, {});
        // The entry is dereferenced below, so a failure has to end the test here instead of being
        // noted and passed over.
        ASSERT_TRUE(entry) << entry.error().message();
        EXPECT_EQ(entry->status, AppsUpdateCheckStatus::available);
        EXPECT_EQ(entry->installedVersion, c.installedShown);
        EXPECT_EQ(entry->availableVersion, c.availableShown);
    }
}

// Lists that could not be read fail the package's row with their reason: never "up to date".
TEST(AppsLinuxUpdateSourcesTest, UnreadableListsFailThePackagesRows)
{
    AppsLinuxOrigin origin;
    origin.package = "gimp";
    AppsApplication gimp;
    gimp.id = "/usr/share/applications/gimp.desktop";
    gimp.origin = origin;
    AppsDebianUpgrades upgrades;
    // This record has an installed version and no newer one, which alone would look like a package
    // that is up to date. The reason set on the next line has to win over it.
    upgrades.packages.emplace("gimp", AppsDebianUpgrade {"amd64", "2.10.34-1", std::nullopt});
    upgrades.listsUnreadable = "The package lists could not be read.";
    AppsLinuxUpdateSources sources;
    sources.debian = upgrades;
    const auto entry = sources.entry(gimp, {});
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().message(), "The package lists could not be read.");
}

TEST(AppsAppImageUpdateTest, OnlyPublicHTTPSVendorPagesAreOffered)
{
    struct Case {
        const char *information;
        std::optional<std::string> page;
    };
    // A release feed gives a page built from its owner and repository, while a plain zsync address
    // is cut down to the root of its host. The refused rows cover plain http, a local host name,
    // user information, a port, a file address, path characters in owner or repository, missing
    // fields and an unsupported scheme.
    const Case cases[] = {
        {"gh-releases-zsync|owner|repo|latest|App-*x86_64.AppImage.zsync", "https://code.test/owner/repo/releases"},
        {"gh-releases-zsync|my.org|tool_2|v1.0|*.zsync", "https://code.test/my.org/tool_2/releases"},
        {"zsync|https://downloads.example.org/files/App-latest.AppImage.zsync", "https://downloads.example.org/"},
        {"zsync|http://downloads.example.org/App.zsync", std::nullopt},
        {"zsync|https://localhost/App.zsync", std::nullopt},
        {"zsync|https://user:pw@downloads.example.org/App.zsync", std::nullopt},
        {"zsync|https://downloads.example.org:8443/App.zsync", std::nullopt},
        {"zsync|file:///tmp/App.zsync", std::nullopt},
        {"gh-releases-zsync|../x|repo|latest|*.zsync", std::nullopt},
        {"gh-releases-zsync|owner|re/po|latest|*.zsync", std::nullopt},
        {"gh-releases-zsync|owner|repo", std::nullopt},
        {"gh-releases-zsync||repo|latest|*.zsync", std::nullopt},
        {"pling-v1-zsync|1234|App-*.AppImage", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto page = AppsAppImageUpdate::vendorPage(c.information, "code.test");
        EXPECT_EQ(page ? std::optional(page->text()) : std::nullopt, c.page) << c.information;
    }
}

// An inventory of Linux applications over a fixture package database and a fake flatpak.
struct LinuxScan {
    // Members are initialised in the order they are declared. The fixture has to stay above the
    // scanner, whose initialiser calls fixture.configuration().
    AppsFixture fixture;
    AppsUpdateScanner scanner {fixture.configuration(), {}, testHosts()};
    FakeFetch fetch;
    std::vector<AppsUpdateCommand> commands;
    std::map<std::string, AppsUpdateResult<AppsUpdateCommandResult>> answers; // by installation flag

    // The run callback captures this, so a LinuxScan must stay where it was built: in a copy or a
    // moved object the callback would still reach into the old one.
    LinuxScan()
    {
        scanner.environment.now = [] { return clock; };
        scanner.environment.fetch = fetch.function();
        scanner.environment.brewPaths = {};
        scanner.environment.flatpakPath = fixture / "bin/flatpak";
        scanner.environment.packageRoot = fixture / "system";
        // Argument 3 is the installation flag, after remote-ls, --updates and --app. A command for
        // an installation without a prepared answer makes at() throw, so a query that a test does
        // not expect cannot pass unnoticed.
        scanner.environment.run = [this](const AppsUpdateCommand &command,
                                      std::stop_token) -> AppsUpdateResult<AppsUpdateCommandResult> {
            commands.push_back(command);
            return answers.at(command.arguments.at(3));
        };
        // The blank line ends gimp's record and starts the one for sl. Both are installed, and a
        // package named "absent" has no record here.
        fixture.writeFile("system/var/lib/dpkg/status",
            "Package: gimp\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.10.34-1\n\n"
            "Package: sl\nStatus: install ok installed\nArchitecture: amd64\nVersion: 5.02-1\n");
        // The suffix +deb12u1 makes this version of gimp newer than the installed 2.10.34-1. sl is
        // not listed at all, so there is nothing to upgrade it to.
        fixture.writeFile("system/var/lib/apt/lists/deb.test_dists_stable_main_binary-amd64_Packages",
            "Package: gimp\nVersion: 2.10.34-1+deb12u1\nArchitecture: amd64\n");
    }

    // Dates the package list so that a test controls its age against the fixed clock. Call it
    // before scan().
    void listsModified(Date modified) const
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count();
        // utimensat takes the access time first and the modification time second; both get the
        // same whole second.
        const timespec times[2] {{seconds, 0}, {seconds, 0}};
        const std::string list = fixture / "system/var/lib/apt/lists/deb.test_dists_stable_main_binary-amd64_Packages";
        // A failed ASSERT returns from this helper only, and the calling test carries on with its
        // next statement.
        ASSERT_EQ(::utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
    }

    [[nodiscard]] static AppsApplication application(const std::string &name, AppsLinuxOrigin origin)
    {
        AppsApplication application;
        application.id = "/apps/" + name + ".desktop";
        application.url = application.id;
        application.displayName = name;
        // Flatpak and AppImage rows show this 1.0 as installed. A package row shows the version
        // from the dpkg status file instead, and falls back to 1.0 when the package has no record
        // there.
        application.version = "1.0";
        application.metadataIsComplete = true;
        origin.desktopEntry = application.id;
        origin.desktopID = name;
        application.origin = std::move(origin);
        return application;
    }
    // Without a remote, an update from whichever remote is listed counts. With one, the listed
    // remote has to match it.
    [[nodiscard]] static AppsApplication flatpak(const std::string &id, bool system, std::optional<std::string> remote = {})
    {
        AppsLinuxOrigin origin;
        origin.flatpakID = id;
        origin.flatpakBranch = "stable";
        origin.flatpakOrigin = std::move(remote);
        origin.systemInstallation = system;
        return application(id, std::move(origin));
    }
    [[nodiscard]] static AppsApplication package(const std::string &name)
    {
        AppsLinuxOrigin origin;
        origin.package = name;
        origin.systemInstallation = true;
        return application(name, std::move(origin));
    }
    [[nodiscard]] static AppsApplication appImage(std::optional<std::string> information)
    {
        AppsLinuxOrigin origin;
        origin.updateInformation = std::move(information);
        // The optional was moved from above, but a moved-from std::optional still holds a value if
        // it held one before, so this test of it still tells the two kinds apart.
        return application(information ? "Tool" : "Plain", std::move(origin));
    }

    // Wraps the applications in an inventory and runs the scanner as the constructor set it up.
    [[nodiscard]] AppsUpdateResult<AppsUpdateScanResult> scan(std::vector<AppsApplication> apps)
    {
        AppsInventoryResult inventory;
        inventory.apps = std::move(apps);
        return scanner.scan(inventory, {});
    }
};

// A command that ended well: exit code 0, the given output, no error text and the three closing
// flags off.
AppsUpdateCommandResult listed(std::string output)
{
    return {0, std::move(output), "", false, false, false};
}

// The parts of an entry that the large scan test compares. Equality over all five lets one
// EXPECT_EQ check the whole list of rows.
struct Seen {
    AppsUpdateCheckStatus status;
    AppsUpdateChannel channel;
    std::optional<AppsUpdateSourceKind> kind;
    std::optional<std::string> installed;
    std::optional<std::string> available;

    bool operator==(const Seen &) const = default;
};

// An entry may have no source, so the pointer is tested before its kind is read.
Seen seen(const AppsUpdateEntry &entry)
{
    return {entry.status, entry.channel, entry.source ? std::optional(entry.source->kind) : std::nullopt,
        entry.installedVersion, entry.availableVersion};
}

TEST(AppsLinuxUpdateSourcesTest, EachApplicationIsCheckedByTheInstallerItCameFrom)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    LinuxScan scan;
    // Of the three user applications only Maps has a matching update. Other is installed from the
    // stable branch but listed for beta, and Remote came from flathub but is listed from another
    // remote.
    scan.answers.emplace("--user",
        listed("org.user.Maps\t46.0\tstable\tflathub\norg.user.Other\t2\tbeta\tflathub\norg.user.Remote\t3\tstable\tother\n"));
    scan.answers.emplace("--system", listed("org.system.Editor\t\tstable\tflathub\t89abcdef0123456789\n"));
    const auto result = scan.scan({LinuxScan::flatpak("org.user.Maps", false), LinuxScan::flatpak("org.user.Other", false),
        LinuxScan::flatpak("org.user.Remote", false, "flathub"), LinuxScan::flatpak("org.system.Editor", true),
        LinuxScan::package("gimp"), LinuxScan::package("sl"), LinuxScan::package("absent"),
        LinuxScan::appImage("gh-releases-zsync|owner|tool|latest|*.zsync"), LinuxScan::appImage(std::nullopt)});
    ASSERT_TRUE(result) << result.error().message();

    using S = AppsUpdateCheckStatus;
    using C = AppsUpdateChannel;
    using K = AppsUpdateSourceKind;
    // One row for each application, in the order passed to scan(). The package without a dpkg
    // record has no source and is unknown, not up to date. The AppImage stays unknown too: it has
    // a page to visit but no version to compare.
    const std::vector<Seen> expected {
        {S::available, C::flatpak, K::flatpak, "1.0", "46.0"},
        {S::upToDate, C::flatpak, K::flatpak, "1.0", std::nullopt}, // its branch has no update
        {S::upToDate, C::flatpak, K::flatpak, "1.0", std::nullopt}, // an update from another remote
        {S::available, C::flatpak, K::flatpak, "1.0", "stable (89abcdef0123)"}, // no version named
        {S::available, C::debianPackage, K::debianPackage, "2.10.34-1", "2.10.34-1+deb12u1"},
        {S::upToDate, C::debianPackage, K::debianPackage, "5.02-1", std::nullopt},
        {S::unknown, C::debianPackage, std::nullopt, "1.0", std::nullopt},
        {S::unknown, C::website, K::appImage, "1.0", std::nullopt},
        {S::unknown, C::unknown, std::nullopt, "1.0", std::nullopt},
    };
    std::vector<Seen> entries;
    for (const AppsUpdateEntry &entry : result->entries)
        entries.push_back(seen(entry));
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(result->entries[0].canUpdateInApp());
    EXPECT_TRUE(result->entries[4].canUpdateInApp());
    EXPECT_EQ(result->entries[4].primaryActionTitle(), "Update");
    // Entry 7 is the AppImage; owner and tool are the second and third fields of its update
    // information.
    EXPECT_EQ(result->entries[7].source->homepage->text(), "https://code.test/owner/tool/releases");
    EXPECT_EQ(result->entries[7].message, "Check the vendor’s download page for a newer version.");
    EXPECT_EQ(result->entries[8].message, "No supported update source was found.");

    // One query per installation, no catalogue and no bundle source for Linux applications.
    const std::string columns = "--columns=application,version,branch,origin,commit";
    // Three user applications share one --user query. The comparison is exact, so an extra
    // command, another order of the two or a changed argument fails the test.
    EXPECT_EQ(scan.commands,
        (std::vector<AppsUpdateCommand> {
            {scan.fixture / "bin/flatpak", {"remote-ls", "--updates", "--app", "--user", columns}, 120},
            {scan.fixture / "bin/flatpak", {"remote-ls", "--updates", "--app", "--system", columns}, 120}}));
    EXPECT_TRUE(scan.fetch.requests().empty());
    EXPECT_TRUE(result->issues.empty());
    EXPECT_TRUE(result->isComplete);
}

TEST(AppsLinuxUpdateSourcesTest, AFailedSourceFailsOnlyItsOwnApplicationsAndStaleListsAreSaid)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    LinuxScan scan;
    // Exit code 1 with no output has to be read as a failure; taken as an empty list it would
    // report Maps as up to date.
    scan.answers.emplace("--user", AppsUpdateCommandResult {1, "", "error: No remote refs found", false, false, false});
    // The clock is fixed, so the age is exact: 25 hours counts as stale here and 23 hours further
    // down does not, which puts the limit between the two.
    scan.listsModified(clock - std::chrono::hours(25));
    const auto result = scan.scan({LinuxScan::flatpak("org.user.Maps", false), LinuxScan::package("gimp")});
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->entries.size(), 2U);
    EXPECT_EQ(result->entries[0].status, AppsUpdateCheckStatus::failed);
    EXPECT_EQ(result->entries[0].channel, AppsUpdateChannel::flatpak);
    EXPECT_EQ(result->entries[0].message, "Flatpak could not finish checking updates.");
    EXPECT_EQ(result->entries[1].status, AppsUpdateCheckStatus::available);
    // The failure is told twice, in the row of the application and once for the whole scan.
    ASSERT_EQ(result->issues.size(), 1U);
    EXPECT_EQ(result->issues[0].message, "Flatpak could not finish checking updates.");
    EXPECT_FALSE(result->isComplete);
    // Old lists are flagged on the result as a whole, and the gimp row above still offers its
    // update.
    EXPECT_TRUE(result->packageListsAreStale);

    // No Flatpak answers are prepared for this scan. It passes because a scan without Flatpak
    // applications runs no Flatpak command.
    LinuxScan fresh;
    fresh.listsModified(clock - std::chrono::hours(23));
    const auto current = fresh.scan({LinuxScan::package("gimp")});
    ASSERT_TRUE(current);
    EXPECT_FALSE(current->packageListsAreStale);
}

} // namespace
} // namespace quarnvel::test
