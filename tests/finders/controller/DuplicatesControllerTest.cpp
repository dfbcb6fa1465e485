/*
 * Takes the duplicates controller through scanning, selecting, confirming and removing, and
 * compares what it reports with the files on disk, the Recover journal and the activity log. Some
 * tests run the production dependencies over a temporary home; others start from
 * DuplicatesFixture, which replaces the scan and the Trash function, and put in further
 * replacements before the controller is made. Scans and removals go on after the call that starts
 * them has returned, so a test must pass through waitWhileBusy before it reads the outcome.
 */
#include "finders/controller/DuplicatesController.h"

#include "finders/engine/ListedFile.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "support/DeepTree.h"
#include "support/FileChecks.h"
#include "support/TemporaryFolder.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::listed;

using DuplicatesPhase = DuplicatesController::Phase;
using TrashResult = std::expected<std::optional<std::string>, std::string>;

// A decimal megabyte, so that one moved copy is reported as "1 MB" and two as "2 MB".
const std::string megabyte(1'000'000, 'm');

void waitWhileBusy(const DuplicatesController &controller)
{
    // Waiting this way keeps the event loop running, which a plain sleep would not. After 20
    // seconds the expectation fails, but the test goes on, so later checks may fail as a
    // consequence.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return controller.phase() != DuplicatesPhase::scanning && controller.phase() != DuplicatesPhase::removing;
        },
        20000));
}

// A controller over a temporary home whose scan returns a fixed result and whose Trash
// function the test chooses.
struct DuplicatesFixture {
    test::TemporaryFolder home;
    // Built from the home's path, so it must stay declared after home.
    HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    AppOperationCoordinator operations;
    DuplicatesDependencies dependencies;
    DuplicateScanResult canned;

    DuplicatesFixture()
    {
        dependencies = DuplicatesDependencies::production(layout);
        // Reads canned when a scan runs, so groups may be set at any time before that. It captures
        // this, so the fixture must not be copied or moved.
        dependencies.scan = [this](const DuplicateFinder &, const DuplicateProgress &, std::stop_token) {
            return std::optional(canned);
        };
        dependencies.trash
            = [](const DuplicateFile &file, const DuplicateRemoval::Announce &, const std::string &,
                  std::stop_token) -> TrashResult {
            // Moves nothing and names a place outside the home, as the Trash of another disk would
            // be. Tests that look at real moves or at the journal have to put in a real mover.
            return "/elsewhere/.Trash-1000/files/" + fileName(file.path);
        };
    }

    // Groups of the given sizes: "d/<group>/<n>.bin" in the home, 10 bytes each.
    void groups(std::vector<int> counts)
    {
        canned.groups.clear();
        for (std::size_t g = 0; g < counts.size(); ++g) {
            DuplicateGroup group {"digest" + std::to_string(g), 10, {}};
            for (int n = 0; n < counts[g]; ++n) {
                // The text is always 10 bytes, the size the group claims: "contents-" has nine
                // characters, and the remainder keeps the number to one digit for groups 10 and 11
                // as well.
                home.writeFile(relative(g, n), "contents-" + std::to_string(g % 10));
                group.files.push_back(listed(path(g, n)));
            }
            canned.groups.push_back(group);
        }
    }

    static std::string relative(std::size_t group, int n)
    {
        // Group 1, file 0 becomes "d/1/0.bin". File names repeat across groups, so a message that
        // names only "0.bin" doesn't tell which group is meant.
        return "d/" + std::to_string(group) + "/" + std::to_string(n) + ".bin";
    }
    [[nodiscard]] std::string path(std::size_t group, int n) const { return home / relative(group, n); }
    [[nodiscard]] std::set<std::string> paths(const std::vector<std::pair<std::size_t, int>> &files) const
    {
        std::set<std::string> set;
        for (const auto &[group, n] : files)
            set.insert(path(group, n));
        return set;
    }

    // Gives a controller whose scan has already finished. Groups and replaced dependencies have to
    // be set before this call, and the fixture must outlive the controller.
    std::unique_ptr<DuplicatesController> scanned()
    {
        auto controller = std::make_unique<DuplicatesController>(operations, dependencies);
        controller->scan();
        waitWhileBusy(*controller);
        return controller;
    }
};

// A copy whose path is longer than the system takes whole is moved, Recover lists it under its
// whole path and puts it back there.
TEST(DuplicatesController, ThroughProductionWiringACopyPastTheLongestPathIsMovedListedAndPutBack)
{
    test::TemporaryFolder home;
    const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    home.writeFile("Documents/copy", megabyte);
    home.makeFolder("deep");
    // With a PATH_MAX of 4096 this makes 2058 levels, or 4116 characters for the chain alone,
    // before the home's own path is added.
    constexpr std::size_t levels = PATH_MAX / 2 + 10; // "d/" a level
    // Called for every level but acts only on the last, where the second copy is placed one folder
    // further down.
    const test::DeepTree deep(home / "deep", levels, [](int fd, std::size_t level) {
        if (level == levels)
            test::DeepTree::folderWithFile(fd, "s", "copy", megabyte);
    });
    AppOperationCoordinator operations;
    DuplicatesController controller(operations, DuplicatesDependencies::production(layout));
    controller.scan();
    waitWhileBusy(controller);
    ASSERT_EQ(controller.groups().size(), 1u);
    ASSERT_EQ(controller.groups()[0].files.size(), 2u);
    const std::string deepest = controller.groups()[0].files[1].path();
    // Makes sure that the entry picked is the deep copy. With the short one in Documents the rest
    // would pass without testing long paths.
    ASSERT_GT(deepest.size(), std::size_t {PATH_MAX});

    controller.toggle(controller.groups()[0].files[1]);
    controller.requestRemoval();
    controller.confirmRemoval();
    waitWhileBusy(controller);
    ASSERT_TRUE(controller.message());
    EXPECT_EQ(*controller.message(),
        "1 copy moved to the Trash (1 MB). Recover files puts them back. Empty the Trash to free the space.");
    EXPECT_EQ(home.readFile(".local/share/Trash/files/copy"), megabyte);
    const auto entries = RecoveryJournal::current(
        SupportFolder::recoveryJournal(layout), RecoveryJournal::trash(TrashLocation::production(layout)));
    ASSERT_EQ(entries.size(), 1u);
    // The journal has to hold the whole path, since putting the file back depends on it.
    EXPECT_EQ(entries[0].original, deepest);

    const auto back
        = RecoveryJournal::putBack(entries[0], SupportFolder::recoveryJournal(layout), TrashLocation::production(layout));
    ASSERT_TRUE(back) << message(back.error());
    // Read through the chain again, because the file can't be opened by its full path.
    EXPECT_EQ(test::DeepTree::readFile(home / "deep", levels, "s/copy"), megabyte);
}

// The folder the scan started in, moved out of the home after the review and linked back in
// its place: the copy there stays where it is, and nothing is listed in Recover.
TEST(DuplicatesController, ThroughProductionWiringAScannedFolderLinkedOutOfTheHomeKeepsItsCopies)
{
    test::TemporaryFolder home;
    test::TemporaryFolder outside;
    const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    home.writeFile("Pictures/dups/a", megabyte);
    home.writeFile("Pictures/keep/a", megabyte);
    AppOperationCoordinator operations;
    DuplicatesDependencies dependencies = DuplicatesDependencies::production(layout);
    // Answers at once instead of opening a dialog, so the roots are already set when the scan
    // starts on the next lines.
    dependencies.chooseFolders
        = [&](DuplicatesDependencies::FolderChoice done) { done(std::vector<std::string> {home / "Pictures"}); };
    DuplicatesController controller(operations, dependencies);
    controller.chooseFolders();
    controller.scan();
    waitWhileBusy(controller);
    ASSERT_EQ(controller.groups().size(), 1u);
    controller.setSelected({home / "Pictures/dups/a"});

    // rename can't cross file systems and throws if it has to, so both temporary folders must be
    // on the same one.
    std::filesystem::rename(home / "Pictures", outside / "Pictures");
    // From here the reviewed path still leads to the same file, but through a link to a place
    // outside the home. A check of the path's text alone would not notice.
    home.makeSymlink(outside / "Pictures", "Pictures");
    controller.requestRemoval();
    controller.confirmRemoval();
    waitWhileBusy(controller);

    ASSERT_TRUE(controller.errorMessage());
    EXPECT_EQ(*controller.errorMessage(), "1 file stayed where it was:\na: Kept: outside the home folder.");
    // Both copies are read at their new place, to show that following the link didn't remove
    // either.
    EXPECT_EQ(outside.readFile("Pictures/dups/a"), megabyte);
    EXPECT_EQ(outside.readFile("Pictures/keep/a"), megabyte);
    EXPECT_FALSE(test::exists(home / ".local/share/Trash/files/a"));
    EXPECT_TRUE(RecoveryJournal::current(
        SupportFolder::recoveryJournal(layout), RecoveryJournal::trash(TrashLocation::production(layout)))
                    .empty());
}

// The application's own folders, where the layout puts them, and the Trash hold no copies to
// offer; a neighbour whose name merely begins like one of them is walked.
TEST(DuplicatesController, ThroughProductionWiringTheApplicationsOwnFoldersAreLeftOut)
{
    test::TemporaryFolder home;
    // Only the cache folder is given a place of its own; the empty entries leave the other folders
    // at their usual places under the home.
    const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid(), {}, {{}, {}, {}, home / "xdg/cache"});
    const char *ours[] = {"xdg/cache/Quarnvel/tmp/QuarnvelAdminStage/quarnvel", ".local/share/Quarnvel/copy",
        ".local/state/Quarnvel/copy", ".config/Quarnvel/copy", ".local/share/Trash/files/copy"};
    for (const char *copy : ours)
        home.writeFile(copy, megabyte);
    // Since the cache now lives under xdg/cache, the usual .cache/Quarnvel is an ordinary folder
    // here. QuarnvelX shares the beginning of a name only. The list is compared as it stands, so
    // it is written in the order in which the group gives its copies.
    const char *offered[] = {".cache/Quarnvel/copy", "Documents/copy", "xdg/cache/QuarnvelX/copy"};
    for (const char *copy : offered)
        home.writeFile(copy, megabyte);
    AppOperationCoordinator operations;
    DuplicatesController controller(operations, DuplicatesDependencies::production(layout));
    controller.scan();
    waitWhileBusy(controller);
    ASSERT_EQ(controller.phase(), DuplicatesPhase::done);
    ASSERT_EQ(controller.groups().size(), 1u);
    std::vector<std::string> paths;
    // The extra character removed is the slash after the home's path.
    for (const DuplicateCopy &copy : controller.groups()[0].files)
        paths.push_back(copy.path().substr(home.path().size() + 1));
    EXPECT_EQ(paths, std::vector<std::string>(std::begin(offered), std::end(offered)));
}

TEST(DuplicatesController, ThroughProductionWiringMovesExtraCopiesAndRecoverPutsThemBack)
{
    test::TemporaryFolder home;
    const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    home.writeFile("Documents/Report.pdf", megabyte);
    home.writeFile("Documents/Report copy.pdf", megabyte);
    home.writeFile("Downloads/Report.pdf", megabyte);
    // Two equal files of four bytes: they count among the five files checked but form no group,
    // being too small for the controller's starting settings.
    home.writeFile("Documents/small-a", "tiny");
    home.writeFile("Documents/small-b", "tiny");
    AppOperationCoordinator operations;
    DuplicatesController controller(operations, DuplicatesDependencies::production(layout));
    EXPECT_EQ(controller.rootsTitle(), "Home folder");

    controller.scan();
    // Read before any waiting, this shows that the phase changes within the call itself and not
    // when the first progress arrives.
    EXPECT_EQ(controller.phase(), DuplicatesPhase::scanning);
    waitWhileBusy(controller);
    ASSERT_EQ(controller.phase(), DuplicatesPhase::done);
    ASSERT_EQ(controller.groups().size(), 1u);
    EXPECT_EQ(controller.result()->filesChecked, 5);
    EXPECT_EQ(controller.groups()[0].suggestedKeep().path(), home / "Documents/Report.pdf");

    controller.selectExtraCopies();
    // Every copy but the suggested one, even though one of them lies in a different folder.
    EXPECT_EQ(controller.selected(),
        (std::set<std::string> {home / "Documents/Report copy.pdf", home / "Downloads/Report.pdf"}));
    controller.requestRemoval();
    EXPECT_TRUE(controller.confirming());
    controller.confirmRemoval();
    EXPECT_FALSE(controller.confirming());
    EXPECT_EQ(controller.phase(), DuplicatesPhase::removing);
    waitWhileBusy(controller);

    EXPECT_EQ(controller.phase(), DuplicatesPhase::done);
    // Two of the three copies are gone, and a single remaining file is no duplicate, so the group
    // disappears.
    EXPECT_TRUE(controller.groups().empty());
    EXPECT_TRUE(controller.selected().empty());
    EXPECT_FALSE(controller.errorMessage());
    ASSERT_TRUE(controller.message());
    EXPECT_EQ(*controller.message(),
        "2 copies moved to the Trash (2 MB). Recover files puts them back. Empty the Trash to free the space.");
    EXPECT_TRUE(test::exists(home / "Documents/Report.pdf"));
    EXPECT_FALSE(test::exists(home / "Downloads/Report.pdf"));

    const auto activity = ActivityLog::all(SupportFolder::activityLog(layout));
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].feature, "Duplicates");
    // One record stands for the whole removal and carries the count and the sum, 2 times 1,000,000
    // bytes.
    EXPECT_EQ(activity[0].items, 2);
    EXPECT_EQ(activity[0].bytes, 2'000'000);

    const TrashLocation trash = TrashLocation::production(layout);
    const auto entries
        = RecoveryJournal::current(SupportFolder::recoveryJournal(layout), RecoveryJournal::trash(trash));
    ASSERT_EQ(entries.size(), 2u);
    for (const RecoveryEntry &entry : entries) {
        EXPECT_EQ(entry.feature, "Duplicates");
        // Checked with ASSERT because the contents read after the loop depend on both files being
        // back.
        ASSERT_TRUE(RecoveryJournal::putBack(entry, SupportFolder::recoveryJournal(layout), trash));
    }
    EXPECT_EQ(home.readFile("Downloads/Report.pdf"), megabyte);
    EXPECT_EQ(home.readFile("Documents/Report copy.pdf"), megabyte);
}

TEST(DuplicatesController, ThroughProductionWiringACopyInTheDesktopsTrashKeepsNothing)
{
    // With XDG_DATA_HOME set the desktop's Trash is there: a copy in it is no survivor.
    test::TemporaryFolder home;
    // Moves the data folder to "data" in the home, and the Trash with it, away from its usual
    // place under .local/share.
    const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid(), {}, XdgHomes {{}, home / "data", {}, {}});
    home.writeFile("Documents/Report.pdf", megabyte);
    home.writeFile("Downloads/Report.pdf", megabyte);
    // The move takes the open parent folder and the name inside it, along with the full path, so
    // the folder is opened first.
    const auto documents = sys::openat(AT_FDCWD, home / "Documents", O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(documents);
    ASSERT_TRUE(
        moveToTrash(TrashLocation::production(layout), documents->get(), "Report.pdf", home / "Documents/Report.pdf"));
    ASSERT_TRUE(test::exists(home / "data/Trash/files/Report.pdf"));

    AppOperationCoordinator operations;
    DuplicatesController controller(operations, DuplicatesDependencies::production(layout));
    controller.scan();
    waitWhileBusy(controller);
    ASSERT_EQ(controller.phase(), DuplicatesPhase::done);
    // Two equal files still exist, but the one in the Trash doesn't count, so the other has no
    // duplicate.
    EXPECT_TRUE(controller.groups().empty());
    controller.selectExtraCopies();
    // Normally skipped. If a group were offered after all, this would carry out the removal, so
    // that the last check shows whether the remaining file is really lost.
    if (!controller.selected().empty()) {
        controller.requestRemoval();
        controller.confirmRemoval();
        waitWhileBusy(controller);
    }
    EXPECT_TRUE(test::exists(home / "Downloads/Report.pdf")) << "the last copy outside the Trash";
}

TEST(DuplicatesController, EveryCopyRefusalAndConfirmation)
{
    DuplicatesFixture fixture;
    fixture.groups({2, 2});
    auto controller = fixture.scanned();
    // Group 0 keeps one copy, group 1 none. One fully selected group is enough to refuse the whole
    // request.
    controller->setSelected(fixture.paths({{0, 0}, {1, 0}, {1, 1}}));
    controller->requestRemoval();
    EXPECT_FALSE(controller->confirming());
    EXPECT_EQ(
        controller->errorMessage(), "Every copy of \u201c0.bin\u201d is selected. Leave at least one copy unselected.");

    // Cleared so that the check below speaks about the second request alone.
    controller->setErrorMessage(std::nullopt);
    controller->setSelected(fixture.paths({{0, 0}, {1, 1}}));
    controller->requestRemoval();
    EXPECT_TRUE(controller->confirming());
    EXPECT_FALSE(controller->errorMessage());
    // Two selected copies of 10 bytes each.
    EXPECT_EQ(controller->selectedBytes(), 20);
}

TEST(DuplicatesController, SelectExtraCopiesLeavesEachKeeper)
{
    DuplicatesFixture fixture;
    fixture.groups({2, 2, 2});
    auto controller = fixture.scanned();
    // Starts with a whole group selected, keeper included. The result no longer contains {0, 0},
    // so the selection is replaced and not added to.
    controller->setSelected(fixture.paths({{0, 0}, {0, 1}}));
    controller->selectExtraCopies();
    EXPECT_EQ(controller->selected(), fixture.paths({{0, 1}, {1, 1}, {2, 1}}));
}

TEST(DuplicatesController, RemovalOutcomes)
{
    struct Case {
        const char *name;
        std::vector<int> groups;
        std::vector<std::pair<std::size_t, int>> selected;
        // Null keeps the fixture's own function, which reports a place on another disk.
        DuplicateRemoval::Mover trash;
        std::optional<std::string> message;
        std::optional<std::string> errorPrefix;
        // Empty has two readings: with a message, no group is left; without one, the sizes are not
        // compared.
        std::vector<std::size_t> groupSizesAfter;
    };
    const auto failing = [](const DuplicateFile &, const DuplicateRemoval::Announce &, const std::string &,
                             std::stop_token) -> TrashResult {
        return std::unexpected("Read-only file system");
    };
    // An empty optional is still a success, only without a known place. The copy counts as moved,
    // but the message can't promise that Recover files will bring it back.
    const auto unknownPlace
        = [](const DuplicateFile &, const DuplicateRemoval::Announce &, const std::string &,
              std::stop_token) -> TrashResult {
        return std::nullopt;
    };
    // The first copy of each of twelve groups, so that there are more failures than the page
    // lists.
    std::vector<std::pair<std::size_t, int>> twelve;
    for (std::size_t g = 0; g < 12; ++g)
        twelve.push_back({g, 0});
    // In the third row the groups of 3 and 4 lose two and one. The first is left with a single
    // file and is dropped, the second keeps 3, hence {3}; three copies of 10 bytes make the "30 B"
    // in its message.
    const Case cases[] = {
        {"nothing moves", {2}, {{0, 1}}, failing, std::nullopt,
            "1 file stayed where it was:\n1.bin: Couldn't move to Trash: Read-only file system", {2}},
        {"twelve kept, five shown", std::vector<int>(12, 2), twelve, failing, std::nullopt,
            "12 files stayed where they were:\n0.bin: Couldn't move to Trash: Read-only file system\n0.bin", {}},
        {"another volume's Trash", {3, 4}, {{0, 0}, {0, 1}, {1, 0}}, nullptr,
            "3 copies moved to the Trash (30 B). Recover files puts back the ones from your home disk; put back the "
            "ones from other disks in the file manager. Empty the Trash to free the space.",
            std::nullopt, {3}},
        {"moved without a known place", {2}, {{0, 1}}, unknownPlace,
            "1 copy moved to the Trash (10 B). Recover files puts back the ones from your home disk; put back the "
            "ones from other disks in the file manager. Empty the Trash to free the space.",
            std::nullopt, {}},
    };
    for (const Case &c : cases) {
        DuplicatesFixture fixture;
        // A plain byte count keeps the expected messages exact for such small sizes.
        fixture.dependencies.formatBytes = [](std::int64_t bytes) { return QString::number(bytes) + " B"; };
        if (c.trash)
            fixture.dependencies.trash = c.trash;
        fixture.groups(c.groups);
        auto controller = fixture.scanned();
        controller->setSelected(fixture.paths(c.selected));
        // Called without requestRemoval, so these rows test the removal itself and not the
        // question before it.
        controller->confirmRemoval();
        waitWhileBusy(*controller);
        EXPECT_EQ(controller->message(), c.message) << c.name;
        if (c.errorPrefix) {
            ASSERT_TRUE(controller->errorMessage()) << c.name;
            EXPECT_TRUE(controller->errorMessage()->starts_with(*c.errorPrefix)) << *controller->errorMessage();
            if (c.groups.size() == 12) {
                // A heading and five listed files make six lines with five breaks between them;
                // the other seven files are not given lines of their own.
                EXPECT_EQ(std::ranges::count(*controller->errorMessage(), '\n'), 5);
            }
        } else {
            EXPECT_FALSE(controller->errorMessage()) << c.name;
        }
        std::vector<std::size_t> sizes;
        for (const DuplicateGroup &group : controller->groups())
            sizes.push_back(group.files.size());
        if (c.groupSizesAfter.empty() && !c.message)
            continue; // nothing moved: the result stays as it was
        EXPECT_EQ(sizes, c.groupSizesAfter) << c.name;
        // No activity record when nothing moved; one otherwise.
        EXPECT_EQ(ActivityLog::all(SupportFolder::activityLog(fixture.layout)).size(), c.message ? 1u : 0u) << c.name;
    }
}

// A removal is recorded for Recover before its first move; when that record cannot be
// written nothing moves, and the page says why.
TEST(DuplicatesController, ARemovalWhoseRecordCannotBeWrittenMovesNothing)
{
    // The first pass, with a journal that works, proves that this setup does move three files.
    // Only then does an unmoved file in the second pass say something about the journal.
    for (const bool journalBlocked : {false, true}) {
        SCOPED_TRACE(journalBlocked ? "the journal cannot be written" : "the journal is written");
        DuplicatesFixture fixture;
        fixture.groups({4});
        // The real mover is needed here: the fixture's default never touches a file, so the files
        // would stay in both passes.
        fixture.dependencies.trash = DuplicateRemoval::trashMover(TrashLocation::production(fixture.layout), fixture.layout.home);
        const std::string journal = SupportFolder::recoveryJournal(fixture.layout);
        const std::string trashPrefix = fixture.dependencies.trashPrefix();
        // A file of this name keeps the folder from being created, and the journal inside it can't
        // be written.
        if (journalBlocked)
            fixture.home.writeFile(".local/share/Quarnvel", "a file where the data folder belongs");
        auto controller = fixture.scanned();
        controller->setSelected(fixture.paths({{0, 1}, {0, 2}, {0, 3}}));
        controller->confirmRemoval();
        waitWhileBusy(*controller);
        EXPECT_EQ(controller->phase(), DuplicatesPhase::done);
        if (!journalBlocked) {
            EXPECT_EQ(RecoveryJournal::current(journal, trashPrefix).size(), 3u);
            EXPECT_FALSE(controller->errorMessage());
            continue;
        }
        for (int n = 1; n <= 3; ++n)
            EXPECT_TRUE(test::exists(fixture.path(0, n))) << n;
        EXPECT_FALSE(controller->message());
        ASSERT_TRUE(controller->errorMessage());
        const std::string text = *controller->errorMessage();
        // Compared only up to the bracket, because what follows it is the system's own wording of
        // the error.
        EXPECT_TRUE(text.starts_with("3 files stayed where they were:\n1.bin: Couldn't move to Trash: Recover "
                                     "couldn't save its record ("))
            << text;
        // The second file carries the same reason, which shows that the failure ends the removal
        // for all the files and not for the first alone.
        EXPECT_NE(text.find("), so nothing more was moved.\n2.bin: "), std::string::npos) << text;
    }
}

// An object that took a reviewed name between the last check and the rename, and cannot go
// back because the name is taken once more, stays in the Trash: listed there, in Recover,
// and on the page, which says where it is.
TEST(DuplicatesController, WhatTookANameJustBeforeTheMoveIsListedInRecoverWhenItCannotGoBack)
{
    DuplicatesFixture fixture;
    fixture.groups({2});
    const std::string chosen = fixture.path(0, 1);
    // Plays another program at the two worst moments. Before the rename, the reviewed file is
    // moved aside and a different one takes its name, so the mover picks up the wrong object.
    // After the rename, a third file takes the name, so the wrong object can't be put back without
    // overwriting it.
    const auto hook = [&](DuplicateRemoval::MoveStep step) {
        if (step == DuplicateRemoval::MoveStep::beforeRename) {
            ASSERT_EQ(::rename(chosen.c_str(), (fixture.home / "reviewed").c_str()), 0);
            fixture.home.writeFile(DuplicatesFixture::relative(0, 1), "a new version");
        } else {
            fixture.home.writeFile(DuplicatesFixture::relative(0, 1), "the newest version");
        }
    };
    // The clock and the match check are passed only to get to the last parameter, the hook; the
    // shorter calls in this test file leave them out.
    fixture.dependencies.trash = DuplicateRemoval::trashMover(
        TrashLocation::production(fixture.layout), fixture.layout.home, systemNow, &DuplicateRemoval::matches, hook);
    auto controller = fixture.scanned();
    controller->setSelected({chosen});
    controller->confirmRemoval();
    waitWhileBusy(*controller);

    ASSERT_TRUE(controller->errorMessage());
    EXPECT_EQ(*controller->errorMessage(),
        "1 file stayed where it was:\n1.bin: Kept: it changed after the scan. What took its name just before the "
        "move is in the Trash as \"1.bin\"; Recover files puts it back.");
    const auto entries = RecoveryJournal::current(
        SupportFolder::recoveryJournal(fixture.layout), fixture.dependencies.trashPrefix());
    ASSERT_EQ(entries.size(), 1u);
    // The entry names the place the object was taken from, although it isn't the file that was
    // reviewed; that is where Recover would put it.
    EXPECT_EQ(entries[0].original, chosen);
    EXPECT_EQ(entries[0].trashed, fixture.home / ".local/share/Trash/files/1.bin");
    // "a new version" is what was at the name when the rename came. The reviewed copy and "the
    // newest version" never reached the Trash.
    EXPECT_EQ(fixture.home.readFile(".local/share/Trash/files/1.bin"), "a new version");
    EXPECT_TRUE(test::exists(fixture.home / ".local/share/Trash/info/1.bin.trashinfo"));
    EXPECT_EQ(fixture.home.readFile("reviewed"), "contents-0") << "the reviewed copy never moved";
}

// A removal killed anywhere in its moves: Recover lists exactly the copies in the Trash,
// and the next read removes the info file of a name claimed but never filled.
TEST(DuplicatesController, ARemovalKilledAnywhereLeavesRecoverMatchingTheTrash)
{
    using Step = DuplicateRemoval::MoveStep;
    struct Case {
        const char *name;
        int killedIn; // the move during which the kill comes
        Step step;
        std::vector<int> inTrash;
    };
    // Moves are counted from 1, and move n handles file n. A kill after the second rename leaves
    // files 1 and 2 in the Trash, and so does a kill before the third, where the third name has
    // only been claimed.
    const Case cases[] = {
        {"claimed, before the first rename", 1, Step::beforeRename, {}},
        {"right after the second rename", 2, Step::afterRename, {1, 2}},
        {"before the third rename", 3, Step::beforeRename, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DuplicatesFixture fixture;
        fixture.groups({4});
        const std::string journal = SupportFolder::recoveryJournal(fixture.layout);
        const std::string trashPrefix = fixture.dependencies.trashPrefix();
        // The removal runs in a child process so that it can be killed for real, while the parent
        // keeps the temporary home and looks at what is left on disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int moving = 0;
            const auto mover = DuplicateRemoval::trashMover(
                TrashLocation::production(fixture.layout), fixture.layout.home, systemNow, &DuplicateRemoval::matches, [&](Step step) {
                    // SIGKILL can't be caught, so no destructor runs and no buffer is flushed:
                    // what the parent finds had already been written by then.
                    if (moving == c.killedIn && step == c.step)
                        ::raise(SIGKILL);
                });
            RecoveryRecorder recovery("Duplicates", journal, trashPrefix);
            // Skips the first file, the copy that is kept, so that the loop below starts with file
            // 1.
            std::vector<DuplicateFile> files(fixture.canned.groups[0].files.begin() + 1,
                fixture.canned.groups[0].files.end());
            // The whole plan is recorded before the first move. That order is what lets Recover
            // know about a file whose rename was the child's last act.
            const auto planned = planRecovery(recovery, files, fixture.dependencies.plan);
            // The child must leave through _exit here and below. A normal return would run the
            // fixture's destructor in the child and go on with the parent's tests.
            if (!planned)
                ::_exit(1);
            for (const DuplicateFile &file : files) {
                ++moving;
                (void)recordedMove(recovery, file,
                    [&](const auto &announce) { return mover(file, announce, planned->at(file.path), {}); });
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that reached _exit was never killed, so the row would prove nothing; the test
        // ends here in that case.
        ASSERT_TRUE(WIFSIGNALED(status));

        std::vector<std::string> listed;
        // This read has to come before the info files are checked below, because it is what clears
        // away a name that was claimed but not used.
        for (const RecoveryEntry &entry : RecoveryJournal::current(journal, trashPrefix))
            listed.push_back(entry.original);
        std::ranges::sort(listed);
        std::vector<std::string> expected;
        for (const int n : c.inTrash)
            expected.push_back(fixture.path(0, n));
        EXPECT_EQ(listed, expected);
        for (int n = 1; n <= 3; ++n) {
            const bool moved = std::ranges::find(c.inTrash, n) != c.inTrash.end();
            // Each file must be in exactly one place: at its old path without an info file, or
            // gone from there with one.
            EXPECT_EQ(test::exists(fixture.path(0, n)), !moved) << n;
            const std::string name = std::to_string(n) + ".bin";
            EXPECT_EQ(test::exists(fixture.home / (".local/share/Trash/info/" + name + ".trashinfo")), moved) << n;
        }
    }
}

// A removal's moves start where its plan stopped. The Trash holds the first 40 names of
// clip.mp4 while the removal plans, and another client empties it before the moves: each
// copy still takes the path recorded for Recover, so no move looked at a name below it.
TEST(DuplicatesController, EachMoveStartsAtThePathItsPlanRecorded)
{
    DuplicatesFixture fixture;
    DuplicateGroup group {"digest", 10, {}};
    // The four files share one name, so each move after the first needs another number in the
    // Trash. The copy in "a" is left unselected as the keeper.
    for (const std::string folder : {"a", "b", "c", "d"}) {
        fixture.home.writeFile("d/" + folder + "/clip.mp4", "contents-0");
        group.files.push_back(listed(fixture.home / ("d/" + folder + "/clip.mp4")));
    }
    fixture.canned.groups = {group};
    fixture.dependencies.trash = DuplicateRemoval::trashMover(TrashLocation::production(fixture.layout), fixture.layout.home);
    const std::string trash = fixture.home / ".local/share/Trash";
    // Info files alone are enough to occupy names. This one takes the plain name and the loop
    // takes 2 to 40, so the first free number is 41.
    fixture.home.writeFile(".local/share/Trash/info/clip.mp4.trashinfo", "");
    for (int n = 2; n <= 40; ++n)
        fixture.home.writeFile(".local/share/Trash/info/clip.mp4." + std::to_string(n) + ".trashinfo", "");
    std::vector<std::optional<std::string>> planned;
    // Wraps the existing plan function. It is captured by value, because a reference would lead to
    // this replacement itself and call it without end. The Trash is emptied once the plan is made
    // and before it is handed back, so before any move.
    fixture.dependencies.plan = [&, plan = fixture.dependencies.plan](
                                    const std::vector<DuplicateFile> &files, std::stop_token stop) {
        planned = plan(files, std::move(stop));
        for (const auto &entry : std::filesystem::directory_iterator(trash + "/info"))
            std::filesystem::remove(entry.path());
        return planned;
    };
    auto controller = fixture.scanned();
    controller->setSelected({group.files[1].path(), group.files[2].path(), group.files[3].path()});
    controller->confirmRemoval();
    waitWhileBusy(*controller);

    EXPECT_FALSE(controller->errorMessage());
    const std::vector<std::optional<std::string>> expected
        = {trash + "/files/clip.mp4.41", trash + "/files/clip.mp4.42", trash + "/files/clip.mp4.43"};
    // Three selected copies get three different names, 41 to 43, so the plan also takes into
    // account the names it has just given out.
    EXPECT_EQ(planned, expected);
    std::vector<std::optional<std::string>> recorded;
    for (const RecoveryEntry &entry :
        RecoveryJournal::current(SupportFolder::recoveryJournal(fixture.layout), fixture.dependencies.trashPrefix()))
        recorded.push_back(entry.trashed);
    // Sorted because the test makes no claim about the order of the journal's entries.
    std::ranges::sort(recorded);
    EXPECT_EQ(recorded, expected);
    for (const auto &path : expected)
        EXPECT_EQ(fixture.home.readFile(path->substr(fixture.home.path().size() + 1)), "contents-0") << *path;
    // The plain name is free again after the emptying. A mover that searched from the start would
    // have used it, so its absence shows that the planned path was followed.
    EXPECT_FALSE(test::exists(trash + "/files/clip.mp4"));
}

TEST(DuplicatesController, StopDropsALateResultAndBusyRequestsChangeNothing)
{
    DuplicatesFixture fixture;
    fixture.groups({2});
    std::mutex mutex;
    std::condition_variable_any stopped;
    // A scan that notices Stop only late and still answers with a result.
    fixture.dependencies.scan = [&](const DuplicateFinder &, const DuplicateProgress &progress, std::stop_token stop) {
        progress({DuplicateScanProgress::Phase::listing, 2000, "/d/x", std::nullopt});
        std::unique_lock lock(mutex);
        stopped.wait(lock, stop, [] { return false; });
        return std::optional(fixture.canned);
    };
    fixture.dependencies.chooseFolders
        = [](DuplicatesDependencies::FolderChoice done) { done(std::vector<std::string> {"/elsewhere"}); };
    DuplicatesController controller(fixture.operations, fixture.dependencies);
    controller.setErrorMessage("not yet dismissed");
    controller.scan();
    ASSERT_EQ(controller.phase(), DuplicatesPhase::scanning);
    // The progress is reported before the scan blocks, so it must get through while the scan is
    // still running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.progress().has_value(); }, 20000));
    EXPECT_EQ(controller.progress()->filesSeen, 2000);

    // All three requests come while the scan runs. If the folder choice were accepted, the roots
    // would read "/elsewhere" below.
    controller.useHomeFolder();
    controller.chooseFolders();
    controller.scan();
    EXPECT_EQ(controller.roots(), std::vector<std::string> {fixture.home.path()});
    controller.setMinimumSize(DuplicatesController::MinimumSize::tenMB);

    controller.cancelTask();
    waitWhileBusy(controller);
    // idle and not done: although the scan handed over a result after the stop, neither it nor the
    // progress is kept.
    EXPECT_EQ(controller.phase(), DuplicatesPhase::idle);
    EXPECT_FALSE(controller.result());
    EXPECT_FALSE(controller.progress());
    // Neither starting nor stopping a scan clears an error that the user hasn't dismissed.
    EXPECT_EQ(controller.errorMessage(), "not yet dismissed");

    // The same call as during the scan now takes effect, so it was the running scan that held it
    // back before. The title is the last part of the chosen path.
    controller.chooseFolders();
    EXPECT_EQ(controller.roots(), std::vector<std::string> {"/elsewhere"});
    EXPECT_EQ(controller.rootsTitle(), "elsewhere");
}

} // namespace
} // namespace quarnvel
