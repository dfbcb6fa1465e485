/*
 * Takes the old files controller through scan, selection and removal on real files in a temporary
 * home. Tests named for the production wiring keep the production hooks, apart from the clock, the
 * mount table or a scan with a fixed answer; the others replace the scan, plan or trash hook to
 * force one outcome. Scans and removals finish while the Qt event loop runs, so each step is
 * followed by a wait before its outcome is read. A removal is then judged in several places that
 * have to agree: the page's texts, result and selection, the files on disk, the activity log and
 * the recovery journal.
 */
#include "finders/controller/OldFilesController.h"

#include "finders/engine/OldFilesFixture.h"
#include "foundation/ActivityLog.h"
#include "foundation/CountedPutBack.h"
#include "foundation/Plural.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"
#include "support/FileChecks.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryFolder.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

namespace quarnvel {
namespace {

using OldFilesPhase = OldFilesController::Phase;
using TrashResult = std::expected<std::optional<std::string>, std::string>;

// Runs the event loop for up to 20 seconds until the controller is neither scanning nor removing.
// A timeout is a non-fatal failure and the caller carries on, so tests that go on to dereference
// the result assert the phase first.
void waitWhileBusy(const OldFilesController &controller)
{
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return controller.phase() != OldFilesPhase::scanning && controller.phase() != OldFilesPhase::removing; },
        20000));
}

// The order of the members matters: the layout is built from the base's temporary home, and the
// dependencies from the layout. A test that changes the layout afterwards has to build the
// dependencies again.
struct OldFilesControllerFixture : test::OldFilesFixture {
    HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    AppOperationCoordinator operations;
    OldFilesDependencies dependencies = OldFilesDependencies::production(layout);

    // Names a file these tests do not create, so the mounts of the machine running them stay out
    // of the scan.
    OldFilesControllerFixture() { dependencies.mountTable = home / "no-mountinfo"; }

    // Writes the file first and then copies its size, times, device, inode and mount from a real
    // stat, so the item describes what is on disk. For "Downloads/a.dmg" the content is "contents
    // of Downloads/a.dmg", 12 + 15 = 27 bytes.
    [[nodiscard]] OldFile item(const std::string &relative, OldFile::Kind kind,
        std::optional<std::string> title = std::nullopt) const
    {
        home.writeFile(relative, "contents of " + relative);
        const RawStat info = stat(relative);
        OldFile found;
        found.file = {home / relative, static_cast<std::int64_t>(info.size),
            dateOf(info.modifiedSeconds, info.modifiedNanoseconds), std::nullopt,
            static_cast<std::int64_t>(info.device), info.inode, info.mountId};
        found.kind = kind;
        found.title = std::move(title);
        return found;
    }

    // A controller whose scan answers with result and records the finder it was given.
    std::unique_ptr<OldFilesController> scanned(OldFileScanResult result, OldFileFinder *seen = nullptr)
    {
        // The result is held by value, so a rescan answers with the same one. The finder is
        // written through a plain pointer at every scan, so its target has to outlive the
        // controller's last scan, and tests read it after waiting.
        dependencies.scan = [result, seen](const OldFileFinder &finder, const std::function<void(std::int64_t)> &,
                                std::stop_token) {
            if (seen)
                *seen = finder;
            return std::optional(result);
        };
        // The scan hook has to be set before this line, since the controller is built from the
        // dependencies as they stand here.
        auto controller = std::make_unique<OldFilesController>(operations, dependencies);
        controller->scan();
        waitWhileBusy(*controller);
        EXPECT_EQ(controller->phase(), OldFilesPhase::done);
        return controller;
    }
};

// The download folder is the one the desktop names in $XDG_CONFIG_HOME/user-dirs.dirs.
TEST(OldFilesController, ThroughProductionWiringTheDownloadFolderComesFromTheDesktopsConfigFolder)
{
    test::TemporaryFolder folder;
    folder.makeFolder("home", 0700);
    folder.makeFolder("config");
    folder.writeFile("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    // Only the config folder is overridden. $HOME in user-dirs.dirs has to resolve to the home
    // given here, so the expected folder is home/Fetched in the temporary folder and not one in
    // the home of whoever runs the test.
    const HomeLayout layout = HomeLayout::forHome(folder / "home", ::getuid(), {}, {folder / "config", {}, {}, {}});
    EXPECT_EQ(OldFilesDependencies::production(layout).downloads, folder / "home/Fetched");
}

TEST(OldFilesController, ThroughProductionWiringMovesOldFilesAndRecoverPutsThemBack)
{
    OldFilesControllerFixture fixture;
    const auto &home = fixture.home;
    fixture.sparseFile("Downloads/app.dmg", 2'000'000);
    fixture.sparseFile("Documents/video.mov", 600'000'000);
    fixture.sparseFile("Documents/recent.mov", 600'000'000);
    fixture.backup("phone", {{"Device Name", "Phone"}});
    // Four hundred days on; the recent file was opened a day ago.
    const Date now = fixture.changedPlus("Documents/video.mov", 400 * test::day);
    // Access time 399 days after the change, one day before the clock's now; UTIME_OMIT leaves the
    // modification time alone. Recent use by itself must keep this file out, as its size equals
    // that of video.mov, which is offered.
    const timespec opened[2] = {{fixture.stat("Documents/recent.mov").changedSeconds + 399 * 86'400, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (home / "Documents/recent.mov").c_str(), opened, 0), 0);
    fixture.dependencies.clock = [now] { return now; };

    OldFilesController controller(fixture.operations, fixture.dependencies);
    EXPECT_EQ(controller.minimumSize(), OldFilesController::MinimumSize::fiveHundredMB);
    EXPECT_EQ(controller.unused(), OldFilesController::Unused::oneYear);
    controller.scan();
    EXPECT_EQ(controller.phase(), OldFilesPhase::scanning);
    waitWhileBusy(controller);
    ASSERT_EQ(controller.phase(), OldFilesPhase::done);
    const OldFileScanResult result = *controller.result();
    EXPECT_EQ(test::paths(result.installers), std::vector<std::string> {home / "Downloads/app.dmg"});
    EXPECT_EQ(test::paths(result.large), std::vector<std::string> {home / "Documents/video.mov"});
    ASSERT_EQ(result.devices.backups.size(), 1u);
    EXPECT_EQ(result.scannedAt, now);

    controller.selectAll(result.installers);
    // Selecting the same list twice must leave it selected; if selectAll toggled, the second call
    // would clear it.
    controller.selectAll(result.installers);
    controller.toggle(result.large[0]);
    controller.toggle(result.devices.backups[0]);
    // The selection comes back in the order of the page, backups, installers, then large files,
    // although it was made as installer, large file, backup.
    EXPECT_EQ(test::paths(controller.selectedFiles()),
        (std::vector<std::string> {result.devices.backups[0].file.path, home / "Downloads/app.dmg",
            home / "Documents/video.mov"}));
    controller.setConfirming(true);
    controller.confirmRemoval();
    EXPECT_FALSE(controller.confirming());
    EXPECT_EQ(controller.phase(), OldFilesPhase::removing);
    waitWhileBusy(controller);

    // The streamed text is evaluated only if the check fails, so the empty optional is not
    // dereferenced when all goes well.
    EXPECT_FALSE(controller.errorMessage()) << *controller.errorMessage();
    ASSERT_TRUE(controller.message());
    EXPECT_TRUE(controller.message()->starts_with("3 files moved to the Trash (")) << *controller.message();
    EXPECT_TRUE(controller.message()->ends_with("). Recover files puts them back. Empty the Trash to free the space."));
    // Moved items leave the shown result without another scan.
    EXPECT_TRUE(controller.result()->installers.empty());
    EXPECT_TRUE(controller.result()->large.empty());
    EXPECT_TRUE(controller.result()->devices.backups.empty());
    EXPECT_TRUE(controller.selected().empty());
    EXPECT_FALSE(fixture.exists("Documents/video.mov"));

    const auto activity = ActivityLog::all(SupportFolder::activityLog(fixture.layout));
    // One removal makes one activity record that counts its three items, whereas the journal below
    // holds an entry for each item, so that each can be put back by itself.
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].feature, "Old Files");
    EXPECT_EQ(activity[0].items, 3);
    const auto entries = RecoveryJournal::current(SupportFolder::recoveryJournal(fixture.layout), fixture.trash);
    ASSERT_EQ(entries.size(), 3u);
    for (const RecoveryEntry &entry : entries) {
        EXPECT_EQ(entry.feature, "Old Files");
        ASSERT_TRUE(RecoveryJournal::putBack(entry, SupportFolder::recoveryJournal(fixture.layout), fixture.location));
    }
    EXPECT_TRUE(fixture.exists("Documents/video.mov"));
    // The backup was moved as a whole folder, so reading a file deep inside it shows that its
    // contents came back too.
    EXPECT_EQ(home.readFile(std::string(test::backups) + "/phone/00/0001"), "backup data");
}

// The disk that holds the history fills during a removal (a file size limit stands in for it):
// the page still says what moved and Recover lists it, and the next reading of Recover counts
// the removal in Activity, so Put Back All takes off only what it added.
TEST(OldFilesController, ThroughProductionWiringARemovalWhoseHistoryCannotBeWrittenIsStillCounted)
{
    OldFilesControllerFixture fixture;
    // The two sizes add up to the 5'000'000 bytes expected in the history further down.
    fixture.sparseFile("Downloads/app.dmg", 2'000'000);
    fixture.sparseFile("Downloads/tool.pkg", 3'000'000);
    const Date now = fixture.changedPlus("Downloads/app.dmg", 400 * test::day);
    fixture.dependencies.clock = [now] { return now; };
    const std::string activity = SupportFolder::activityLog(fixture.layout);
    // Sixty records of 100 bytes each also set the total of 6'000 that must be left at the end.
    for (int i = 0; i < 60; ++i) // a history longer than the limit below
        ActivityLog::append("Clean", 1, 100, false, now, activity);

    OldFilesController controller(fixture.operations, fixture.dependencies);
    controller.scan();
    waitWhileBusy(controller);
    ASSERT_EQ(controller.phase(), OldFilesPhase::done);
    ASSERT_EQ(controller.result()->installers.size(), 2u);
    controller.selectAll(controller.result()->installers);
    {
        // The limit covers the whole removal, so the wait belongs inside this block. It is lifted
        // at the closing brace, because the later reading of the journal must be able to write the
        // history.
        const test::FileSizeLimit full(4096);
        controller.setConfirming(true);
        controller.confirmRemoval();
        waitWhileBusy(controller);
    }
    ASSERT_TRUE(controller.message());
    EXPECT_TRUE(controller.message()->starts_with("2 files moved to the Trash (")) << *controller.message();
    // Reads the log afresh at each call, so the same question can be asked before and after the
    // journal is read and again after the files are put back.
    const auto oldFiles = [&](bool putBack) {
        std::vector<ActivityRecord> found;
        for (const ActivityRecord &record : ActivityLog::all(activity)) {
            if (record.feature == "Old Files" && record.putBack == putBack)
                found.push_back(record);
        }
        return found;
    };
    // Checked before the journal is read: had the record been written during the removal, the
    // count below would prove nothing about the later repair.
    ASSERT_TRUE(oldFiles(false).empty()) << "the history was written after all";

    const std::string journal = SupportFolder::recoveryJournal(fixture.layout);
    // This read is the only step between the empty history above and the one record below, so it
    // is what adds the missing record. Both moves belong to one removal and form one batch.
    const auto batches = RecoveryBatch::group(RecoveryJournal::read(journal, fixture.trash).entries);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(oldFiles(false).size(), 1u);
    EXPECT_EQ(oldFiles(false).front().items, 2);
    EXPECT_EQ(oldFiles(false).front().bytes, 5'000'000);

    EXPECT_EQ(putBackCounted(batches.front(), journal, fixture.location, activity, now).restored, 2);
    ASSERT_EQ(oldFiles(true).size(), 1u);
    EXPECT_EQ(oldFiles(true).front().items, 2);
    // The removal added 5'000'000 and putting back takes off the same amount, which leaves the 60
    // × 100 bytes of the earlier records.
    EXPECT_EQ(ActivityLog::totalBytes(ActivityLog::all(activity)), 6'000);
}

// Large files the application keeps in its own folders, where the layout puts them, are none
// of the user's old files; a neighbour whose name merely begins like one of them is.
TEST(OldFilesController, ThroughProductionWiringTheApplicationsOwnFoldersAreLeftOut)
{
    OldFilesControllerFixture fixture;
    // Only the cache folder is moved, to xdg/cache; the other three are left empty and fall back
    // to their usual places under the home.
    fixture.layout = HomeLayout::forHome(fixture.home.path(), ::getuid(), {}, {{}, {}, {}, fixture.home / "xdg/cache"});
    // The fixture's constructor built its dependencies for the old layout, so they are made anew,
    // and the mount table has to be set again because that setting went with them.
    fixture.dependencies = OldFilesDependencies::production(fixture.layout);
    fixture.dependencies.mountTable = fixture.home / "no-mountinfo";
    for (const char *ours : {"xdg/cache/Quarnvel/tmp/QuarnvelAdminStage/quarnvel", ".local/share/Quarnvel/big.bin",
             ".local/state/Quarnvel/big.bin", ".config/Quarnvel/big.bin"})
        fixture.sparseFile(ours, 600'000'000);
    // With the cache at xdg/cache, .cache/Quarnvel is no longer the application's own and is
    // offered. QuarnvelX shares only the first letters of the name, so a plain comparison of text
    // prefixes would wrongly leave it out.
    const std::vector<std::string> offered
        = {".cache/Quarnvel/big.bin", "Documents/big.bin", "xdg/cache/QuarnvelX/big.bin"};
    for (const std::string &file : offered)
        fixture.sparseFile(file, 600'000'000);
    const Date now = fixture.changedPlus("Documents/big.bin", 400 * test::day);
    fixture.dependencies.clock = [now] { return now; };

    OldFilesController controller(fixture.operations, fixture.dependencies);
    controller.scan();
    waitWhileBusy(controller);
    ASSERT_EQ(controller.phase(), OldFilesPhase::done);
    std::vector<std::string> expected;
    for (const std::string &file : offered)
        expected.push_back(fixture.home / file);
    std::vector<std::string> found = test::paths(controller.result()->large);
    // The order in which the scan meets the files is not under test, so both lists are sorted
    // before they are compared.
    std::ranges::sort(found);
    std::ranges::sort(expected);
    EXPECT_EQ(found, expected);
}

TEST(OldFilesController, ThresholdsRescanOnlyAShownResult)
{
    OldFilesControllerFixture fixture;
    OldFileFinder seen;
    // With no scan to call, this controller can only pass if changing a threshold on an idle page
    // starts nothing.
    fixture.dependencies.scan = nullptr;
    OldFilesController idle(fixture.operations, fixture.dependencies);
    idle.setUnused(OldFilesController::Unused::twoYears);
    EXPECT_EQ(idle.phase(), OldFilesPhase::idle);

    OldFileScanResult canned;
    canned.installers = {fixture.item("Downloads/a.dmg", OldFile::Kind::installer)};
    auto controller = fixture.scanned(canned, &seen);
    // The defaults reach the finder as 365 days and 500'000'000 bytes, so megabytes are decimal
    // here.
    EXPECT_EQ(seen.unusedFor, 365 * test::day);
    EXPECT_EQ(seen.minimumLargeSize, 500'000'000);
    EXPECT_EQ(seen.installerAge, 14 * test::day);
    EXPECT_EQ(seen.homeTrash, fixture.layout.trashFolder);
    // Gives the rescan a selection to clear, so the check for an empty one below means something.
    controller->selectAll(canned.installers);

    controller->setUnused(OldFilesController::Unused::oneYear);
    EXPECT_EQ(controller->phase(), OldFilesPhase::done) << "the same value starts nothing";
    // A different value on a finished page starts a scan at once and drops the result and the
    // selection, since both belong to the old threshold.
    controller->setUnused(OldFilesController::Unused::twoYears);
    EXPECT_EQ(controller->phase(), OldFilesPhase::scanning);
    EXPECT_FALSE(controller->result());
    EXPECT_TRUE(controller->selected().empty());
    // Set while the scan for two years is running: the controller takes the new value, but no
    // second scan starts. The finder therefore ends with 2 × 365 = 730 days and still 500'000'000
    // bytes.
    controller->setMinimumSize(OldFilesController::MinimumSize::oneGB);
    EXPECT_EQ(controller->minimumSize(), OldFilesController::MinimumSize::oneGB);
    waitWhileBusy(*controller);
    EXPECT_EQ(seen.unusedFor, 730 * test::day);
    EXPECT_EQ(seen.minimumLargeSize, 500'000'000) << "the running scan keeps its threshold";
}

TEST(OldFilesController, RemovalReportsWhatStayed)
{
    OldFilesControllerFixture fixture;
    OldFileScanResult canned;
    // Lies in b/, outside the backup folders. The trash hook below would report success for it, so
    // its refusal has to come from a check made ahead of the hook.
    canned.devices.backups = {fixture.item("b/phone", OldFile::Kind::deviceBackup, "Anna's iPhone")};
    canned.installers = {fixture.item("Downloads/a.dmg", OldFile::Kind::installer),
        fixture.item("Downloads/b.dmg", OldFile::Kind::installer)};
    fixture.dependencies.trash
        = [](const OldFile &item, const DuplicateRemoval::Announce &, const std::string &, std::stop_token)
        -> TrashResult {
        // An error keeps the item. An empty optional means it was moved but its place in the Trash
        // is unknown; nothing moves on disk in either case, as only the controller's bookkeeping
        // is tested.
        if (fileName(item.file.path) == "b.dmg")
            return std::unexpected("Permission denied");
        return std::nullopt;
    };
    auto controller = fixture.scanned(canned);
    controller->selectAll(canned.devices.backups);
    controller->selectAll(canned.installers);
    controller->confirmRemoval();
    waitWhileBusy(*controller);
    // The lines follow the order of the selection, backup first. An item with a title is named by
    // it, others by their file name, and a mover's error gets the "Couldn't move to Trash" lead
    // while a refusal does not.
    EXPECT_EQ(controller->errorMessage(),
        "2 files stayed where they were:\nAnna's iPhone: Kept: not in the iPhone backup folders.\n"
        "b.dmg: Couldn't move to Trash: Permission denied");
    ASSERT_TRUE(controller->message());
    EXPECT_TRUE(controller->message()->starts_with("1 file moved to the Trash ("));
    EXPECT_EQ(test::paths(controller->result()->installers), std::vector<std::string> {fixture.home / "Downloads/b.dmg"});
    // The two items that stayed remain selected, which lets the second removal below run without
    // selecting again.
    EXPECT_EQ(controller->selected().size(), 2u);
    EXPECT_TRUE(RecoveryJournal::current(SupportFolder::recoveryJournal(fixture.layout), fixture.trash).empty())
        << "a move whose place is unknown cannot be put back";

    // Nothing moves: no text, no record, nothing pruned.
    controller->setErrorMessage(std::nullopt);
    // Both remaining items fail again for the same reasons, so the result must come out equal to
    // this copy, and the single activity record is the one from the first removal.
    const OldFileScanResult before = *controller->result();
    controller->confirmRemoval();
    waitWhileBusy(*controller);
    EXPECT_FALSE(controller->message());
    EXPECT_EQ(*controller->result(), before);
    EXPECT_EQ(ActivityLog::all(SupportFolder::activityLog(fixture.layout)).size(), 1u);
}

// Through the real mover: a Trash the user can mend reads as what happened and what to do.
TEST(OldFilesController, ThroughProductionWiringABrokenTrashSaysWhatHappenedAndWhatToDo)
{
    namespace fs = std::filesystem;
    const std::string link = "Your Trash folder is a link or a file instead of a folder, so nothing was moved into "
                             "it. Put a folder in its place, then try again.";
    const std::string shared = "Other users can change your Trash folder, so nothing was moved into it. Make it "
                               "writable by you alone, then try again.";
    // Each case damages the Trash in its own way once the item exists and before the controller is
    // built. The first two share one sentence and the last two the other, because the remedy is
    // the same.
    const struct {
        const char *name;
        std::function<void(const test::TemporaryFolder &)> breakTrash;
        std::string sentence;
    } cases[] = {
        {"the Trash replaced by a link",
            [](const test::TemporaryFolder &home) {
                // The real folder lives on behind the link with its contents intact, so the link
                // itself is the only thing that can be refused.
                fs::rename(home / ".local/share/Trash", home / "elsewhere");
                fs::create_directory_symlink(home / "elsewhere", home / ".local/share/Trash");
            },
            link},
        {"its files folder replaced by a file",
            [](const test::TemporaryFolder &home) {
                // The Trash itself stays a proper folder here; a file in place of the inner folder
                // has to be noticed as well.
                fs::remove(home / ".local/share/Trash/files");
                home.writeFile(".local/share/Trash/files", "");
            },
            link},
        {"a Trash of mode 0777",
            [](const test::TemporaryFolder &home) {
                fs::permissions(home / ".local/share/Trash", fs::perms::all);
            },
            shared},
        {"its info folder of mode 0777",
            [](const test::TemporaryFolder &home) {
                fs::permissions(home / ".local/share/Trash/info", fs::perms::all);
            },
            shared},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, since the damage done by the one before is not undone.
        OldFilesControllerFixture fixture;
        OldFileScanResult canned;
        canned.installers = {fixture.item("Downloads/a.dmg", OldFile::Kind::installer)};
        c.breakTrash(fixture.home);
        auto controller = fixture.scanned(canned);
        controller->selectAll(canned.installers);
        controller->confirmRemoval();
        waitWhileBusy(*controller);
        // The sentence follows the file name directly, without the "Couldn't move to Trash" lead
        // that other errors get, and the file must still be in place.
        EXPECT_EQ(controller->errorMessage(), "1 file stayed where it was:\na.dmg: " + c.sentence);
        EXPECT_TRUE(fixture.exists("Downloads/a.dmg"));
    }
}

// The Trash is looked up at each removal: once a Trash that was a link is a folder again, the
// next move is recorded for Recover without a restart.
TEST(OldFilesController, ThroughProductionWiringATrashMendedAfterLaunchRecordsTheNextMove)
{
    namespace fs = std::filesystem;
    OldFilesControllerFixture fixture;
    fs::rename(fixture.home / ".local/share/Trash", fixture.home / "elsewhere");
    fs::create_directory_symlink(fixture.home / "elsewhere", fixture.home / ".local/share/Trash");
    // Built while the Trash is still a link, so a lookup made once at this point and kept would go
    // on seeing the broken Trash.
    fixture.dependencies = OldFilesDependencies::production(fixture.layout);
    fixture.dependencies.mountTable = fixture.home / "no-mountinfo";
    OldFileScanResult canned;
    canned.installers = {fixture.item("Downloads/a.dmg", OldFile::Kind::installer)};
    auto controller = fixture.scanned(canned);
    // Removes the link and not the folder it points to. It has to go first, since a folder cannot
    // be renamed onto a link. The mending falls between the scan and the removal, on a controller
    // that already exists.
    fs::remove(fixture.home / ".local/share/Trash");
    fs::rename(fixture.home / "elsewhere", fixture.home / ".local/share/Trash");

    controller->selectAll(canned.installers);
    controller->confirmRemoval();
    waitWhileBusy(*controller);
    EXPECT_FALSE(controller->errorMessage()) << *controller->errorMessage();
    EXPECT_FALSE(fixture.exists("Downloads/a.dmg"));
    const std::string journal = SupportFolder::recoveryJournal(fixture.layout);
    const auto entries = RecoveryJournal::current(journal, fixture.trash);
    // An entry in the journal, and not just a file gone from Downloads, is what lets Recover offer
    // the item; putting it back shows that the recorded place is the true one.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].original, fixture.home / "Downloads/a.dmg");
    ASSERT_TRUE(RecoveryJournal::putBack(entries[0], journal, fixture.location));
    EXPECT_TRUE(fixture.exists("Downloads/a.dmg"));
}

// A removal's moves start where its plan stopped: names of setup.dmg taken while it plans
// and freed before its moves are passed over, and each item takes its recorded path.
TEST(OldFilesController, EachMoveStartsAtThePathItsPlanRecorded)
{
    OldFilesControllerFixture fixture;
    OldFileScanResult canned;
    // Two files of the same name in different folders, so both compete for the same name in the
    // Trash.
    for (const std::string folder : {"a", "b"})
        canned.installers.push_back(fixture.item("Downloads/" + folder + "/setup.dmg", OldFile::Kind::installer));
    const std::string trash = fixture.home / ".local/share/Trash";
    // These two info files take the names setup.dmg and setup.dmg.2, so the plan has to begin at
    // setup.dmg.3.
    fixture.home.writeFile(".local/share/Trash/info/setup.dmg.trashinfo", "");
    fixture.home.writeFile(".local/share/Trash/info/setup.dmg.2.trashinfo", "");
    // The production plan is copied into the lambda before the assignment replaces it. Reached
    // through the reference instead, the hook would call itself without end.
    fixture.dependencies.plan = [&, plan = fixture.dependencies.plan](
                                    const std::vector<DuplicateFile> &files, std::stop_token stop) {
        auto planned = plan(files, std::move(stop));
        // Frees both taken names after the plan is made and before the first move. A mover that
        // searched again from the start would now pick setup.dmg, away from the path already
        // planned.
        for (const auto &entry : std::filesystem::directory_iterator(trash + "/info"))
            std::filesystem::remove(entry.path());
        return planned;
    };
    auto controller = fixture.scanned(canned);
    controller->selectAll(canned.installers);
    controller->confirmRemoval();
    waitWhileBusy(*controller);

    EXPECT_FALSE(controller->errorMessage());
    std::vector<std::string> recorded;
    for (const RecoveryEntry &entry :
        RecoveryJournal::current(SupportFolder::recoveryJournal(fixture.layout), fixture.dependencies.trashPrefix()))
        recorded.push_back(entry.trashed);
    std::ranges::sort(recorded);
    // The recorded paths keep the planned numbers 3 and 4, although the two lower names are free
    // by the time of the moves.
    EXPECT_EQ(recorded, (std::vector<std::string> {trash + "/files/setup.dmg.3", trash + "/files/setup.dmg.4"}));
    EXPECT_FALSE(test::exists(trash + "/files/setup.dmg"));
}

TEST(OldFilesController, StopDropsALateResultAndKeepsTheCount)
{
    OldFilesControllerFixture fixture;
    std::mutex mutex;
    std::condition_variable_any stopped;
    // A scan that reports 5000 files, waits to be stopped and then still returns a full result, as
    // a scan would that finished just as Stop was pressed.
    fixture.dependencies.scan = [&](const OldFileFinder &, const std::function<void(std::int64_t)> &progress,
                                    std::stop_token stop) {
        progress(5000);
        std::unique_lock lock(mutex);
        // The predicate is false throughout, so only a stop request ends this wait; the stop token
        // wakes it without a notify.
        stopped.wait(lock, stop, [] { return false; });
        return std::optional(OldFileScanResult {});
    };
    OldFilesController controller(fixture.operations, fixture.dependencies);
    controller.scan();
    // Seeing the count proves the scan is under way before the calls below are made.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.filesSeen() == 5000; }, 20000));
    // Neither a removal nor a second scan may start while one is running, so a single cancel is
    // enough to bring the page back to idle.
    controller.confirmRemoval();
    controller.scan();
    controller.cancelTask();
    waitWhileBusy(controller);
    // Idle and not done: the result returned after the stop is thrown away, while the count of
    // files already seen stays.
    EXPECT_EQ(controller.phase(), OldFilesPhase::idle);
    EXPECT_FALSE(controller.result());
    EXPECT_EQ(controller.filesSeen(), 5000);
    EXPECT_FALSE(controller.hasTask());
}

// Stop reaches a running removal: its name search when it comes before the Trash name is
// claimed, and the items after the one in hand, which stay with their reason either way.
TEST(OldFilesController, StopDuringARemovalKeepsTheItemsNotYetMoved)
{
    struct Case {
        const char *name;
        bool beforeTheFirstMove; // else right after it
        std::vector<std::string> moved;
    };
    const Case cases[] = {
        {"before the first name is claimed", true, {}},
        {"after the first move", false, {"a.dmg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OldFilesControllerFixture fixture;
        OldFileScanResult canned;
        for (const char *name : {"a.dmg", "b.dmg", "c.dmg"})
            canned.installers.push_back(fixture.item(std::string("Downloads/") + name, OldFile::Kind::installer));
        // The hook needs the controller, which is built after it. The pointer is filled in once
        // the scan is over and before the removal starts, and the trash hook is not called earlier
        // than that.
        OldFilesController *running = nullptr;
        const OldFileRemoval::Mover mover = OldFileRemoval::trashMover(TrashLocation::production(fixture.layout), fixture.layout.home);
        fixture.dependencies.trash
            = [&](const OldFile &item, const DuplicateRemoval::Announce &announce, const std::string &planned,
                  std::stop_token stop) {
                  // The stop is requested before the real mover looks for a name, so even the item
                  // in hand stays and all three files are kept.
                  if (c.beforeTheFirstMove)
                      running->cancelTask();
                  auto moved = mover(item, announce, planned, stop);
                  // Here a.dmg has already been moved, so its move stands and is reported as such;
                  // b.dmg and c.dmg are kept by the stop.
                  running->cancelTask();
                  return moved;
              };
        auto controller = fixture.scanned(canned);
        running = controller.get();
        controller->selectAll(canned.installers);
        controller->confirmRemoval();
        waitWhileBusy(*controller);

        std::vector<std::string> moved;
        std::string kept = " stayed where they were:";
        // The expected text is put together from what is really on disk. After the first move it
        // reads "2 files stayed where they were:" followed by a line each for b.dmg and c.dmg; in
        // the other case it names all three.
        for (const char *name : {"a.dmg", "b.dmg", "c.dmg"}) {
            if (test::exists(fixture.home / (std::string("Downloads/") + name)))
                kept += std::string("\n") + name + ": Kept: the removal was stopped.";
            else
                moved.push_back(name);
        }
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(controller->errorMessage(), plural(static_cast<std::int64_t>(3 - moved.size()), "file") + kept);
        // An item that was planned but not moved must leave no entry, or Recover would offer a
        // file that never left its folder.
        EXPECT_EQ(RecoveryJournal::current(SupportFolder::recoveryJournal(fixture.layout), fixture.trash).size(),
            moved.size());
        EXPECT_FALSE(controller->hasTask());
    }
}

} // namespace
} // namespace quarnvel
