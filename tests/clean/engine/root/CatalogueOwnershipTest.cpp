/*
 * Checks, as root, how discovery and scanning treat folders and files that belong to another user.
 * Each test first builds a home, then hands parts of it to a stranger with chown, and only then
 * runs the code under test. The catalogues must report an issue and offer no candidate, whereas a
 * full scan must still list the cache but not allow its removal.
 */
#include "clean/engine/CleanHomeFixture.h"
#include "clean/engine/CleanScanner.h"
#include "clean/engine/CleanSimulatorCatalog.h"
#include "clean/engine/CleanSupplementalCatalog.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

// chown takes a bare number, with or without an account behind it. It has to differ from the uid
// the tests run as, or nothing would count as foreign.
constexpr uid_t stranger = 54'321;

TEST(CatalogueOwnership, FoldersOfAnotherUserAreRefused)
{
    // Only a privileged process may give a file away, so without root the setup itself would fail.
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    test::TemporaryFolder home;
    home.makeFolder(".npm/_logs");
    home.makeFolder(".cache/pnpm");
    // Only ".npm" changes hands; "_logs" inside it stays with the test's user, so a check of the
    // last folder alone would miss this. For pnpm it is the reverse: ".cache" stays and the folder
    // in it goes.
    ASSERT_EQ(::chown((home / ".npm").c_str(), stranger, stranger), 0);
    ASSERT_EQ(::chown((home / ".cache/pnpm").c_str(), stranger, stranger), 0);

    CleanScanConfiguration configuration;
    configuration.home = home.path();
    CleanSupplementalEnvironment environment;
    environment.uid = ::getuid();
    // Fixed answers for installed and running applications keep the result independent of the
    // machine the test runs on.
    environment.now = [] { return std::chrono::system_clock::now(); };
    environment.applicationIsInstalled = [](const std::string &) { return false; };
    environment.activeBundleIDs = [] { return std::set<std::string> {}; };
    auto discovery = CleanSupplementalCatalog::discover(configuration, environment, {});
    ASSERT_TRUE(discovery);
    EXPECT_TRUE(discovery->candidates.empty());
    // ".npm" itself belongs to the stranger, so both npm sources are refused on the way.
    ASSERT_EQ(discovery->issues.size(), 3u);
    for (const CleanScanIssue &issue : discovery->issues)
        EXPECT_EQ(issue.message, "Supplemental source directory is not owned by the invoking user.");

    // A simulator device of another user, and a device.plist of another user.
    const std::string devices = "Library/Developer/CoreSimulator/Devices/";
    const std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key><string>P</string>"
                              "<key>state</key><integer>1</integer></dict></plist>";
    // Both devices get the same contents, so they differ only in what is handed over below.
    for (const char *uuid : {"11111111-1111-1111-1111-111111111111", "22222222-2222-2222-2222-222222222222"}) {
        home.writeFile(devices + uuid + "/device.plist", plist);
        home.makeFolder(devices + uuid + "/data/tmp");
    }
    ASSERT_EQ(::chown((home / (devices + "11111111-1111-1111-1111-111111111111")).c_str(), stranger, stranger), 0);
    // The second device's folder keeps its owner and passes the first check; only its device.plist
    // is foreign, which leads to the other message.
    ASSERT_EQ(
        ::chown((home / (devices + "22222222-2222-2222-2222-222222222222/device.plist")).c_str(), stranger, stranger),
        0);
    auto simulators = CleanSimulatorCatalog::discover(configuration, ::getuid(), 4096, 1'048'576);
    ASSERT_TRUE(simulators);
    EXPECT_TRUE(simulators->candidates.empty());
    // One issue for each device: the foreign folder of 1111 first, then the foreign device.plist
    // of 2222.
    ASSERT_EQ(simulators->issues.size(), 2u);
    EXPECT_EQ(simulators->issues[0].message, "Simulator device directory is not owned by the configured user.");
    EXPECT_EQ(simulators->issues[1].message,
        "Simulator device.plist must be an owned, regular, single-link file "
        "within the metadata size limit.");
}

// A cache written with sudo: the folder, or only some files in it, belong to another account.
TEST(CatalogueOwnership, CachesPartlyOrWhollyAnotherAccountsAreShownUnselected)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    test::CleanHomeFixture fixture;
    test::TemporaryFolder &home = fixture.home;
    home.writeFile(".cache/pip/http/wheel", "x");
    home.writeFile(".cache/yarn/own", "x");
    home.writeFile(".cache/yarn/sudo/written", "x");
    home.writeFile(".cache/thumbnails/normal/t.png", "x");
    // The pip folder is itself foreign. In yarn a single file two levels down is, while its
    // folders stay with the test's user, so only a look at the contents finds it. The thumbnails
    // are left alone for comparison.
    ASSERT_EQ(::chown((home / ".cache/pip").c_str(), stranger, stranger), 0);
    ASSERT_EQ(::chown((home / ".cache/pip/http").c_str(), stranger, stranger), 0);
    ASSERT_EQ(::chown((home / ".cache/yarn/sudo/written").c_str(), stranger, stranger), 0);
    fixture.configuration.roots = CleanScanConfiguration::defaultRoots(fixture.configuration.places());

    const CleanScanResult result = fixture.scan();
    struct Case {
        const char *relative;
        const char *reason; // nullptr: selectable, no reason
    };
    const Case cases[] = {
        {".cache/pip", "Belongs to another account, so it isn't selected."},
        {".cache/yarn", "Some files in it belong to another account, so it isn't selected."},
        {".cache/thumbnails", nullptr},
    };
    for (const Case &c : cases) {
        const CleanItem *found = test::CleanHomeFixture::item(result, home / c.relative);
        // A foreign cache must still be in the result: shown without being selectable, not
        // dropped.
        ASSERT_NE(found, nullptr) << c.relative;
        // The reason alone decides all three expectations. For yarn they are no removal, review
        // and exactly that one reason; for thumbnails, removal allowed, recommended and an empty
        // list.
        EXPECT_EQ(found->allowsRemoval, c.reason == nullptr) << c.relative;
        EXPECT_EQ(found->safety, c.reason ? CleanSafety::review : CleanSafety::recommended) << c.relative;
        EXPECT_EQ(found->reasons, c.reason ? std::vector<std::string> {c.reason} : std::vector<std::string> {})
            << c.relative;
    }
}

} // namespace
} // namespace quarnvel
