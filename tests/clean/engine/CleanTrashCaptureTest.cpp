/*
 * Moves reviewed cache folders from a temporary home into its Trash and checks the result on disk:
 * the item under files, its listing under info, and the receipt returned. A test scans and plans
 * first, then removes, sometimes with a record that hears of each move or a step hook that
 * interferes just after the item has been captured. The cases follow the removal in order, from
 * refusals before any move, through a capture that is undone or cannot be undone, to restoring an
 * item as a desktop would.
 */
#include "CleanHomeFixture.h"
#include "clean/engine/CleanRemovalService.h"
#include "clean/engine/CleanTrashPlan.h"
#include "foundation/TrashFailure.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "support/DesktopTrash.h"
#include "support/FileChecks.h"
#include "support/LongNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
using Status = CleanRemovalStatus;
using Tree = std::map<std::string, std::string>;

// The tests work through the home and configuration shared by the fixture, and SetUp puts the same
// two cache folders into each new home. Paths held here are relative to the home, while plans and
// receipts carry absolute ones.
class CleanTrashCaptureTest : public ::testing::Test, protected test::CleanHomeFixture {
protected:
    void SetUp() override
    {
        // Root also ignores permission bits, so the case that needs an unwritable folder could not
        // fail as intended. Skipping in SetUp keeps the test body from running.
        if (::getuid() == 0)
            GTEST_SKIP() << "the Trash takes only an ordinary user's own data";
        home.writeFile(app + "/folder/one", "1");
        home.writeFile(app + "/two", "22");
        home.writeFile(other + "/data", "333");
    }

    // Scans afresh on each call, so the plan describes the files as they are at that moment; a
    // test must finish preparing them first. An entry is selected by its category, a colon and its
    // absolute path.
    CleanRemovalPlan plan(const std::set<std::string> &relatives)
    {
        std::set<std::string> selected;
        for (const std::string &relative : relatives)
            selected.insert("appCachesAndLogs:" + home / relative);
        auto made = CleanRemovalService(configuration).makePlan(scan(), selected);
        EXPECT_TRUE(made) << made.error().message();
        return made ? *made : CleanRemovalPlan {};
    }

    // Plans and removes one item in a single step, for tests that change nothing between review
    // and removal. A hook set on the service beforehand still runs, and an omitted record means
    // that nobody is told of the move.
    CleanRemovalItemResult removeOne(
        CleanRemovalService &service, const std::string &relative, const CleanTrashRecord &record = {})
    {
        auto result = service.remove(plan({relative}), {}, {}, record);
        EXPECT_TRUE(result) << result.error().message();
        if (!result || result->items.size() != 1)
            return {};
        return result->items.front();
    }

    // The names in one of the Trash's folders, sorted.
    std::vector<std::string> entries(const std::string &folder) const
    {
        std::vector<std::string> names;
        // With an error code the iterator becomes the end iterator when the folder is missing, so
        // a Trash that was never created reads as empty and does not throw. Directory order is
        // unspecified, hence the sort before returning.
        std::error_code missing;
        for (const auto &entry : fs::directory_iterator(home / (trash + "/" + folder), missing))
            names.push_back(entry.path().filename());
        std::ranges::sort(names);
        return names;
    }

    // The Path line of an item's listing in the Trash.
    std::string listedPath(const std::string &name) const
    {
        // The value is returned as it is written in the file, so tests compare it with
        // TrashLocation::infoPath and not with a plain path. A missing listing gives an empty
        // result.
        std::ifstream info(home / (trash + "/info/" + name + ".trashinfo"));
        std::string line;
        while (std::getline(info, line)) {
            if (line.starts_with("Path="))
                return line.substr(5);
        }
        return {};
    }

    [[nodiscard]] TrashLocation location() const
    {
        return TrashLocation::production(HomeLayout::forHome(configuration.home, ::getuid()));
    }

    const std::string app = "Library/Caches/com.example.app";
    const std::string other = "Library/Caches/com.example.other";
    const std::string trash = ".local/share/Trash";
    // Built from the member above it. Members are initialised in the order of declaration, so this
    // one has to stay after trash.
    const std::string files = trash + "/files";
    // The form in which trees are compared: paths relative to the item, with "dir" for a folder
    // and "file:" followed by the contents for a file.
    const Tree appTree {{"folder", "dir"}, {"folder/one", "file:1"}, {"two", "file:22"}};
};

// The item itself is the Trash's entry, under the Trash's own name for it, listed with its
// place: the desktop puts it back there. Recover is told the names before anything moves,
// and each again right before its listing claims it.
TEST_F(CleanTrashCaptureTest, EachItemIsTheTrashEntryThatTheDesktopPutsBack)
{
    // An older entry already uses the item's name in both files and info, so the new one has to
    // take com.example.app.2. The folder is then made private, because a Trash that others can
    // read is refused.
    home.writeFile(files + "/com.example.app/older", "someone else's");
    home.writeFile(trash + "/info/com.example.app.trashinfo", "[Trash Info]\nPath=/elsewhere\n");
    home.makeFolder(files, 0700);
    const CleanRemovalPlan reviewed = plan({app, other});
    // The names are planned after the older entry is in place and before anything is removed. The
    // loop below then requires the planned, the announced and the final names to agree.
    CleanTrashRecord record {cleanPlannedTrashMoves(reviewed, location()), {}};
    std::vector<RecoveryMove> announced;
    // Returning an empty value lets the move go on. The copies are kept so that what was announced
    // can be compared with the receipts once the removal is over.
    record.announce = [&](const RecoveryMove &move) -> std::expected<void, std::string> {
        const std::string name = fs::path(move.trashed).filename();
        EXPECT_FALSE(test::exists(home / (trash + "/info/" + name + ".trashinfo"))) << "heard before it is claimed";
        EXPECT_TRUE(test::exists(move.original)) << "heard before it moves";
        announced.push_back(move);
        return {};
    };
    auto result = CleanRemovalService(configuration).remove(reviewed, {}, {}, record);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->items.size(), 2u);
    ASSERT_EQ(record.planned.size(), 2u);
    ASSERT_EQ(announced.size(), 2u);

    const std::string names[] = {"com.example.app.2", "com.example.other"};
    const Tree trees[] = {appTree, {{"data", "file:333"}}};
    for (std::size_t i = 0; i < 2; ++i) {
        const CleanRemovalItemResult &receipt = result->items[i];
        SCOPED_TRACE(receipt.path);
        EXPECT_EQ(receipt.status, Status::removed) << receipt.message;
        EXPECT_EQ(receipt.message, "Moved to Trash; empty Trash to free storage.");
        EXPECT_EQ(receipt.estimatedRemovedBytes, 0) << "nothing is freed until the Trash is emptied";
        EXPECT_EQ(receipt.movedToTrash, home / (files + "/" + names[i]));
        EXPECT_EQ(record.planned[i].original, receipt.path);
        EXPECT_EQ(record.planned[i].trashed, receipt.movedToTrash);
        EXPECT_EQ(record.planned[i].bytes, reviewed.items[i].displayBytes());
        EXPECT_EQ(announced[i].trashed, record.planned[i].trashed);
        EXPECT_EQ(announced[i].bytes, record.planned[i].bytes);
        EXPECT_FALSE(test::exists(receipt.path));
        EXPECT_EQ(tree(files + "/" + names[i]), trees[i]);
        EXPECT_EQ(listedPath(names[i]), TrashLocation::infoPath(receipt.path));
        // The leading newline makes sure that the key starts a line of its own and is not merely
        // found inside the path.
        EXPECT_NE(home.readFile(trash + "/info/" + names[i] + ".trashinfo").find("\nDeletionDate="), std::string::npos);
    }

    // Runs only after both items have been checked, since restoring takes them and their listings
    // out of the Trash. What is left must be the older entry alone, with its listing.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(test::desktopRestore(home / trash, names[i]), result->items[i].path);
        EXPECT_EQ(tree(fs::relative(result->items[i].path, home.path())), trees[i]);
    }
    EXPECT_EQ(entries("files"), std::vector<std::string> {"com.example.app"}) << "the older entry stays";
    EXPECT_EQ(entries("info"), std::vector<std::string> {"com.example.app.trashinfo"});
}

TEST_F(CleanTrashCaptureTest, RefusedBeforeAnythingMoves)
{
    struct Case {
        const char *name;
        std::function<void(CleanScanConfiguration &)> prepare;
        std::string relative;
        std::string message;
    };
    const std::string readable = trashReadableSentence("~/" + files);
    // With mode 0770 the group can both read and write, and the message about writing is the one
    // expected. In the link case the target's files folder is private, so the link itself is the
    // only reason to refuse.
    const Case cases[] = {
        {"a Trash others can list", [&](auto &) { home.makeFolder(files, 0755); }, app, readable},
        {"a Trash its group can read", [&](auto &) { home.makeFolder(files, 0750); }, app, readable},
        {"a Trash others can write", [&](auto &) { home.makeFolder(files, 0770); }, app,
            "Other users can change your Trash folder, so nothing was moved into it. Make it writable by you alone, "
            "then try again."},
        {"a Trash replaced by a link",
            [&](auto &) {
                home.makeFolder("elsewhere/files", 0700);
                home.makeFolder(".local/share", 0700);
                home.makeSymlink(home / "elsewhere", trash);
            },
            app,
            "Your Trash folder is a link or a file instead of a folder, so nothing was moved into it. Put a folder in "
            "its place, then try again."},
        // The home Trash is protected before review; one injected elsewhere is caught here.
        {"an item inside the Trash",
            [&](CleanScanConfiguration &c) {
                home.writeFile("Bin/files/old/data", "x");
                c.trashFolder = home / "Bin";
                // The folder has to be added as a scan root, or the plan would have no item to
                // select there.
                c.roots.emplace_back().url = home / "Bin/files/old";
            },
            "Bin/files/old", "Trash cleanup requires reviewed current-user data outside Trash."},
        {"a Trash that cannot be created", [&](auto &) { home.makeFolder(".local/share", 0500); }, app,
            "Quarnvel has no permission to move items to the Trash."},
    };
    std::error_code ignored;
    for (const Case &c : cases) {
        // Clears the Trash and the modes left by the previous case, so each case starts without a
        // Trash unless it prepares one.
        fs::remove_all(home / ".local");
        CleanScanConfiguration changed = configuration;
        c.prepare(changed);
        // The plan helper reads the fixture's configuration, so the case's version is swapped in
        // while it runs and swapped out afterwards. After the second swap, changed holds the
        // case's version again and goes to the service, and the fixture is as it was for the next
        // case.
        std::swap(changed, configuration);
        const CleanRemovalPlan reviewed = plan({c.relative});
        std::swap(changed, configuration);
        CleanRemovalService service(changed);
        auto result = service.remove(reviewed);
        ASSERT_TRUE(result) << c.name;
        ASSERT_EQ(result->items.size(), 1u) << c.name;
        EXPECT_EQ(result->items[0].status, Status::skipped) << c.name;
        EXPECT_EQ(result->items[0].message, c.message) << c.name;
        EXPECT_FALSE(result->items[0].movedToTrash) << c.name;
        EXPECT_TRUE(test::exists(home / c.relative)) << c.name;
        // The last case takes away write permission, which is given back here so that the folder
        // can be cleared away later. The error is ignored because a case need not have created
        // this folder.
        fs::permissions(home / ".local/share", fs::perms::owner_all, ignored);
        // The item inside the Trash uses another Trash folder and lies in it already, so only the
        // cases that try to move the app folder can expect both lists to be empty.
        if (c.relative == app) {
            EXPECT_TRUE(entries("files").empty()) << c.name << ": nothing moved";
            EXPECT_TRUE(entries("info").empty()) << c.name << ": nothing listed";
        }
    }
}

// Recover hears of a name before its listing claims it: when it cannot, nothing is claimed
// and nothing moves.
TEST_F(CleanTrashCaptureTest, AMoveRecoverCannotHearOfIsNotMade)
{
    CleanRemovalService service(configuration);
    const std::string refusal = "Recover couldn't save its record (the disk is full), so nothing more was moved.";
    // The refusal text reaches the receipt word for word, so whoever supplies the callback also
    // decides what the user reads.
    const CleanTrashRecord record {{}, [&](const RecoveryMove &) -> std::expected<void, std::string> {
                                       return std::unexpected(refusal);
                                   }};
    const CleanRemovalItemResult receipt = removeOne(service, app, record);
    EXPECT_EQ(receipt.status, Status::skipped);
    EXPECT_EQ(receipt.message, refusal);
    EXPECT_FALSE(receipt.movedToTrash);
    EXPECT_EQ(tree(app), appTree);
    EXPECT_TRUE(entries("files").empty());
    EXPECT_TRUE(entries("info").empty());
}

TEST_F(CleanTrashCaptureTest, CaptureThatCannotBeVerifiedIsMovedBackAndNothingIsLost)
{
    CleanRemovalService service(configuration);
    // The hook fires when the item is already in the Trash and listed, but before its contents are
    // compared with the plan. Four bytes appended to a file at that point make the comparison
    // fail, which forces the service to move the item back.
    service.setStepHook([&](CleanRemovalStep step, const std::string &) {
        if (step != CleanRemovalStep::afterCapture)
            return;
        ASSERT_EQ(entries("files"), std::vector<std::string> {"com.example.app"});
        ASSERT_EQ(entries("info"), std::vector<std::string> {"com.example.app.trashinfo"});
        // Something wrote to the item while it moved.
        std::ofstream(home / (files + "/com.example.app/two"), std::ios::app) << "late";
    });
    const CleanRemovalItemResult receipt = removeOne(service, app);
    // Skipped, not failed, because the item is back at its old place and nothing was lost.
    EXPECT_EQ(receipt.status, Status::skipped);
    EXPECT_EQ(receipt.message, "Captured Trash contents differ from the reviewed manifest.");
    EXPECT_FALSE(receipt.movedToTrash);
    // The late write has to survive as well, so the expected tree is the original one with "22"
    // turned into "22late".
    Tree back = appTree;
    back["two"] = "file:22late";
    EXPECT_EQ(tree(app), back) << "put back where it was, with what was written";
    EXPECT_TRUE(entries("files").empty());
    EXPECT_TRUE(entries("info").empty()) << "the desktop's listing goes with the item";
}

// What cannot go back stays whole; the desktop lists it only where it is.
TEST_F(CleanTrashCaptureTest, CaptureThatCannotBePutBackStaysWholeAndListedOnlyWhereItIs)
{
    const std::string changed = "The Trash changed while the item moved, or is no longer this user's alone. Some "
                                "entries were already removed; no rollback is available.";
    // The flag listed covers two expectations at once: that the receipt names a place in the Trash
    // and that the info file remains. Both hold only if the item is still under the name it was
    // listed with.
    struct Case {
        const char *name;
        std::function<void()> change;
        std::string message;
        std::string where; // the item, relative to the home
        bool listed; // in the Trash, named by its old place
    };
    // Each change blocks the way back differently. The first occupies the original place, so the
    // item stays in the Trash as a proper entry. The other two move it aside and put an empty
    // private folder where it was, so the service no longer finds its item there; the listing is
    // withdrawn, as it would describe the wrong folder.
    const Case cases[] = {
        {"a replacement at the original name", [&] { home.makeFolder(app); },
            "A replacement appeared at the source; the captured item was preserved in Trash. The captured item "
            "remains in Trash.",
            files + "/com.example.app", true},
        {"the Trash's files replaced",
            [&] {
                fs::rename(home / files, home / (trash + "/files-aside"));
                home.makeFolder(files, 0700);
            },
            changed, trash + "/files-aside/com.example.app", false},
        {"the item's name in the Trash taken",
            [&] {
                fs::rename(home / (files + "/com.example.app"), home / (trash + "/aside"));
                home.makeFolder(files + "/com.example.app", 0700);
            },
            changed, trash + "/aside", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / ".local");
        // The previous case can leave a replacement folder here and the item itself in the Trash,
        // so both are removed and the item is written anew.
        fs::remove_all(home / app);
        home.writeFile(app + "/folder/one", "1");
        home.writeFile(app + "/two", "22");
        CleanRemovalService service(configuration);
        service.setStepHook([&](CleanRemovalStep step, const std::string &) {
            if (step == CleanRemovalStep::afterCapture)
                c.change();
        });
        const CleanRemovalItemResult receipt = removeOne(service, app);
        // Failed, not skipped, because the item has left its place and could not be returned.
        EXPECT_EQ(receipt.status, Status::failed);
        EXPECT_EQ(receipt.message, c.message);
        EXPECT_EQ(receipt.movedToTrash.has_value(), c.listed);
        EXPECT_EQ(tree(c.where), appTree) << "nothing is lost";
        EXPECT_EQ(test::exists(home / (trash + "/info/com.example.app.trashinfo")), c.listed);
        if (c.listed) {
            EXPECT_EQ(listedPath("com.example.app"), TrashLocation::infoPath(home / app));
        }
    }
}

// A name too long to be listed whole is cut to fit, and the listing names the whole place.
TEST_F(CleanTrashCaptureTest, AnItemWithALongNameIsListedWithItsWholePlace)
{
    for (const test::LongName &c : test::longNames()) {
        SCOPED_TRACE(c.label);
        const std::string relative = "Library/Caches/" + c.name;
        home.writeFile(relative + "/data", "1");
        CleanRemovalService service(configuration);
        const CleanRemovalItemResult receipt = removeOne(service, relative);
        EXPECT_EQ(receipt.status, Status::removed) << receipt.message;
        ASSERT_TRUE(receipt.movedToTrash);
        const std::string name = fs::path(*receipt.movedToTrash).filename();
        // The expected name comes from the same helper that builds Trash names, so this test does
        // not spell out where a name is cut.
        EXPECT_EQ(name, trashCandidate(c.name, 1, cleanTrashSeparator));
        EXPECT_EQ(home.readFile(files + "/" + name + "/data"), "1");
        EXPECT_EQ(listedPath(name), TrashLocation::infoPath(home / relative));
        EXPECT_FALSE(test::exists(home / relative));
        // A name that was cut no longer tells what the item was called, so the full original path
        // returned here has to come from the listing. Reading the file afterwards shows that the
        // contents came back with it.
        EXPECT_EQ(test::desktopRestore(home / trash, name), home / relative);
        EXPECT_EQ(home.readFile(relative + "/data"), "1");
    }
}

} // namespace
} // namespace quarnvel
