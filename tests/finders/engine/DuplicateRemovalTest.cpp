#include "finders/engine/DuplicateRemoval.h"

#include "finders/engine/DuplicateFinder.h"
#include "foundation/RecoveryJournal.h"
#include "platform/Sys.h"
#include "platform/TrashMove.h"
#include "support/FileChecks.h"
#include "support/RecoveryFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
using OutcomeKind = DuplicateRemoval::Outcome::Kind;

// A home with three identical files in Documents, scanned.
struct DuplicateRemovalFixture : test::RecoveryFixture {
    // Copied from the scan result, which is local to the constructor; stays empty if the scan
    // fails.
    std::vector<DuplicateGroup> groups;
    std::vector<std::string> moved; // what the fake mover was asked to move

    DuplicateRemovalFixture()
    {
        for (const char *name : {"a", "b", "c"})
            home.writeFile(std::string("Documents/copies/") + name, "same contents");
        auto result = DuplicateFinder({home / "Documents/copies"}, 1, 100, home.path(), ::getuid())
                          .scan([](const DuplicateScanProgress &) {}, {});
        // The ASSERT macros of googletest cannot be used in a constructor, so a failed scan is
        // reported here and the body goes on; the check below then keeps the missing result from
        // being read.
        EXPECT_TRUE(result && result->groups.size() == 1);
        if (result)
            groups = result->groups;
    }

    [[nodiscard]] std::string path(const std::string &name) const { return home / ("Documents/copies/" + name); }

    // The returned function holds a pointer to this fixture and must not outlive it. It reports
    // success with no Trash path and leaves the file on disk, so tests using it examine the
    // decisions of moveToTrash() and not the move.
    DuplicateRemoval::TrashFunction recordingMover()
    {
        return [this](const DuplicateFile &file) -> std::expected<std::optional<std::string>, std::string> {
            moved.push_back(file.path);
            return std::nullopt;
        };
    }

    // Takes bare names such as "a" and turns them into the full paths that the groups hold. A name
    // that is in no group, such as "zzz", is passed on all the same.
    std::vector<DuplicateRemoval::Receipt> remove(std::set<std::string> names)
    {
        std::set<std::string> selected;
        for (const std::string &name : names)
            selected.insert(path(name));
        return DuplicateRemoval::moveToTrash(selected, groups, home.path(), recordingMover());
    }
};

// Flattens each receipt to one string, so that a single comparison checks the number of receipts,
// their order and their reasons. The reason of a trashed file is not looked at.
std::vector<std::string> reasons(const std::vector<DuplicateRemoval::Receipt> &receipts)
{
    std::vector<std::string> texts;
    for (const auto &receipt : receipts)
        texts.push_back(receipt.outcome.kind == OutcomeKind::trashed ? "trashed" : receipt.outcome.reason);
    return texts;
}

// Appending changes the size as well as the modification time: 13 bytes become 20. The edit is
// therefore noticeable even if it falls within the tolerance for times.
void editLater(const std::string &path)
{
    std::ofstream(path, std::ios::app) << " edited";
}

// A selected copy may go only while an unselected, unchanged copy of its group remains. Deleting
// or editing c while a and b are selected therefore keeps both, whereas editing a leaves c as
// survivor: a is kept as changed and b still goes.
TEST(DuplicateRemoval, SurvivorRuleAndChangedFiles)
{
    const std::string none = DuplicateRemoval::noSurvivor;
    const std::string changed = DuplicateRemoval::changed;
    struct Case {
        const char *name;
        std::set<std::string> selected;
        // Runs between the scan and the removal; nullptr stands for no change and must be tested
        // for, since calling an empty std::function throws.
        std::function<void(DuplicateRemovalFixture &)> meanwhile;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"every copy selected", {"a", "b", "c"}, nullptr, {none, none, none}},
        {"the only unselected copy deleted", {"a", "b"}, [](DuplicateRemovalFixture &f) { fs::remove(f.path("c")); },
            {none, none}},
        {"the only unselected copy edited", {"a", "b"}, [](DuplicateRemovalFixture &f) { editLater(f.path("c")); },
            {none, none}},
        {"a selected copy edited", {"a", "b"}, [](DuplicateRemovalFixture &f) { editLater(f.path("a")); },
            {changed, "trashed"}},
        {"a selected copy replaced by a link", {"b"},
            [](DuplicateRemovalFixture &f) {
                // The file keeps its contents under another name, so reading through the link
                // would still find the same bytes. The copy counts as changed because its name now
                // holds a link.
                fs::rename(f.path("b"), f.home / "Documents/elsewhere");
                fs::create_symlink(f.home / "Documents/elsewhere", f.path("b"));
            },
            {changed}},
        {"two of three", {"b", "c"}, nullptr, {"trashed", "trashed"}},
        {"nothing selected", {}, nullptr, {}},
        {"a selection outside every group", {"zzz"}, nullptr, {}},
    };
    for (const Case &c : cases) {
        // A new home for each row, so that the edits and deletions of one cannot affect the next.
        DuplicateRemovalFixture fixture;
        if (c.meanwhile)
            c.meanwhile(fixture);
        const auto receipts = fixture.remove(c.selected);
        EXPECT_EQ(reasons(receipts), c.reasons) << c.name;
        // Cuts the recorded path down to the part after the last slash, so ".../copies/a" is
        // looked up as "a" among the selected names.
        for (const std::string &moved : fixture.moved)
            EXPECT_TRUE(c.selected.contains(moved.substr(moved.rfind('/') + 1))) << c.name << ": a survivor moved";
    }
}

// A folder chosen through a link is walked and its copies moved; below it no link is followed.
TEST(DuplicateRemoval, ACopyBelowAFolderChosenThroughALinkIsMoved)
{
    DuplicateRemovalFixture fixture;
    fixture.home.makeSymlink(fixture.home / "Documents/copies", "Chosen");
    // Scans again through the link, because the fixture's groups hold paths below
    // Documents/copies. The selection has to be spelled as the scan reports it, here Chosen/a, or
    // it would match no group and get no receipt.
    const auto scanned = DuplicateFinder({fixture.home / "Chosen"}, 1, 100, fixture.home.path(), ::getuid())
                             .scan([](const DuplicateScanProgress &) {}, {});
    ASSERT_TRUE(scanned && scanned->groups.size() == 1);
    const auto receipts = DuplicateRemoval::moveToTrash({fixture.home / "Chosen/a"}, scanned->groups,
        fixture.home.path(), DuplicateRemoval::unrecorded(DuplicateRemoval::trashMover(fixture.location, fixture.home.path())));
    EXPECT_EQ(reasons(receipts), std::vector<std::string> {"trashed"});
    EXPECT_FALSE(fixture.exists("Documents/copies/a"));
}

// The folder the scan started in, moved out of the home and linked back: its copies are outside
// the home now and stay there, whether the scan was told the home's own path or one through a link.
TEST(DuplicateRemoval, ACopyInAScannedFolderLinkedOutOfTheHomeStays)
{
    for (const bool linkedHome : {false, true}) {
        SCOPED_TRACE(linkedHome ? "a home spelled through a link" : "the home's own path");
        DuplicateRemovalFixture fixture;
        test::TemporaryFolder outside;
        test::TemporaryFolder spelling;
        spelling.makeSymlink(fixture.home.path(), "home");
        // The same spelling goes to the scan, the selection, the removal and the mover, so both
        // runs differ in nothing but how the home is named.
        const std::string home = linkedHome ? spelling / "home" : fixture.home.path();
        // Two copies are enough: keep/a is not selected and serves as the survivor. The fixture's
        // own copies have the same contents but lie in Documents, outside this scan.
        fixture.home.writeFile("Pictures/dups/a", "same contents");
        fixture.home.writeFile("Pictures/keep/a", "same contents");
        const auto scanned = DuplicateFinder({home + "/Pictures"}, 1, 100, home, ::getuid())
                                 .scan([](const DuplicateScanProgress &) {}, {});
        ASSERT_TRUE(scanned && scanned->groups.size() == 1);
        // A rename keeps the files themselves, with their contents and modification times, and the
        // link makes the old paths work again. Only the real location differs from what was
        // scanned, which is why the expected reason is outsideHome and not changed.
        fs::rename(fixture.home / "Pictures", outside / "Pictures");
        fixture.home.makeSymlink(outside / "Pictures", "Pictures");
        const auto receipts = DuplicateRemoval::moveToTrash({home + "/Pictures/dups/a"}, scanned->groups, home,
            DuplicateRemoval::unrecorded(DuplicateRemoval::trashMover(fixture.location, home)));
        EXPECT_EQ(reasons(receipts), std::vector<std::string> {DuplicateRemoval::outsideHome});
        EXPECT_EQ(outside.readFile("Pictures/dups/a"), "same contents");
        // fs::is_empty throws for a folder that does not exist, so this also needs the Trash
        // folder to be there although nothing went into it.
        EXPECT_TRUE(fs::is_empty(fixture.home / ".local/share/Trash/files"));
    }
}

// A folder chosen outside the home: a folder below it swapped for a link to where it went is a
// change there, not a file outside the home.
TEST(DuplicateRemoval, AFolderOutsideTheHomeLinkedAwayIsAChange)
{
    DuplicateRemovalFixture fixture;
    test::TemporaryFolder outside;
    outside.writeFile("chosen/dups/a", "same contents");
    outside.writeFile("chosen/keep/a", "same contents");
    const auto scanned = DuplicateFinder({outside / "chosen"}, 1, 100, fixture.home.path(), ::getuid())
                             .scan([](const DuplicateScanProgress &) {}, {});
    ASSERT_TRUE(scanned && scanned->groups.size() == 1);
    // Only dups is moved away. The unselected keep/a stays in its place, so the refusal cannot
    // come from a lack of survivors.
    fs::rename(outside / "chosen/dups", outside / "moved");
    outside.makeSymlink(outside / "moved", "chosen/dups");
    const auto receipts = DuplicateRemoval::moveToTrash({outside / "chosen/dups/a"}, scanned->groups,
        fixture.home.path(), DuplicateRemoval::unrecorded(DuplicateRemoval::trashMover(fixture.location, fixture.home.path())));
    EXPECT_EQ(reasons(receipts), std::vector<std::string> {DuplicateRemoval::changed});
    EXPECT_EQ(outside.readFile("moved/a"), "same contents");
}

TEST(DuplicateRemoval, ModificationTimeToleratesOneMillisecond)
{
    DuplicateRemovalFixture fixture;
    // A copy of the scanned record. The test shifts the time in this copy and never touches the
    // file on disk, which avoids depending on how finely the file system stores times.
    DuplicateFile file = fixture.groups.front().files.front();
    ASSERT_TRUE(file.modifiedAt);
    const Date recorded = *file.modifiedAt;
    // 900 microseconds is inside the tolerance of 1000, and 1100 below is outside it. One is added
    // and the other subtracted, so the difference has to be judged by its size and not its sign.
    file.modifiedAt = recorded + std::chrono::microseconds(900);
    EXPECT_TRUE(DuplicateRemoval::unchanged(file, fixture.home.path()));
    file.modifiedAt = recorded - std::chrono::microseconds(1100);
    EXPECT_FALSE(DuplicateRemoval::unchanged(file, fixture.home.path()));
    // A record without a modification time has nothing to compare, and the missing time alone must
    // not make the file count as changed.
    file.modifiedAt = std::nullopt;
    EXPECT_TRUE(DuplicateRemoval::unchanged(file, fixture.home.path()));
}

// An error from the mover becomes a receipt for that file, with its text placed after a fixed
// prefix, and does not get lost or end the call without a receipt.
TEST(DuplicateRemoval, FailedMoveIsKeptWithItsReason)
{
    DuplicateRemovalFixture fixture;
    const auto receipts = DuplicateRemoval::moveToTrash({fixture.path("a")}, fixture.groups, fixture.home.path(),
        [](const DuplicateFile &) -> std::expected<std::optional<std::string>, std::string> {
            return std::unexpected("Permission denied");
        });
    EXPECT_EQ(reasons(receipts), std::vector<std::string> {"Couldn't move to Trash: Permission denied"});
    EXPECT_TRUE(test::exists(fixture.path("a")));
}

TEST(DuplicateRemoval, TrashMoverListsTheFileAndRecoverPutsItBack)
{
    DuplicateRemovalFixture fixture;
    const auto receipts = DuplicateRemoval::moveToTrash({fixture.path("a")}, fixture.groups, fixture.home.path(),
        DuplicateRemoval::unrecorded(DuplicateRemoval::trashMover(fixture.location, fixture.home.path())));
    ASSERT_EQ(receipts.size(), 1u);
    ASSERT_EQ(receipts[0].outcome.kind, OutcomeKind::trashed) << receipts[0].outcome.reason;
    // The Trash keeps each item as a pair: the file under files and, under the same name plus
    // .trashinfo, a listing with its original path. Recovery needs both, so both are checked.
    const std::string trashed = fixture.home / ".local/share/Trash/files/a";
    EXPECT_EQ(receipts[0].outcome.trashedPath, trashed);
    EXPECT_FALSE(test::exists(fixture.path("a")));
    const std::string info = fixture.home.readFile(".local/share/Trash/info/a.trashinfo");
    EXPECT_NE(info.find("Path=" + fixture.path("a")), std::string::npos) << info;

    // A second file of the same name gets its own name in the Trash.
    fixture.home.writeFile("Documents/other/a", "same contents");
    // The second copy is there to be the survivor; without it, a would have no duplicate in this
    // folder and could not be moved.
    fixture.home.writeFile("Documents/other/b", "same contents");
    auto other = DuplicateFinder({fixture.home / "Documents/other"}, 1, 100, fixture.home.path(), ::getuid())
                     .scan([](const DuplicateScanProgress &) {}, {});
    ASSERT_TRUE(other);
    const auto second = DuplicateRemoval::moveToTrash({fixture.home / "Documents/other/a"}, other->groups,
        fixture.home.path(), DuplicateRemoval::unrecorded(DuplicateRemoval::trashMover(fixture.location, fixture.home.path())));
    ASSERT_EQ(second.size(), 1u);
    // Numbering starts at 2, because the first item holds the bare name: a, then a.2.
    EXPECT_EQ(second[0].outcome.trashedPath, trashed + ".2");

    // The mover was used without a journal, so the move is recorded by hand here, with the
    // original path and the Trash path, to give putBack() an entry to work from.
    EXPECT_TRUE(RecoveryJournal::record(
        {{fixture.path("a"), trashed, 13}}, "Duplicates", fixture.journal, fixture.trash, systemNow()));
    const auto entries = RecoveryJournal::current(fixture.journal, fixture.trash);
    ASSERT_EQ(entries.size(), 1u);
    // The original name is free at this point, since the first move emptied it and the second file
    // came from another folder.
    ASSERT_TRUE(RecoveryJournal::putBack(entries[0], fixture.journal, fixture.location));
    EXPECT_EQ(fixture.home.readFile("Documents/copies/a"), "same contents");
}

// The mover cannot check a file and rename it in one step, so something else may take the name in
// between. These rows use the mover's hook to make that happen at a fixed moment, and expect the
// wrongly moved item to be put back where that is possible.
TEST(DuplicateRemoval, TrashMoverPutsBackWhateverTookTheNameMeanwhile)
{
    using Step = DuplicateRemoval::MoveStep;
    struct Case {
        const char *name;
        std::function<void(DuplicateRemovalFixture &)> replace; // between the last check and the rename
        std::function<void(DuplicateRemovalFixture &)> afterRename;
        bool leftInTrash; // the replacement cannot go back
    };
    // The replacement has the same name and contents as the reviewed file, so comparing bytes
    // would not tell them apart. The reviewed file still exists as Documents/aside, which means
    // the new one has a different inode.
    const auto newVersion = [](DuplicateRemovalFixture &f) {
        fs::rename(f.path("a"), f.home / "Documents/aside");
        f.home.writeFile("Documents/copies/a", "same contents");
    };
    const auto nothing = [](DuplicateRemovalFixture &) {};
    const Case cases[] = {
        {"a new version saved in its place", newVersion, nothing, false},
        {"a symbolic link",
            [](DuplicateRemovalFixture &f) {
                fs::rename(f.path("a"), f.home / "Documents/aside");
                fs::create_symlink(f.home / "Documents/aside", f.path("a"));
            },
            nothing, false},
        {"a new version, and the name taken once more", newVersion,
            [](DuplicateRemovalFixture &f) { f.home.writeFile("Documents/copies/a", "newest"); }, true},
        {"a new version, and its folder deleted", newVersion,
            [](DuplicateRemovalFixture &f) {
                // fs::remove deletes a folder only when it is empty, so b and c are moved out
                // first. By then a has already gone to the Trash, and with its folder missing it
                // has nowhere to return to.
                for (const char *name : {"b", "c"})
                    fs::rename(f.path(name), f.home / (std::string("Documents/") + name));
                fs::remove(f.home / "Documents/copies");
            },
            true},
    };
    for (const Case &c : cases) {
        DuplicateRemovalFixture fixture;
        // Any step other than beforeRename runs afterRename. The lambda refers to the row and the
        // fixture, both of which live until the removal has returned.
        const auto hook = [&](Step step) { (step == Step::beforeRename ? c.replace : c.afterRename)(fixture); };
        const auto receipts = DuplicateRemoval::moveToTrash({fixture.path("a")}, fixture.groups, fixture.home.path(),
            DuplicateRemoval::unrecorded(
                DuplicateRemoval::trashMover(fixture.location, fixture.home.path(), systemNow, &DuplicateRemoval::matches, hook)));
        ASSERT_EQ(receipts.size(), 1u) << c.name;
        // The outcome is kept even when something stayed in the Trash: it speaks of the reviewed
        // file, which was never moved there and still lies in Documents/aside.
        EXPECT_EQ(receipts[0].outcome.kind, OutcomeKind::kept) << c.name;
        EXPECT_EQ(fixture.home.readFile("Documents/aside"), "same contents") << c.name << ": the reviewed file";
        // The replacement is back under its name with no listing left, or, when it cannot go
        // back, it stays in the Trash, listed, and the receipt says where.
        EXPECT_EQ(fixture.exists(".local/share/Trash/files/a"), c.leftInTrash) << c.name;
        EXPECT_EQ(fixture.exists(".local/share/Trash/info/a.trashinfo"), c.leftInTrash) << c.name;
        if (c.leftInTrash) {
            EXPECT_EQ(receipts[0].outcome.reason,
                "Kept: it changed after the scan. What took its name just before the move is in the Trash as \"a\"; "
                "Recover files puts it back.")
                << c.name;
            // A Trash path can thus accompany a kept outcome, so callers must go by the kind, not
            // by the presence of a path, to know whether the copy was removed.
            EXPECT_EQ(receipts[0].outcome.trashedPath, fixture.home / ".local/share/Trash/files/a") << c.name;
        } else {
            EXPECT_EQ(receipts[0].outcome.reason, DuplicateRemoval::changed) << c.name;
            EXPECT_TRUE(fixture.exists("Documents/copies/a")) << c.name;
        }
    }
}

// The mover's own last look at the name, and a Trash that already holds a thousand items
// of that name.
TEST(DuplicateRemoval, TrashMoverSaysAChangedFileChangedAndFindsAFreeNameHoweverManyAreTaken)
{
    DuplicateRemovalFixture fixture;
    // Replaces the mover's comparison with one that never matches. The file on disk is untouched
    // and passes the checks of moveToTrash(), so the refusal has to come from the mover itself.
    const auto differs = [](const DuplicateFile &, const RawStat &) { return false; };
    auto receipts = DuplicateRemoval::moveToTrash({fixture.path("a")}, fixture.groups, fixture.home.path(),
        DuplicateRemoval::unrecorded(DuplicateRemoval::trashMover(fixture.location, fixture.home.path(), systemNow, differs)));
    EXPECT_EQ(reasons(receipts), std::vector<std::string> {DuplicateRemoval::changed});
    EXPECT_TRUE(fixture.exists("Documents/copies/a"));

    fixture.home.writeFile(".local/share/Trash/info/a.trashinfo", "[Trash Info]\n");
    // Together with the bare name this takes 1 + 999 = 1000 names. Only listings are written, with
    // no files beside them, so a listing alone must be enough to make a name count as taken.
    for (int n = 2; n <= 1000; ++n)
        fixture.home.writeFile(".local/share/Trash/info/a." + std::to_string(n) + ".trashinfo", "[Trash Info]\n");
    receipts = DuplicateRemoval::moveToTrash({fixture.path("a")}, fixture.groups, fixture.home.path(),
        DuplicateRemoval::unrecorded(DuplicateRemoval::trashMover(fixture.location, fixture.home.path())));
    ASSERT_EQ(receipts.size(), 1u);
    ASSERT_EQ(receipts[0].outcome.kind, OutcomeKind::trashed) << receipts[0].outcome.reason;
    // Checks the prefix only, as the name chosen once the numbers run out is not the subject here.
    EXPECT_TRUE(receipts[0].outcome.trashedPath->starts_with(fixture.home / ".local/share/Trash/files/a."));
    EXPECT_FALSE(fixture.exists("Documents/copies/a"));
}

// Once stop is requested the files not yet moved stay, with their reason: before the first
// file, between two, or inside the mover before it claims a Trash name; the planner then
// plans nothing either.
TEST(DuplicateRemoval, AStoppedRemovalKeepsWhatItHasNotMoved)
{
    const std::string stopped = DuplicateRemoval::stopped;
    struct Case {
        const char *name;
        // With 0 the comparison in the lambda below can never hold, because the move counter is
        // already 1 at its first use.
        int stopBeforeMove; // the move (from 1) before whose mover stop is requested; 0: before the call
        bool afterMove; // requested right after that move instead
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"before the call", 0, false, {stopped, stopped}},
        {"inside the first move, before its name is claimed", 1, false, {stopped, stopped}},
        {"right after the first move", 1, true, {"trashed", stopped}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DuplicateRemovalFixture fixture;
        std::stop_source stop;
        if (c.stopBeforeMove == 0)
            stop.request_stop();
        // Called directly and not through unrecorded(), so that the test can hand it the same stop
        // token that moveToTrash() gets.
        const DuplicateRemoval::Mover mover = DuplicateRemoval::trashMover(fixture.location, fixture.home.path());
        int moves = 0;
        const auto trash = [&](const DuplicateFile &file) {
            // Counts first and compares afterwards, so the first call is move 1. In the row that
            // stops right after it, the mover finishes a with no stop requested, and b is then
            // refused.
            const bool here = ++moves == c.stopBeforeMove;
            if (here && !c.afterMove)
                stop.request_stop();
            // The callback is told the Trash name before the move; an empty std::expected<void,
            // ...> means success and lets the move go on.
            auto moved = mover(
                file, [](const std::string &, const std::string &) -> std::expected<void, std::string> { return {}; },
                {}, stop.get_token());
            if (here && c.afterMove)
                stop.request_stop();
            return moved;
        };
        // c is left unselected in each row, so a kept file can only be explained by the stop and
        // not by a missing survivor.
        const auto receipts = DuplicateRemoval::moveToTrash(
            {fixture.path("a"), fixture.path("b")}, fixture.groups, fixture.home.path(), trash, stop.get_token());
        EXPECT_EQ(reasons(receipts), c.reasons);
        EXPECT_EQ(fixture.exists("Documents/copies/a"), c.reasons[0] != "trashed");
        EXPECT_TRUE(fixture.exists("Documents/copies/b"));
        // A stopped move must not leave a listing behind, which would show an item in the Trash
        // that is not there. The listing may exist only where a was really moved.
        EXPECT_EQ(fixture.exists(".local/share/Trash/info/a.trashinfo"), c.reasons[0] == "trashed");
        EXPECT_FALSE(fixture.exists(".local/share/Trash/info/b.trashinfo"));
        // A stop cannot be withdrawn, so it is in force here in each of the rows. The plan still
        // has one entry per file, in this case two empty ones, so callers can keep matching
        // entries to files by index.
        const auto planned = DuplicateRemoval::plannedPaths(
            fixture.location, fixture.home.path(), {fixture.groups[0].files[1], fixture.groups[0].files[2]}, stop.get_token());
        EXPECT_EQ(planned, (std::vector<std::optional<std::string>> {std::nullopt, std::nullopt}));
    }
}

// Beyond the numbered names, too, the names planned for Recover before a removal are the
// names its moves take, so no move has to announce another: in a Trash with some names taken,
// and in one where every numbered name is, where each file has a name of its own.
TEST(DuplicateRemoval, PlannedTrashNamesAreTheNamesTheMoverTakes)
{
    // With 120 names taken there are still numbers left to hand out; with trashNameAttempts taken
    // there are none, and the fallback names are used.
    for (const unsigned takenNames : {120u, trashNameAttempts}) {
        SCOPED_TRACE(takenNames);
        DuplicateRemovalFixture fixture;
        for (const char *folder : {"x", "y", "z"})
            fixture.home.writeFile(std::string("Documents/") + folder + "/copy", "same contents");
        auto scanned = DuplicateFinder({fixture.home / "Documents"}, 1, 100, fixture.home.path(), ::getuid())
                           .scan([](const DuplicateScanProgress &) {}, {});
        ASSERT_TRUE(scanned);
        std::vector<DuplicateFile> copies;
        for (const DuplicateGroup &group : scanned->groups) {
            for (const DuplicateCopy &file : group.files) {
                // The scan covers all of Documents and so also finds the fixture's a, b and c,
                // which have the same contents. The slash in the suffix limits the match to files
                // named exactly copy, leaving the three from x, y and z.
                if (file.path().ends_with("/copy"))
                    copies.push_back(file);
            }
        }
        ASSERT_EQ(copies.size(), 3u);
        fixture.home.writeFile(".local/share/Trash/info/copy.trashinfo", "[Trash Info]\n");
        for (unsigned n = 2; n <= takenNames; ++n)
            fixture.home.writeFile(".local/share/Trash/info/copy." + std::to_string(n) + ".trashinfo", "[Trash Info]\n");

        // Planned for all three files at once, before any has moved. The planner must therefore
        // avoid the names it has just given out as well as those on disk, or the three would share
        // one.
        const auto planned = DuplicateRemoval::plannedPaths(fixture.location, fixture.home.path(), copies);
        ASSERT_EQ(planned.size(), copies.size());
        // Taken before the moves, because the file will be gone from this path afterwards and the
        // fallback name is derived from its path and its stat data.
        const auto last = sys::statAt(AT_FDCWD, copies.back().path);
        ASSERT_TRUE(last);
        const auto mover = DuplicateRemoval::trashMover(fixture.location, fixture.home.path());
        // The moves follow the order of the plan. In another order the free numbers would go to
        // different files and the names would no longer agree.
        for (std::size_t i = 0; i < copies.size(); ++i) {
            std::vector<std::string> announced;
            const auto moved = mover(copies[i],
                [&](const std::string &, const std::string &trashed) {
                    announced.push_back(trashed);
                    return std::expected<void, std::string> {};
                },
                {}, {});
            // Two layers are checked before the path is read: the move may have failed, or may
            // have succeeded without giving a Trash path.
            ASSERT_TRUE(moved && *moved) << (moved ? "" : moved.error().reason);
            EXPECT_EQ(**moved, planned[i]);
            // One announcement, equal to the final name, shows that the mover did not have to give
            // up a name and announce a second.
            EXPECT_EQ(announced, std::vector<std::string> {**moved});
        }
        // With copy and copy.2 to copy.120 taken, the three files get 121, 122 and 123, so the
        // last one is copy.123. This needs trashNameAttempts to leave room for that number. With
        // no numbers left, the suffix is the key made from the file's own path and stat data.
        const std::string expected = takenNames < trashNameAttempts
            ? "copy.123"
            : "copy." + trashNameKey(copies.back().path, *last);
        EXPECT_EQ(planned.back(), fixture.home / (".local/share/Trash/files/" + expected));
    }
}

} // namespace
} // namespace quarnvel
