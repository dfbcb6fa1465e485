/*
 * Checks the step that takes scanned files and device backups to the Trash, with real files in a
 * temporary home. A typical test lays out files, records them as a scan would, changes the disk
 * behind the record, and then compares the receipts with what lies on the disk. Some tests pass a
 * mover that just notes the paths it gets, which shows what the checks before a move let through;
 * others use the real mover, behind those checks or alone. The record has to be taken before the
 * change, since the removal weighs one against the other.
 */
#include "finders/engine/OldFileRemoval.h"

#include "OldFilesFixture.h"
#include "finders/engine/DeviceBackupFinder.h"
#include "finders/engine/DuplicateFinder.h"
#include "foundation/RecoveryJournal.h"
#include "platform/TrashLocation.h"
#include "support/DeepTree.h"
#include "support/LongNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sys/stat.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
using Kind = OldFile::Kind;

// Adds to the shared home and Trash two ways to get an item, a stat for a regular file and a real
// scan for a backup, and a mover that leaves the disk alone. Nothing here clears moved, so a
// second remove on the same fixture appends to it.
struct OldFileRemovalFixture : test::OldFilesFixture {
    // Paths in the order the recording mover got them, a refused one included: it shows which
    // items passed the checks, not which ones went.
    std::vector<std::string> moved;
    // A test has to set this before it runs the whole Duplicates removal, which builds its group
    // from the item and this file. The other removers don't read it.
    DuplicateFile keeper; // the copy Duplicates leaves

    // The item as a scan records a regular file.
    [[nodiscard]] OldFile file(const std::string &path, Kind kind) const
    {
        const auto info = sys::statAt(AT_FDCWD, path);
        // A failed stat marks the test as failed but doesn't end it; the item is then built from a
        // default RawStat.
        EXPECT_TRUE(info) << path;
        return file(path, info.value_or(RawStat {}), kind);
    }

    // The same for a file found as info, where its path is too long to be read whole.
    [[nodiscard]] static OldFile file(const std::string &path, const RawStat &info, Kind kind = Kind::large)
    {
        OldFile item;
        // Size, time, device, inode and mount come from one stat, so the item names this very file
        // and not just its path. Another file put under the same name has another inode even when
        // its bytes are the same.
        item.file = {path, static_cast<std::int64_t>(info.size), dateOf(info.modifiedSeconds, info.modifiedNanoseconds),
            std::nullopt, static_cast<std::int64_t>(info.device), info.inode, info.mountId};
        item.kind = kind;
        // The item counts as used just now. The removal still takes such files in the tests below,
        // so age plays no part in its checks.
        item.lastUsed = systemNow();
        return item;
    }

    [[nodiscard]] OldFile scannedBackup(const std::string &name) const
    {
        // Goes through the finder, so the item holds what a scan itself records for a backup
        // folder. A failed scan is treated as an empty list and ends in the same failure as a name
        // that isn't there.
        const auto scan = DeviceBackupFinder(home.path()).scan({});
        // The two branches differ in value category, so the conditional yields a copy, a temporary
        // that the range-for keeps alive for the whole loop.
        for (const OldFile &item : scan ? scan->backups : std::vector<OldFile> {})
            if (fileName(item.file.path) == name)
                return item;
        // A fatal ASSERT can't be used in a function that returns a value, so this records the
        // failure and the caller goes on with an empty item.
        ADD_FAILURE() << "no backup " << name;
        return {};
    }

    OldFileRemoval::TrashFunction recordingMover()
    {
        // The lambda holds the fixture's address, so it must not outlive the fixture. Success
        // without a path is a valid answer, distinct from an error: the item counts as moved
        // although no place in the Trash is known.
        return [this](const OldFile &item) -> std::expected<std::optional<std::string>, std::string> {
            moved.push_back(item.file.path);
            // One name fails on purpose, after it was noted, so a test can see how a mover's error
            // reaches the receipt and whether the items after it still get their turn.
            if (fileName(item.file.path) == "refused.bin")
                return std::unexpected("Permission denied");
            return std::nullopt;
        };
    }

    std::vector<OldFileRemoval::Receipt> remove(const std::vector<OldFile> &items, const std::string &at = {})
    {
        // With at left empty the fixture's own home is the limit; a test that needs a home with a
        // neighbour passes another folder.
        return OldFileRemoval::moveToTrash(items, at.empty() ? home.path() : at,
            DuplicateFinder::defaultSystemScopes(), ::getuid(), {}, recordingMover());
    }
};

// One call gets fourteen items, each with its own reason to go or stay, and the receipts must come
// back in the order of the items. Backups are judged by their property list and place, update
// files by their place, and the rest by whether they are still the file that was recorded.
TEST(OldFileRemoval, KeepsWhatIsOutOfPlaceOrChanged)
{
    OldFileRemovalFixture fixture;
    const auto &home = fixture.home;
    const PlistDate backedUp {760'000'000};
    for (const char *name : {"same", "rebacked", "no-info", "relocated"})
        fixture.backup(name, {{"Device Name", name}, {"Last Backup Date", backedUp}});
    // All four backups are scanned while they are intact; the edits below then make three of them
    // differ from their record.
    const OldFile same = fixture.scannedBackup("same");
    const OldFile rebacked = fixture.scannedBackup("rebacked");
    const OldFile noInfo = fixture.scannedBackup("no-info");
    OldFile relocated = fixture.scannedBackup("relocated");
    // Same folder, but the date in the list goes from 760'000'000 to 760'000'100: the backup was
    // made again after the scan, so what the user saw is no longer what would be removed.
    home.writeFile(std::string(test::backups) + "/rebacked/Info.plist",
        serializePropertyList(PlistValue(PlistValue::Dictionary {{"Last Backup Date", PlistDate {760'000'100}}}),
            PropertyListFormat::xml));
    // The payload stays. Without its list the folder can't be matched to the backup that was
    // scanned, so it is kept as changed and not taken on the strength of its name.
    fs::remove(home / (std::string(test::backups) + "/no-info/Info.plist"));
    home.makeFolder(std::string(test::backups) + "/sub");
    fs::rename(relocated.file.path, home / (std::string(test::backups) + "/sub/relocated"));
    // The record follows the folder to its new path, so it points at a backup that exists. What
    // keeps it is the place: it now lies one folder deeper than the backups a scan lists.
    relocated.file.path = home / (std::string(test::backups) + "/sub/relocated");

    // The same bytes in two places, both recorded as deviceUpdate below: the one in the updates
    // folder goes, the one in Downloads is kept because of where it lies.
    home.writeFile("Library/iTunes/iPhone Software Updates/update.ipsw", "update");
    home.writeFile("Downloads/moved.ipsw", "update");
    for (const char *name : {"kept.dmg", "edited.dmg", "replaced.dmg", "deleted.dmg", "refused.bin", "after.bin"})
        home.writeFile(std::string("Downloads/") + name, "installer");
    // This file and the next lie below the home path, yet both are expected to stay as
    // outsideHome: a path that starts with the home isn't enough for an item to be taken.
    home.writeFile("project/node_modules/big.bin", "x");
    home.writeFile(".local/share/Trash/files/big.bin", "x");

    // The position of an item here is the position of its reason in the expected list, so a new
    // item needs its reason added at the same place.
    const std::vector<OldFile> items = {
        same,
        rebacked,
        noInfo,
        relocated,
        fixture.file(home / "Library/iTunes/iPhone Software Updates/update.ipsw", Kind::deviceUpdate),
        fixture.file(home / "Downloads/moved.ipsw", Kind::deviceUpdate),
        fixture.file(home / "Downloads/kept.dmg", Kind::installer),
        fixture.file(home / "Downloads/edited.dmg", Kind::installer),
        fixture.file(home / "Downloads/replaced.dmg", Kind::installer),
        fixture.file(home / "Downloads/deleted.dmg", Kind::installer),
        fixture.file(home / "project/node_modules/big.bin", Kind::large),
        fixture.file(home / ".local/share/Trash/files/big.bin", Kind::large),
        fixture.file(home / "Downloads/refused.bin", Kind::large),
        fixture.file(home / "Downloads/after.bin", Kind::large),
    };
    // Runs after the items were recorded. The text grows from 9 to 17 bytes, so the size alone
    // gives the edit away, even if both writes fall within one tick of the file system's clock.
    home.writeFile("Downloads/edited.dmg", "installer, edited");
    // The same 9 bytes as the original, written while that still exists, so the two must have
    // different inodes. Deleting first could let the file system give the old inode number to the
    // new file.
    home.writeFile("Downloads/replacement", "installer");
    fs::rename(home / "Downloads/replacement", home / "Downloads/replaced.dmg");
    fs::remove(home / "Downloads/deleted.dmg");

    const auto receipts = fixture.remove(items);
    std::vector<std::string> reasons;
    // A receipt without a reason means the item went; a word in its place lets one comparison
    // cover all the items in order.
    for (const auto &receipt : receipts)
        reasons.push_back(receipt.kept.value_or("moved"));
    const std::string changed = DuplicateRemoval::changed;
    EXPECT_EQ(reasons,
        (std::vector<std::string> {"moved", changed, changed, OldFileRemoval::notInBackupFolders, "moved",
            OldFileRemoval::notInBackupFolders, "moved", changed, changed, changed, OldFileRemoval::outsideHome,
            OldFileRemoval::outsideHome, "Couldn't move to Trash: Permission denied", "moved"}));
    // The nine items a check kept never reach the mover. refused.bin is here although its receipt
    // holds an error, and after.bin comes behind it: a failed move ends that item, not the run.
    EXPECT_EQ(fixture.moved,
        (std::vector<std::string> {same.file.path, home / "Library/iTunes/iPhone Software Updates/update.ipsw",
            home / "Downloads/kept.dmg", home / "Downloads/refused.bin", home / "Downloads/after.bin"}));
    EXPECT_TRUE(fixture.remove({}).empty());
}

// The path of ann is a textual prefix of the path of anna, so comparing plain strings would let
// the neighbour's file through. The third path does begin with ann/ but goes through a link into
// anna, so it has to be resolved before it is judged.
TEST(OldFileRemoval, AHomeFolderIsNotAPrefixOfItsNeighbours)
{
    // The home under test is the folder ann in here, not the fixture's own home; the fixture just
    // lends its item builder and its mover.
    test::TemporaryFolder root;
    OldFileRemovalFixture fixture;
    root.writeFile("ann/Documents/a.bin", "x");
    root.writeFile("anna/Documents/a.bin", "x");
    root.makeSymlink(root / "anna/Documents", "ann/Linked");
    const auto receipts = fixture.remove({fixture.file(root / "ann/Documents/a.bin", Kind::large),
                                             fixture.file(root / "anna/Documents/a.bin", Kind::large),
                                             fixture.file(root / "ann/Linked/a.bin", Kind::large)},
        root / "ann");
    ASSERT_EQ(receipts.size(), 3u);
    EXPECT_FALSE(receipts[0].kept);
    EXPECT_EQ(receipts[1].kept, OldFileRemoval::outsideHome);
    EXPECT_EQ(receipts[2].kept, OldFileRemoval::outsideHome);
}

// A file the scan found in the home whose path leads out of it since, the file or a folder on
// its way swapped for a link, changed after the scan: it is kept as such, as Duplicates says;
// also when the swap is undone between reading the path's place and checking the file.
TEST(OldFileRemoval, AFileSwappedForALinkOutOfTheHomeChangedAfterTheScan)
{
    struct Case {
        const char *name;
        const char *swapped; // below the home, replaced by a link to the same place outside
        const char *target; // below the outside folder
        bool swappedBack; // the link replaced by the original again once the path is resolved
    };
    const Case cases[] = {
        {"the file", "Downloads/setup.dmg", "setup.dmg", false},
        {"its folder", "Downloads", "Downloads", false},
        {"a dangling link", "Downloads/setup.dmg", "gone.dmg", false},
        {"the file, swapped back", "Downloads/setup.dmg", "setup.dmg", true},
        {"its folder, swapped back", "Downloads", "Downloads", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder outside;
        OldFileRemovalFixture fixture;
        // Both files outside hold the same bytes as the scanned one, so neither size nor contents
        // can give the swap away.
        outside.writeFile("setup.dmg", "installer");
        outside.writeFile("Downloads/setup.dmg", "installer");
        fixture.home.writeFile("Downloads/setup.dmg", "installer");
        const OldFile scanned = fixture.file(fixture.home / "Downloads/setup.dmg", Kind::installer);
        // The original waits inside the home and is renamed, not copied, so the swapped-back cases
        // restore the very file that was scanned.
        fs::rename(fixture.home / c.swapped, fixture.home / "aside");
        fixture.home.makeSymlink(outside / c.target, c.swapped);
        // Handed to moveToTrash as its last argument. In the swapped-back cases a look at the file
        // after this call meets the original again, so the removal must also remember where the
        // path led before.
        const auto swapBack = [&](const OldFile &) {
            if (!c.swappedBack)
                return;
            // Removes the link and not its target, which frees the name. The other way round, a
            // file would replace the link and then be deleted itself, and a folder can't be
            // renamed onto a link at all.
            fs::remove(fixture.home / c.swapped);
            fs::rename(fixture.home / "aside", fixture.home / c.swapped);
        };

        const auto receipts = OldFileRemoval::moveToTrash({scanned}, fixture.home.path(),
            DuplicateFinder::defaultSystemScopes(), ::getuid(), {}, fixture.recordingMover(), {}, swapBack);
        ASSERT_EQ(receipts.size(), 1u);
        EXPECT_EQ(receipts[0].kept, DuplicateRemoval::changed);
        EXPECT_TRUE(fixture.moved.empty());
    }
}

// The folder a device item was found in, moved out of the home after the scan and linked back
// in its place: the item stays there, and nothing reaches the Trash.
TEST(OldFileRemoval, AScannedFolderLinkedOutOfTheHomeKeepsItsItems)
{
    struct Case {
        const char *name;
        std::string folder; // the folder the scan read, below the home
        std::string item; // below that folder
        bool backup;
    };
    const Case cases[] = {
        {"a backup", test::backups, "phone/00/0001", true},
        {"an update file", "Library/iTunes/iPhone Software Updates", "update.ipsw", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OldFileRemovalFixture fixture;
        test::TemporaryFolder outside;
        // Each round lays out both a backup and an update file, so the rounds differ just in which
        // folder is replaced and which item is removed.
        fixture.backup("phone", {{"Device Name", "Phone"}}, "photos");
        fixture.home.writeFile("Library/iTunes/iPhone Software Updates/update.ipsw", "update");
        const auto scan = DeviceBackupFinder(fixture.home.path()).scan({});
        // Exactly one of each has to be found, as the next line takes the first element of one
        // list or the other.
        ASSERT_TRUE(scan && scan->backups.size() == 1 && scan->updates.size() == 1);
        const OldFile item = c.backup ? scan->backups[0] : scan->updates[0];
        // Read before the folder leaves, through its path in the home, so that it can be compared
        // with what is found outside afterwards.
        const std::string contents = fixture.home.readFile(c.folder + "/" + c.item);

        // A rename works within one file system, so the home and the outside folder have to share
        // one. It moves the folder as it is, with its files' inodes and contents.
        fs::rename(fixture.home / c.folder, outside / "moved");
        fixture.home.makeSymlink(outside / "moved", c.folder);
        // This uses the real mover, so an item that slipped past the checks would really vanish
        // from the outside folder and turn up in the Trash.
        const auto receipts = OldFileRemoval::moveToTrash({item}, fixture.home.path(),
            DuplicateFinder::defaultSystemScopes(), ::getuid(), {},
            OldFileRemoval::unrecorded(OldFileRemoval::trashMover(fixture.location, fixture.home.path())));
        ASSERT_EQ(receipts.size(), 1u);
        // The path still leads to the scanned file itself, which moved along with its folder.
        // Unlike a file swapped for another one, it is therefore kept for its place and not as
        // changed.
        EXPECT_EQ(receipts[0].kept, OldFileRemoval::outsideHome);
        EXPECT_EQ(outside.readFile("moved/" + c.item), contents);
        EXPECT_TRUE(fs::is_empty(fixture.home / ".local/share/Trash/files"));
    }
}

// Opening a FIFO for reading waits until someone writes to it, so a check that opened the list
// without looking at its type would hang here instead of failing.
TEST(OldFileRemoval, ABackupWithAFifoForItsPropertyListIsNotReadAsOne)
{
    OldFileRemovalFixture fixture;
    fixture.backup("phone", {{"Device Name", "Phone"}});
    const OldFile backup = fixture.scannedBackup("phone");
    const std::string info = backup.file.path + "/Info.plist";
    fs::remove(info);
    ASSERT_EQ(::mkfifo(info.c_str(), 0600), 0);
    OldFile sameSecond = backup; // making the FIFO changed the folder's modification time
    // With no recorded time, a differing folder time can't be the reason for the answer; the FIFO
    // has to be.
    sameSecond.file.modifiedAt = std::nullopt;
    EXPECT_FALSE(DeviceBackupFinder(fixture.home.path()).unchangedBackup(sameSecond));
}

// Takes a folder and a single file through the checks and the real mover, then puts the file back
// through a journal entry that the test writes itself. The backup stays in the Trash.
TEST(OldFileRemoval, TrashMoverMovesFilesAndWholeBackupsAndRecoverPutsThemBack)
{
    OldFileRemovalFixture fixture;
    const auto &home = fixture.home;
    fixture.backup("phone", {{"Device Name", "Phone"}}, "photos");
    home.writeFile("Documents/video.mov", "video");
    const std::vector<OldFile> items
        = {fixture.scannedBackup("phone"), fixture.file(home / "Documents/video.mov", Kind::large)};
    const auto receipts = OldFileRemoval::moveToTrash(items, home.path(), DuplicateFinder::defaultSystemScopes(),
        ::getuid(), {}, OldFileRemoval::unrecorded(OldFileRemoval::trashMover(fixture.location, fixture.home.path())));
    ASSERT_EQ(receipts.size(), 2u);
    // Fatal, because the paths in the Trash are dereferenced further down. The streamed reason is
    // evaluated just when the assertion fails, which is when there is one to read.
    ASSERT_FALSE(receipts[0].kept) << *receipts[0].kept;
    ASSERT_FALSE(receipts[1].kept) << *receipts[1].kept;
    EXPECT_EQ(receipts[0].trashed, home / ".local/share/Trash/files/phone");
    EXPECT_FALSE(fixture.exists(std::string(test::backups) + "/phone"));
    EXPECT_EQ(home.readFile(".local/share/Trash/files/phone/00/0001"), "photos");
    EXPECT_NE(home.readFile(".local/share/Trash/info/video.mov.trashinfo").find("Path="), std::string::npos);

    EXPECT_TRUE(RecoveryJournal::record({{items[1].file.path, *receipts[1].trashed, 5}}, "Old Files", fixture.journal,
        fixture.trash, systemNow()));
    const auto entries = RecoveryJournal::current(fixture.journal, fixture.trash);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(RecoveryJournal::putBack(entries[0], fixture.journal, fixture.location));
    EXPECT_EQ(home.readFile("Documents/video.mov"), "video");
}

// Duplicates and Old Files move a file whose name leaves no room for ".trashinfo" under a
// shortened name, the one planned for Recover, and list it with its whole original path.
TEST(OldFileRemoval, BothFindersMoveLongNamesUnderThePlannedShortenedName)
{
    using Move = OldFileRemoval::Mover;
    // The two finders' movers take different item types. Each make returns a function that takes
    // an OldFile, so one loop can drive both.
    struct Mover {
        const char *name;
        std::function<Move(const TrashLocation &, const std::string &)> make;
    };
    const Mover movers[] = {
        {"Duplicates",
            [](const TrashLocation &location, const std::string &home) -> Move {
                // The mover is stored inside the returned function, so it lives as long as that
                // does. Duplicates' mover needs just the file part of the item.
                return [mover = DuplicateRemoval::trashMover(location, home)](
                           const OldFile &item, const DuplicateRemoval::Announce &announce,
                           const std::string &planned, std::stop_token stop) {
                    return mover(item.file, announce, planned, std::move(stop));
                };
            }},
        {"Old Files",
            [](const TrashLocation &location, const std::string &home) -> Move {
                return OldFileRemoval::trashMover(location, home);
            }},
    };
    for (const Mover &mover : movers) {
        for (const test::LongName &c : test::longNames()) {
            SCOPED_TRACE(std::string(mover.name) + ", " + c.label);
            OldFileRemovalFixture fixture;
            std::vector<OldFile> items;
            // Two files of the same name in two folders: the second finds its name taken in the
            // Trash and needs one of its own, which must still leave room for the suffix.
            for (const std::string folder : {"Documents/one/", "Documents/two/"}) {
                fixture.home.writeFile(folder + c.name, "contents");
                items.push_back(fixture.file(fixture.home / (folder + c.name), Kind::large));
            }
            // Planned for both files at once, while neither has moved, so the plan itself has to
            // allow for the first file taking the name.
            const auto planned = DuplicateRemoval::plannedPaths(
                fixture.location, fixture.home.path(), {items[0].file, items[1].file});
            ASSERT_EQ(planned.size(), 2u);
            const Move move = mover.make(fixture.location, fixture.home.path());
            for (std::size_t i = 0; i < items.size(); ++i) {
                std::vector<std::string> announced;
                // The mover isn't told the planned name, so the equality below shows that planning
                // and moving arrive at the same one. The callback agrees to the move and notes the
                // path, which must be announced once and be the final one.
                const auto moved = move(items[i],
                    [&](const std::string &, const std::string &trashed) {
                        announced.push_back(trashed);
                        return std::expected<void, std::string> {};
                    },
                    {}, {});
                ASSERT_TRUE(moved && *moved) << (moved ? "" : moved.error().reason);
                EXPECT_EQ(**moved, planned[i]);
                EXPECT_EQ(announced, std::vector<std::string> {**moved});
                const std::string name = fileName(**moved);
                // A file name holds at most NAME_MAX bytes, 255 on Linux, and ".trashinfo" takes
                // 10 of them, so 245 are left for the name in the Trash.
                EXPECT_LE(name.size() + std::string_view(".trashinfo").size(), std::size_t {NAME_MAX});
                // The first name must be a plain cut of the original. The second ends in two
                // characters that set it apart from the first, so they are left out before the
                // comparison.
                EXPECT_TRUE(c.name.starts_with(name.substr(0, name.size() - (i == 0 ? 0 : 2))));
                // The line breaks on both sides make this match the whole line, so a shortened
                // path in the info file would fail even though the name in the Trash is shortened.
                EXPECT_NE(fixture.home.readFile(".local/share/Trash/info/" + name + ".trashinfo")
                              .find("\nPath=" + TrashLocation::infoPath(items[i].file.path) + "\n"),
                    std::string::npos);
            }
        }
    }
}

// What a finder's removal or its mover alone made of one listed file.
struct Removed {
    std::optional<std::string> kept; // why it stayed; nothing when it moved
};

// The ways each finder takes a file it listed to the Trash: the whole removal, which checks
// the file first, and the mover alone, as when the change comes right after that check.
struct FinderRemover {
    const char *name;
    std::function<Removed(OldFileRemovalFixture &, const OldFile &)> remove;
};

// Brings a mover's result into the same form as a whole removal's receipt: a result, with or
// without a path, counts as moved, and an error becomes its sentence.
Removed keptOrMoved(const DuplicateRemoval::TrashResult &moved)
{
    return {moved ? std::nullopt : std::optional(DuplicateRemoval::reason(moved.error()))};
}

// The names carry meaning: a test below tells a mover alone from a whole removal by whether the
// name ends in "mover", so a new entry has to keep to that. The entries hold no state; the fixture
// comes in with each call.
const std::vector<FinderRemover> &finderRemovers()
{
    static const std::vector<FinderRemover> removers {
        {"Duplicates",
            [](OldFileRemovalFixture &f, const OldFile &item) {
                // The file and a copy of it, as one group of the scan.
                const DuplicateGroup group {"digest", item.file.size, {item.file, f.keeper}};
                // The item is selected and the keeper isn't, so the group keeps a copy and the
                // lack of a survivor can't be the reason the file stays.
                const auto receipts = DuplicateRemoval::moveToTrash({item.file.path}, {group}, f.home.path(),
                    DuplicateRemoval::unrecorded(DuplicateRemoval::trashMover(f.location, f.home.path())));
                // An empty list is returned as Removed {}, which reads like a move, so the count
                // is checked first to make that case fail.
                EXPECT_EQ(receipts.size(), 1u);
                return receipts.empty() || receipts[0].outcome.kind == DuplicateRemoval::Outcome::Kind::trashed
                    ? Removed {}
                    : Removed {receipts[0].outcome.reason};
            }},
        {"Duplicates' mover",
            [](OldFileRemovalFixture &f, const OldFile &item) {
                return keptOrMoved(DuplicateRemoval::unrecorded(DuplicateRemoval::trashMover(f.location, f.home.path()))(item.file));
            }},
        {"Old Files",
            [](OldFileRemovalFixture &f, const OldFile &item) {
                const auto receipts
                    = OldFileRemoval::moveToTrash({item}, f.home.path(), DuplicateFinder::defaultSystemScopes(),
                        ::getuid(), {}, OldFileRemoval::unrecorded(OldFileRemoval::trashMover(f.location, f.home.path())));
                EXPECT_EQ(receipts.size(), 1u);
                return receipts.empty() ? Removed {} : Removed {receipts[0].kept};
            }},
        {"Old Files' mover",
            [](OldFileRemovalFixture &f, const OldFile &item) {
                return keptOrMoved(OldFileRemoval::unrecorded(OldFileRemoval::trashMover(f.location, f.home.path()))(item));
            }},
    };
    return removers;
}

// Between the review and the confirmation a folder the user reviewed is moved out of the home
// and a link takes its name: no finder takes the file from outside the home into the home
// Trash, however deep below that folder it lies. A removal says why; a mover alone, reached
// after that check, finds it changed.
TEST(OldFileRemoval, NoFinderTakesAFileWhoseFolderMovedOutOfTheHome)
{
    struct Case {
        const char *label;
        std::size_t levels; // of "d/" between the folder and the file
    };
    // Each level adds two bytes, "/d". With PATH_MAX at 4096 on Linux, 4096 / 2 + 10 gives 2058
    // levels and 4116 bytes, over the limit before the home's own path is counted.
    const Case cases[] = {{"in the folder", 0}, {"past the longest path", PATH_MAX / 2 + 10}};
    for (const Case &c : cases) {
        for (const FinderRemover &remover : finderRemovers()) {
            SCOPED_TRACE(std::string(remover.name) + ", " + c.label);
            test::TemporaryFolder outside; // beside the home, as /srv is beside /home
            OldFileRemovalFixture fixture;
            fixture.home.makeFolder("reviewed/dups");
            fixture.home.writeFile("keep/copy.bin", "same");
            // The keeper lies outside the reviewed folder, so it stays in place when that folder
            // leaves the home.
            fixture.keeper = fixture.file(fixture.home / "keep/copy.bin", Kind::large).file;
            std::string path = fixture.home / "reviewed/dups";
            std::optional<RawStat> found;
            if (c.levels == 0) {
                fixture.home.writeFile("reviewed/dups/copy.bin", "same");
                found = sys::statAt(AT_FDCWD, path + "/copy.bin").value_or(RawStat {});
            }
            // The file is made and looked at relative to its folder's descriptor, since the system
            // would refuse its full path as too long. Levels before the last are passed over.
            const test::DeepTree deep(path, c.levels, [&](int fd, std::size_t level) {
                if (level != c.levels)
                    return;
                test::DeepTree::file(fd, "copy.bin", "same");
                found = sys::statAt(fd, "copy.bin").value_or(RawStat {});
            });
            ASSERT_TRUE(found);
            for (std::size_t level = 0; level < c.levels; ++level)
                path += "/d";
            const OldFile item = OldFileRemovalFixture::file(path + "/copy.bin", *found);
            // One rename moves the tree at any depth. With the link in place the item's path still
            // spells the same but now leads out of the home.
            fs::rename(fixture.home / "reviewed/dups", outside / "dups");
            fixture.home.makeSymlink(outside / "dups", "reviewed/dups");

            const Removed removed = remover.remove(fixture, item);
            const bool whole = !std::string_view(remover.name).ends_with("mover");
            EXPECT_EQ(removed.kept, std::string(whole ? OldFileRemoval::outsideHome : DuplicateRemoval::changed));
            EXPECT_EQ(test::DeepTree::readFile(outside / "dups", c.levels, "copy.bin"), "same");
            EXPECT_TRUE(fs::is_symlink(fixture.home / "reviewed/dups"));
            EXPECT_TRUE(fs::is_empty(fixture.home / ".local/share/Trash/files"));
            // An info file without its file would list something in the Trash that never got
            // there, so this folder has to be empty too.
            EXPECT_TRUE(fs::is_empty(fixture.home / ".local/share/Trash/info"));
        }
    }
}

// A file whose path is longer than the system takes whole is reached folder by folder and
// moved like any other.
TEST(OldFileRemoval, BothFindersMoveAFileWhosePathIsLongerThanAnyPathTheSystemTakes)
{
    for (const FinderRemover &remover : finderRemovers()) {
        SCOPED_TRACE(remover.name);
        OldFileRemovalFixture fixture;
        fixture.home.writeFile("keep/copy.bin", "same");
        fixture.keeper = fixture.file(fixture.home / "keep/copy.bin", Kind::large).file;
        // The levels alone exceed PATH_MAX, so the test doesn't depend on how long the temporary
        // home's path is; the check on the finished path below confirms it.
        constexpr std::size_t levels = PATH_MAX / 2 + 10; // "d/" a level
        std::optional<RawStat> deepest;
        fixture.home.makeFolder("deep");
        const test::DeepTree deep(fixture.home / "deep", levels, [&](int fd, std::size_t level) {
            if (level != levels)
                return;
            test::DeepTree::file(fd, "copy.bin", "same");
            deepest = sys::statAt(fd, "copy.bin").value_or(RawStat {});
        });
        ASSERT_TRUE(deepest);
        std::string path = fixture.home / "deep";
        for (std::size_t level = 0; level < levels; ++level)
            path += "/d";
        path += "/copy.bin";
        ASSERT_GT(path.size(), std::size_t {PATH_MAX});
        const OldFile item = OldFileRemovalFixture::file(path, *deepest);

        const Removed removed = remover.remove(fixture, item);
        EXPECT_EQ(removed.kept, std::nullopt);
        // In the Trash the file lies directly under files with its short name, so an ordinary path
        // reads it again.
        EXPECT_EQ(fixture.home.readFile(".local/share/Trash/files/copy.bin"), "same");
        // The end of the recorded path together with its line break shows that the path was
        // written to its last part and not cut at the limit.
        EXPECT_NE(fixture.home.readFile(".local/share/Trash/info/copy.bin.trashinfo").find("/d/d/copy.bin\n"),
            std::string::npos);
    }
}
} // namespace
} // namespace quarnvel
