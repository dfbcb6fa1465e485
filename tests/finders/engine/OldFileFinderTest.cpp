/*
 * Runs OldFileFinder and DeviceBackupFinder over a made-up home and checks what they list, in
 * which order, and what they pass over. A test first lays out files, then takes a scan time from
 * changedPlus or the clock, builds a finder for that time and scans. Files are aged by moving the
 * finder's now forward, because a file's change time cannot be set back. The time is therefore
 * taken after the files exist, and from a late one where several must be old enough.
 */
#include "finders/engine/OldFileFinder.h"

#include "OldFilesFixture.h"
#include "finders/engine/DeviceBackupFinder.h"
#include "platform/HomeLayout.h"
#include "platform/UserFolders.h"
#include "support/DeepTree.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <thread>

namespace quarnvel {
namespace {

using test::day;
using test::paths;

constexpr std::int64_t gigabytes2 = 2'000'000'000;

struct FinderFixture : test::OldFilesFixture {
    // Gives a finder whose large files start at 500,000,000 bytes and, unless told otherwise, must
    // have been unused for 20 days. Its homeTrash, lastOpened and maximumFiles keep their
    // defaults; tests that need other values set them on the returned copy.
    OldFileFinder finder(Date now, double unusedFor = 20 * day) const
    {
        OldFileFinder configured;
        configured.home = home.path();
        configured.minimumLargeSize = 500'000'000;
        configured.unusedFor = unusedFor;
        configured.trashOwner = ::getuid();
        configured.now = now;
        configured.downloads = home / "Downloads";
        return configured;
    }

    // Scans with a stop token that can never be triggered. A scan without a value fails the test,
    // but an empty result is returned so that the caller does not read a missing one.
    static OldFileScanResult scan(const OldFileFinder &finder)
    {
        auto result = finder.scan([](std::int64_t) {}, {});
        EXPECT_TRUE(result);
        return result.value_or(OldFileScanResult {});
    }
};

TEST(OldFileFinder, SortsInstallersAndLargeFilesByTheirRules)
{
    FinderFixture fixture;
    const auto &home = fixture.home;
    // This file is also big enough to be large, yet it is expected among the installers only.
    fixture.sparseFile("Downloads/Big.dmg", gigabytes2);
    fixture.sparseFile("Downloads/tools/Tool.PKG", 5'000'000);
    // The installer size limit is inclusive: 1,000,000 bytes is listed and 999,999 is not.
    fixture.sparseFile("Downloads/exact.iso", 1'000'000);
    fixture.sparseFile("Downloads/short.iso", 999'999);
    fixture.sparseFile("Downloads/notes.txt", 2'000'000);
    // The same kind of file outside the download folder is no installer and is judged by size
    // alone.
    fixture.sparseFile("Documents/disk.dmg", gigabytes2);
    fixture.sparseFile("Documents/movie.mkv", 600'000'000);
    fixture.sparseFile("Documents/almost.bin", 499'999'999);
    fixture.sparseFile(".hidden/big.bin", gigabytes2);
    // This and the next two files are big and old enough, so only their folders can keep them out
    // of the result.
    fixture.sparseFile("Library/big.bin", gigabytes2);
    fixture.sparseFile("project/node_modules/big.bin", gigabytes2);
    fixture.sparseFile(".local/share/Trash/files/big.bin", gigabytes2);
    fixture.sparseFile("outside/big.bin", gigabytes2);
    home.makeSymlink(home / "Documents/disk.dmg", "Documents/link.dmg");
    ::link((home / "Documents/movie.mkv").c_str(), (home / "Documents/movie-link.mkv").c_str());

    // Making the hard link also renews the change time of the shared inode, so the link is the
    // last thing changed. Counting 30 days from it puts every file past both the installer and the
    // large-file age.
    const auto result = FinderFixture::scan(fixture.finder(fixture.changedPlus("Documents/movie-link.mkv", 30 * day)));

    EXPECT_EQ(paths(result.installers),
        (std::vector<std::string> {home / "Downloads/Big.dmg", home / "Downloads/tools/Tool.PKG",
            home / "Downloads/exact.iso"}));
    for (const OldFile &item : result.installers)
        EXPECT_EQ(item.kind, OldFile::Kind::installer);
    // Equal sizes keep the walk's order; hard links are both listed.
    EXPECT_EQ(paths(result.large),
        (std::vector<std::string> {home / ".hidden/big.bin", home / "Documents/disk.dmg", home / "outside/big.bin",
            home / "Documents/movie-link.mkv", home / "Documents/movie.mkv"}));
    EXPECT_EQ(result.large.front().kind, OldFile::Kind::large);
    EXPECT_EQ(result.large.front().file.size, gigabytes2);
    // Five files in Downloads, four in Documents with the hard link counted as its own file, one
    // in .hidden and one in outside make 11. The symbolic link adds nothing.
    EXPECT_EQ(result.filesChecked, 11); // every regular file outside the excluded folders
}

TEST(OldFileFinder, LinuxInstallersCountAsInstallers)
{
    struct Case {
        const char *file;
        bool installer;
    };
    const Case cases[] = {
        {"Downloads/tool_1.2_amd64.deb", true},
        {"Downloads/tool-1.2.x86_64.rpm", true},
        {"Downloads/Tool-1.2-x86_64.AppImage", true},
        {"Downloads/org.example.Tool.flatpakref", true},
        {"Downloads/driver-installer.run", true},
        {"Downloads/notes.running", false},
        {"Downloads/archive.tar.gz", false},
    };
    FinderFixture fixture;
    // At 5,000,000 bytes each file is above the installer minimum and far below the large one, so
    // the name alone decides. "notes.running" shows that ".run" has to be the whole extension.
    for (const Case &c : cases)
        fixture.sparseFile(c.file, 5'000'000);
    const auto result = FinderFixture::scan(fixture.finder(fixture.changedPlus("Downloads/notes.running", 30 * day)));
    const std::vector<std::string> installers = paths(result.installers);
    for (const Case &c : cases) {
        EXPECT_EQ(std::ranges::find(installers, fixture.home / c.file) != installers.end(), c.installer) << c.file;
    }
}

TEST(OldFileFinder, PassesOverTheTrashXdgDataHomeNames)
{
    FinderFixture fixture;
    fixture.sparseFile("data/Trash/files/big.bin", gigabytes2);
    fixture.sparseFile("Documents/big.bin", gigabytes2);
    OldFileFinder finder = fixture.finder(fixture.changedPlus("Documents/big.bin", 30 * day));
    // Both files have the same size and nearly the same age, so the one under data/Trash can be
    // missing only because of this setting.
    finder.homeTrash = fixture.home / "data/Trash";
    EXPECT_EQ(paths(FinderFixture::scan(finder).large), std::vector<std::string> {fixture.home / "Documents/big.bin"});
}

TEST(OldFileFinder, AgesAreJudgedAtTheirBoundaries)
{
    struct Case {
        const char *file;
        double age; // seconds since the file's last use when scanned
        bool installer;
        bool large;
    };
    // Installers have an age limit of 14 days that does not depend on unusedFor, which is 30 days
    // here: the 14-day-old app.dmg is listed all the same. Both limits are inclusive, and one
    // second less is too young.
    const Case cases[] = {
        {"Downloads/app.dmg", 14 * day, true, false},
        {"Downloads/app.dmg", 14 * day - 1, false, false}, // too young, and not judged as large either
        {"Downloads/app.dmg", 20 * day, true, false},
        {"Documents/video.mov", 30 * day, false, true},
        {"Documents/video.mov", 30 * day - 1, false, false},
        {"Documents/video.mov", -1 * day, false, false}, // used after now
    };
    for (const Case &c : cases) {
        // A new home for each case keeps files of earlier cases out of the counts.
        FinderFixture fixture;
        fixture.sparseFile(c.file, gigabytes2);
        const auto result = FinderFixture::scan(fixture.finder(fixture.changedPlus(c.file, c.age), 30 * day));
        EXPECT_EQ(result.installers.size(), c.installer ? 1u : 0u) << c.file << " " << c.age;
        EXPECT_EQ(result.large.size(), c.large ? 1u : 0u) << c.file << " " << c.age;
    }
}

TEST(OldFileFinder, AccessTimesCountOnlyWhereTheMountKeepsThem)
{
    FinderFixture fixture;
    fixture.sparseFile("Documents/video.mov", gigabytes2);
    const std::string file = fixture.home / "Documents/video.mov";
    // With the scan 200 days after the change and the last opening at day 100, a limit of 150 days
    // tells the two times apart. If the access time counts, the file was unused for 100 days and
    // is left out; if not, for about 200 days and is listed. The margin also absorbs the small
    // shift in change time caused by setting the access time.
    const Date scanned = fixture.changedPlus("Documents/video.mov", 200 * day);
    // Opened a hundred days after its last change; setting it changes the change time a little.
    const timespec times[2] = {{fixture.stat("Documents/video.mov").changedSeconds + 100 * 86'400, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const std::uint64_t mount = fixture.stat("Documents/video.mov").mountId;

    struct Case {
        std::string options;
        std::uint64_t mountId;
        bool listed;
    };
    // The second case puts noatime on a different mount id, so the option must not affect this
    // file. In the third it stands among other options on the file's own mount, and the access
    // time is ignored.
    const Case cases[] = {
        {"rw,relatime", mount, false},
        {"rw,noatime", mount + 1, false},
        {"rw,nosuid,noatime", mount, true},
    };
    for (const Case &c : cases) {
        fixture.home.writeFile("mountinfo",
            std::to_string(c.mountId) + " 1 8:1 / / " + c.options + " shared:1 - ext4 /dev/sda1 rw\n");
        OldFileFinder finder = fixture.finder(scanned, 150 * day);
        // The table has to be written before this call, so that the finder works from this case's
        // mount options.
        finder.lastOpened = accessTimeLastUsed(fixture.home / "mountinfo");
        EXPECT_EQ(FinderFixture::scan(finder).large.size(), c.listed ? 1u : 0u) << c.options;
    }
}

TEST(OldFileFinder, CountsEveryFileAndStopsAtTheCap)
{
    FinderFixture fixture;
    for (int i = 0; i < 10'001; ++i)
        fixture.home.writeFile("many/" + std::to_string(i), "");
    fixture.backup("device", {{"Device Name", "Phone"}});
    std::vector<std::int64_t> reported;
    OldFileFinder finder = fixture.finder(systemNow());
    auto result = finder.scan([&](std::int64_t count) { reported.push_back(count); }, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->filesChecked, 10'001); // the backup lies in Library, which is not walked
    // Progress comes after every 5,000 files, and the final count of 10,001 is not reported
    // separately.
    EXPECT_EQ(reported, (std::vector<std::int64_t> {5000, 10000}));

    // A cap of zero ends the file count at once, while the backup made above is still found.
    finder.maximumFiles = 0;
    result = finder.scan([](std::int64_t) {}, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->filesChecked, 0);
    EXPECT_EQ(result->devices.backups.size(), 1u) << "the device step still runs";

    // A stop requested before the scan starts gives no value at all, not an empty result.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(finder.scan([](std::int64_t) {}, stop.get_token()));
}

TEST(OldFileFinder, FindsLargeFilesDownADeepTreeWithFewDescriptors)
{
    FinderFixture fixture;
    constexpr std::size_t levels = 3'000;
    const std::time_t old = ::time(nullptr) - 365 * 86'400;
    // Every level gets a side folder with an empty file, and levels 1,000, 2,000 and 3,000 also
    // get a big one. Files are made relative to the open folder, because full paths at this depth
    // would pass the system's path length limit.
    const test::DeepTree deep(fixture.home.path(), levels, [&](int fd, std::size_t level) {
        test::DeepTree::folderWithFile(fd, "s", "f", "");
        if (level % 1'000 != 0)
            return;
        const UniqueFd file(::openat(fd, "big.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        // Extending the file gives it the size without writing two gigabytes of data.
        EXPECT_EQ(::ftruncate(file.get(), gigabytes2), 0);
        const timespec times[2] = {{old, 0}, {old, 0}};
        EXPECT_EQ(::futimens(file.get(), times), 0);
    });
    const test::LoweredOpenFileLimit limit(160);
    // Their change time is now: judged a month on.
    const auto result = FinderFixture::scan(fixture.finder(systemNow() + std::chrono::days(30)));
    // One small file on each of the 3,000 levels plus the three big ones.
    EXPECT_EQ(result.filesChecked, static_cast<std::int64_t>(levels + 3));
    std::vector<std::size_t> depths;
    for (const OldFile &item : result.large)
        depths.push_back(item.file.path.size() - fixture.home.path().size());
    // Each level adds two bytes to the path and "/big.bin" adds eight, so the file on level 1,000
    // lies 2 * 1,000 + 8 = 2,008 bytes below the home.
    EXPECT_EQ(depths, (std::vector<std::size_t> {2008, 4008, 6008}));
}

TEST(DeviceBackupFinder, OffersBackupsWithReadablePropertyLists)
{
    test::OldFilesFixture fixture;
    const auto &home = fixture.home;
    const std::string folder = home / test::backups;
    const PlistDate older {700'000'000};
    const PlistDate newer {760'000'000};
    // When both names are present, "Device Name" supplies the title; "Display Name" is used when
    // it is absent, as for the tablet.
    fixture.backup("phone", {{"Device Name", "Anna's iPhone"}, {"Display Name", "Other"}, {"Last Backup Date", newer}});
    fixture.backup("tablet", {{"Display Name", "iPad"}, {"Last Backup Date", older}});
    // A number is not usable as a name and there is no backup date, so this one gets the general
    // title and the date of its folder.
    fixture.backup("nameless", {{"Device Name", 7}});
    // From here on come entries that must not be listed: a plain file, a link to a real backup,
    // and folders whose Info.plist is absent, unreadable as a property list, or holds an array at
    // its root.
    home.writeFile(std::string(test::backups) + "/plain-file", "x");
    home.makeSymlink(folder + "/phone", std::string(test::backups) + "/link");
    home.makeFolder(std::string(test::backups) + "/no-info");
    home.writeFile(std::string(test::backups) + "/broken/Info.plist", "not a property list");
    home.writeFile(std::string(test::backups) + "/list/Info.plist",
        serializePropertyList(PlistValue(PlistValue::Array {"x"}), PropertyListFormat::xml));
    home.makeFolder(std::string(test::backups) + "/fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, so a finder that simply
    // opened this Info.plist would hang the test.
    ASSERT_EQ(::mkfifo((folder + "/fifo/Info.plist").c_str(), 0600), 0);
    // Dated by its folder, in whole seconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'500'000'000, 700'000'000}};
    // This must follow the writing of the folder's contents, since adding an entry would renew its
    // modification time. The fraction of 0.7 seconds is dropped, not rounded up, in the date
    // expected below.
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/nameless").c_str(), times, 0), 0);

    const std::string updates = home / "Library/iTunes/iPhone Software Updates";
    // Of these five entries only small.IPSW and big.ipsw count. The extension may be in any case,
    // but files in subfolders, links and other extensions are left out.
    home.writeFile("Library/iTunes/iPhone Software Updates/small.IPSW", "12");
    home.writeFile("Library/iTunes/iPad Software Updates/big.ipsw", "12345");
    home.writeFile("Library/iTunes/iPhone Software Updates/deeper/x.ipsw", "123456");
    home.makeSymlink(updates + "/small.IPSW", "Library/iTunes/iPhone Software Updates/link.ipsw");
    home.writeFile("Library/iTunes/iPhone Software Updates/notes.txt", "123456");

    const auto scan = DeviceBackupFinder(home.path()).scan({});
    ASSERT_TRUE(scan);
    EXPECT_FALSE(scan->needsAccess);
    // Backups come oldest first. Property list dates count from 2001, which is 978,307,200 in Unix
    // time, so the tablet's 700,000,000 becomes 1,678,307,200 and falls after the nameless
    // folder's 1,500,000,000 and before the phone.
    ASSERT_EQ(paths(scan->backups),
        (std::vector<std::string> {folder + "/nameless", folder + "/tablet", folder + "/phone"}));
    EXPECT_EQ(scan->backups[0].title, "iPhone or iPad");
    EXPECT_EQ(scan->backups[0].lastUsed, Date(std::chrono::seconds(1'500'000'000)));
    EXPECT_EQ(scan->backups[1].title, "iPad");
    EXPECT_EQ(scan->backups[2].title, "Anna's iPhone");
    EXPECT_EQ(scan->backups[2].lastUsed, dateFromSecondsSince2001(newer.secondsSince2001));
    EXPECT_EQ(scan->backups[2].kind, OldFile::Kind::deviceBackup);
    EXPECT_GT(scan->backups[2].file.size, 0) << "the space its contents take";
    EXPECT_EQ(paths(scan->updates),
        (std::vector<std::string> {home / "Library/iTunes/iPad Software Updates/big.ipsw", updates + "/small.IPSW"}));
    EXPECT_EQ(scan->updates[0].kind, OldFile::Kind::deviceUpdate);
    EXPECT_EQ(scan->updates[0].file.size, 5);
}

TEST(DeviceBackupFinder, AMissingOrRefusedBackupFolderStillListsUpdates)
{
    test::OldFilesFixture fixture;
    fixture.home.writeFile("Library/iTunes/iPod Software Updates/a.ipsw", "1");
    auto scan = DeviceBackupFinder(fixture.home.path()).scan({});
    ASSERT_TRUE(scan);
    // A backup folder that does not exist is no sign of missing permission, so needsAccess stays
    // false.
    EXPECT_FALSE(scan->needsAccess);
    EXPECT_EQ(scan->updates.size(), 1u);

    // The first half also holds for root; only the refused folder below needs an ordinary user.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may list a folder without permissions";
    fixture.backup("phone", {{"Device Name", "Phone"}});
    ASSERT_EQ(::chmod((fixture.home / test::backups).c_str(), 0), 0);
    // The mode is put back right after this scan and before the next ASSERT, which could leave the
    // test early with the folder still closed.
    scan = DeviceBackupFinder(fixture.home.path()).scan({});
    ::chmod((fixture.home / test::backups).c_str(), 0755);
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->needsAccess);
    EXPECT_TRUE(scan->backups.empty());
    EXPECT_EQ(scan->updates.size(), 1u);
}

TEST(DeviceBackupFinder, OwnsOnlyItemsDirectlyInTheirFolders)
{
    test::OldFilesFixture fixture;
    const std::string folder = fixture.home / test::backups;
    const std::string updates = fixture.home / "Library/iTunes/iPhone Software Updates";
    fixture.home.makeFolder(test::backups);
    fixture.home.makeFolder("Library/iTunes/iPhone Software Updates");
    const DeviceBackupFinder finder(fixture.home.path());
    struct Case {
        std::string path;
        OldFile::Kind kind;
        bool owned;
    };
    // None of these items exists on disk, so ownership follows from path and kind alone. The path
    // must lie directly in the folder that belongs to the kind: a fitting path with the kind
    // installer or large is refused.
    const Case cases[] = {
        {folder + "/phone", OldFile::Kind::deviceBackup, true},
        {folder + "/sub/phone", OldFile::Kind::deviceBackup, false},
        {updates + "/a.IPSW", OldFile::Kind::deviceUpdate, true},
        {updates + "/a.zip", OldFile::Kind::deviceUpdate, false},
        {fixture.home / "Downloads/a.ipsw", OldFile::Kind::deviceUpdate, false},
        {updates + "/a.ipsw", OldFile::Kind::installer, false},
        {folder + "/phone", OldFile::Kind::large, false},
    };
    for (const Case &c : cases) {
        OldFile item;
        item.file.path = c.path;
        item.kind = c.kind;
        EXPECT_EQ(finder.owns(item), c.owned) << c.path;
    }
}

// The sections' places under a home with and without the XDG folders moved: installers count
// in the desktop's download folder, named in the config folder's user-dirs.dirs; Linux keeps
// no device backups or updates of its own, so those stay as spelled, finding only what was put
// there.
TEST(OldFileFinder, EachSectionIsReadWhereThisHomeKeepsIt)
{
    test::TemporaryFolder folder;
    const std::string h = folder / "me";
    folder.writeFile("me/xdg/config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    // The user-dirs.dirs file written above lies in this config folder, so it takes effect only in
    // the run with moved homes. There $HOME/Fetched becomes the download folder; the plain run
    // falls back to Downloads.
    const XdgHomes moved {h + "/xdg/config", h + "/xdg/data", h + "/xdg/state", h + "/xdg/cache"};
    struct Row {
        std::string section;
        std::vector<std::string> plain; // no XDG variable set
        std::vector<std::string> moved; // every XDG variable set below "xdg"
    };
    const std::string backups = h + "/Library/Application Support/MobileSync/Backup";
    const std::vector<std::string> updates {h + "/Library/iTunes/iPhone Software Updates",
        h + "/Library/iTunes/iPad Software Updates", h + "/Library/iTunes/iPod Software Updates"};
    const Row rows[] = {
        {"download folder installers", {h + "/Downloads"}, {h + "/Fetched"}},
        {"device backups", {backups}, {backups}},
        {"update files", updates, updates},
    };
    for (const bool xdg : {false, true}) {
        const XdgHomes homes = xdg ? moved : XdgHomes {};
        const DeviceBackupFinder devices(h, homes);
        // The keys must match the section names in rows, because at() throws for a name it does
        // not find.
        const std::map<std::string, std::vector<std::string>> places {
            {"download folder installers", {downloadFolder(h, HomeLayout::forHome(h, 0, {}, homes).desktopConfig)}},
            {"device backups", {devices.backupFolder()}},
            {"update files", devices.updateFolders()},
        };
        for (const Row &row : rows)
            EXPECT_EQ(places.at(row.section), xdg ? row.moved : row.plain) << row.section << " " << xdg;
    }
}

} // namespace
} // namespace quarnvel
