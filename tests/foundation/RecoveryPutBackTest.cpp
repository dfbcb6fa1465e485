#include "foundation/RecoveryJournal.h"
#include "platform/Sys.h"
#include "platform/TrashMove.h"
#include "support/DeepTree.h"
#include "support/FileChecks.h"
#include "support/RecoveryFixture.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;

using PutBackFixture = test::RecoveryFixture;

TEST(RecoveryPutBack, MovesTheItemBackAndTidiesTheTrash)
{
    PutBackFixture f;
    const auto first = f.trashed("a");
    const auto second = f.trashed("b");
    const auto loose = f.trashed("c", "");

    ASSERT_TRUE(RecoveryJournal::putBack(first, f.journal, f.location));
    EXPECT_EQ(f.home.readFile("Documents/a"), "contents of a");
    EXPECT_TRUE(f.exists(".local/share/Trash/files/Quarnvel-Clean-1")); // b is still in it
    EXPECT_TRUE(f.exists(".local/share/Trash/info/Quarnvel-Clean-1.trashinfo"));

    ASSERT_TRUE(RecoveryJournal::putBack(second, f.journal, f.location));
    EXPECT_FALSE(f.exists(".local/share/Trash/files/Quarnvel-Clean-1"));
    EXPECT_FALSE(f.exists(".local/share/Trash/info/Quarnvel-Clean-1.trashinfo"));

    ASSERT_TRUE(RecoveryJournal::putBack(loose, f.journal, f.location));
    EXPECT_EQ(f.home.readFile("Documents/c"), "contents of c");
    EXPECT_TRUE(f.exists(".local/share/Trash/files")); // the Trash folder itself stays
    EXPECT_FALSE(f.exists(".local/share/Trash/info/c.trashinfo"));

    EXPECT_TRUE(RecoveryJournal::current(f.journal, f.trash).empty());
}

// A kill while the last item's private folder is tidied away never leaves the desktop a
// listed entry without its item.
TEST(RecoveryPutBack, AKillWhileTidyingLeavesNoInfoFileWithoutItsItem)
{
    PutBackFixture f;
    const auto entry = f.trashed("a");
    ASSERT_TRUE(test::killedIn([&] {
        (void)RecoveryJournal::putBack(entry, f.journal, f.location, [](const RecoveryEntry &, PutBackStep step) {
            if (step == PutBackStep::infoRemoved)
                std::raise(SIGKILL);
        });
    }));
    EXPECT_EQ(f.home.readFile("Documents/a"), "contents of a");
    EXPECT_FALSE(f.exists(".local/share/Trash/info/Quarnvel-Clean-1.trashinfo"));
    EXPECT_TRUE(RecoveryJournal::current(f.journal, f.trash).empty());
}

// An item put straight into the Trash, as the desktop lists it, and recorded for Recover.
RecoveryEntry trashedForReal(PutBackFixture &f, const std::string &name)
{
    f.home.writeFile("Documents/" + name, "contents of " + name);
    const auto documents = sys::openat(AT_FDCWD, f.home / "Documents", O_RDONLY | O_DIRECTORY);
    EXPECT_TRUE(documents);
    const auto moved = moveIntoTrash(f.location, documents->get(), name, f.home / ("Documents/" + name));
    EXPECT_TRUE(moved);
    EXPECT_TRUE(RecoveryJournal::record(
        {{f.home / ("Documents/" + name), *moved, 1}}, "Duplicates", f.journal, f.trash, systemNow()));
    for (const RecoveryEntry &entry : RecoveryJournal::current(f.journal, f.trash)) {
        if (entry.trashed == *moved)
            return entry;
    }
    ADD_FAILURE() << "not recorded: " << name;
    return {};
}

// A kill right after the item came back, before the Trash was tidied: once the process has
// ended, reading the journal takes away the Trash's record of an item that is back where
// it was under its recorded identity, and nothing that is not.
TEST(RecoveryPutBack, AKillBeforeTheTidyingIsSettledByTheNextReading)
{
    struct Case {
        const char *name;
        bool privateFolder;
        void (*after)(PutBackFixture &); // what happened between the kill and the reading
        bool recordGone;
    };
    const Case cases[] = {
        {"top of the Trash", false, [](PutBackFixture &) {}, true},
        {"private folder", true, [](PutBackFixture &) {}, true},
        {"original replaced since",
            false,
            [](PutBackFixture &f) {
                std::filesystem::rename(f.home / "Documents/a", f.home / "kept"); // keeps the inode from reuse
                f.home.writeFile("Documents/a", "another file");
            },
            false},
        {"name taken in the Trash since", false,
            [](PutBackFixture &f) { f.home.writeFile(".local/share/Trash/files/a", "someone else's"); }, false},
        // Another program trashing a file of the same name has claimed it: its record is
        // written, its file not yet moved in.
        {"name claimed in the Trash since", false,
            [](PutBackFixture &f) {
                f.home.writeFile(".local/share/Trash/info/a.trashinfo",
                    "[Trash Info]\nPath=" + (f.home / "Music/a") + "\nDeletionDate=2026-03-01T09:30:00\n");
            },
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PutBackFixture f;
        const RecoveryEntry entry = c.privateFolder ? f.trashed("a") : trashedForReal(f, "a");
        const std::string record
            = c.privateFolder ? ".local/share/Trash/info/Quarnvel-Clean-1.trashinfo" : ".local/share/Trash/info/a.trashinfo";
        ASSERT_TRUE(f.exists(record));
        ASSERT_TRUE(test::killedIn([&] {
            (void)RecoveryJournal::putBack(entry, f.journal, f.location, [](const RecoveryEntry &, PutBackStep step) {
                if (step == PutBackStep::moved)
                    std::raise(SIGKILL);
            });
        }));
        EXPECT_TRUE(f.exists(record)) << "the kill came before the tidying";
        c.after(f);

        EXPECT_TRUE(RecoveryJournal::current(f.journal, f.trash).empty());
        EXPECT_EQ(f.exists(record), !c.recordGone);
        if (c.privateFolder) {
            EXPECT_FALSE(f.exists(".local/share/Trash/files/Quarnvel-Clean-1"));
        }
        EXPECT_EQ(f.home.readFile(".local/share/Quarnvel/Recovery.json.batches"), "") << "settled";
    }
}

// A mark left by an earlier version names one entry by its own id: a kill right after its
// item came back is settled by the next reading all the same.
TEST(RecoveryPutBack, AMarkOfOneEntryIsSettledAsBefore)
{
    PutBackFixture f;
    const RecoveryEntry entry = f.trashed("a");
    fs::rename(entry.trashed, entry.original); // back, the Trash not yet tidied
    std::ofstream(f.home / ".local/share/Quarnvel/Recovery.json.batches", std::ios::app)
        << R"({"puttingBack":")" << entry.id.toString() << R"(","pid":0,"started":0})" << "\n";

    EXPECT_TRUE(RecoveryJournal::current(f.journal, f.trash).empty());
    EXPECT_FALSE(f.exists(".local/share/Trash/info/Quarnvel-Clean-1.trashinfo"));
    EXPECT_FALSE(f.exists(".local/share/Trash/files/Quarnvel-Clean-1"));
    EXPECT_EQ(f.home.readFile(".local/share/Quarnvel/Recovery.json.batches"), "") << "settled";
}

// A put back on a pool thread may still be ending while the process exits (the last test of a
// run, a quit): what it touches of the journal's own state is never destroyed under it.
std::atomic<bool> exitArmed = false;
std::atomic<bool> exitReached = false;
std::atomic<bool> workerDone = false;

// Registered before the journal's state first exists, so it runs after that state's
// destructor would have: only then is the waiting put back let go.
void letThePutBackEndDuringExit()
{
    if (!exitArmed)
        return;
    exitReached = true;
    for (int waited = 0; waited < 10'000 && !workerDone; ++waited)
        ::usleep(1000);
}

TEST(RecoveryPutBack, APutBackEndingWhileTheProcessExitsTouchesNothingDestroyed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, so the exit order is known
    std::atexit(letThePutBackEndDuringExit);
    PutBackFixture f;
    const RecoveryEntry entry = f.trashed("a");
    EXPECT_EXIT(
        {
            exitArmed = true;
            std::atomic<bool> moved = false;
            std::thread([&] {
                (void)RecoveryJournal::putBack(entry, f.journal, f.location, [&](const RecoveryEntry &, PutBackStep step) {
                    if (step != PutBackStep::moved)
                        return;
                    moved = true;
                    while (!exitReached)
                        ::usleep(1000);
                });
                workerDone = true;
            }).detach();
            while (!moved)
                ::usleep(1000);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// An item whose original path is longer than the system takes whole comes back, also when its
// put back is cut short right after the move and settled by the next reading.
TEST(RecoveryPutBack, PutsBackFromAnyDepth)
{
    constexpr std::size_t levels = PATH_MAX / 2 + 10; // "d/" a level
    for (const bool cutShort : {false, true}) {
        SCOPED_TRACE(cutShort ? "cut short after the move" : "whole");
        PutBackFixture f;
        f.home.makeFolder("Documents/deep");
        std::string original = f.home / "Documents/deep";
        for (std::size_t level = 0; level < levels; ++level)
            original += "/d";
        original += "/a";
        ASSERT_GT(original.size(), std::size_t {PATH_MAX});
        std::optional<std::string> trashed;
        const test::DeepTree deep(f.home / "Documents/deep", levels, [&](int fd, std::size_t level) {
            if (level != levels)
                return;
            test::DeepTree::file(fd, "a", "deep");
            const auto moved = moveIntoTrash(f.location, fd, "a", original);
            ASSERT_TRUE(moved) << moved.error().message();
            trashed = *moved;
        });
        ASSERT_TRUE(trashed);
        ASSERT_TRUE(RecoveryJournal::record({{original, *trashed, 4}}, "Duplicates", f.journal, f.trash, systemNow()));
        const auto entries = RecoveryJournal::current(f.journal, f.trash);
        ASSERT_EQ(entries.size(), 1u);

        if (cutShort) {
            ASSERT_TRUE(test::killedIn([&] {
                (void)RecoveryJournal::putBack(entries[0], f.journal, f.location,
                    [](const RecoveryEntry &, PutBackStep step) {
                        if (step == PutBackStep::moved)
                            std::raise(SIGKILL);
                    });
            }));
            EXPECT_TRUE(RecoveryJournal::current(f.journal, f.trash).empty());
        } else {
            const auto back = RecoveryJournal::putBack(entries[0], f.journal, f.location);
            ASSERT_TRUE(back) << message(back.error());
        }
        EXPECT_EQ(test::DeepTree::readFile(f.home / "Documents/deep", levels, "a"), "deep");
        EXPECT_FALSE(f.exists(".local/share/Trash/files/a"));
        EXPECT_FALSE(f.exists(".local/share/Trash/info/a.trashinfo"));
    }
}

// The original folder is reached through the links that lead to the folders the Trash lies in
// (a home spelled through a link), and below them through none: a folder on the way replaced by
// a link since keeps the item in the Trash.
TEST(RecoveryPutBack, ReachesTheOriginalFolderWithoutALinkPutOnTheWay)
{
    struct Case {
        const char *name;
        bool spelledThroughALink;
        const char *linked; // below the home, moved outside and linked back
        std::optional<PutBackError> error;
    };
    const Case cases[] = {
        {"a home spelled through a link", true, nullptr, std::nullopt},
        {"the original folder linked out of the home", false, "Documents/Photos", PutBackError::failed},
        {"a folder on the way linked out of the home", false, "Documents", PutBackError::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PutBackFixture f;
        test::TemporaryFolder outside;
        test::TemporaryFolder spelling;
        spelling.makeSymlink(f.home.path(), "home");
        const std::string home = c.spelledThroughALink ? spelling / "home" : f.home.path();
        f.home.writeFile("Documents/Photos/a", "photo");
        const auto folder = sys::openat(AT_FDCWD, f.home / "Documents/Photos", O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(folder);
        const auto trashed = moveIntoTrash(f.location, folder->get(), "a", home + "/Documents/Photos/a");
        ASSERT_TRUE(trashed);
        ASSERT_TRUE(RecoveryJournal::record(
            {{home + "/Documents/Photos/a", *trashed, 5}}, "Duplicates", f.journal, f.trash, systemNow()));
        const auto entries = RecoveryJournal::current(f.journal, f.trash);
        ASSERT_EQ(entries.size(), 1u);
        if (c.linked) {
            fs::rename(f.home / c.linked, outside / "moved");
            f.home.makeSymlink(outside / "moved", c.linked);
        }

        const auto back = RecoveryJournal::putBack(entries[0], f.journal, f.location);
        if (c.error) {
            ASSERT_FALSE(back);
            EXPECT_EQ(back.error(), *c.error);
            EXPECT_EQ(f.home.readFile(".local/share/Trash/files/a"), "photo");
            EXPECT_FALSE(test::exists(outside / "moved/a"));
            EXPECT_FALSE(test::exists(outside / "moved/Photos/a"));
        } else {
            ASSERT_TRUE(back) << message(back.error());
            EXPECT_EQ(f.home.readFile("Documents/Photos/a"), "photo");
        }
    }
}

TEST(RecoveryPutBack, RefusesWithoutTouchingAnything)
{
    struct Case {
        const char *name;
        void (*change)(PutBackFixture &, RecoveryEntry &);
        PutBackError error;
        bool stillInTrash;
    };
    const Case cases[] = {
        {"occupied by a file", [](PutBackFixture &f, RecoveryEntry &) { f.home.writeFile("Documents/a", "new"); },
            PutBackError::occupied, true},
        {"occupied by a dangling link",
            [](PutBackFixture &f, RecoveryEntry &) { f.home.makeSymlink("nowhere", "Documents/a"); },
            PutBackError::occupied, true},
        {"folder deleted", [](PutBackFixture &f, RecoveryEntry &) { fs::remove_all(f.home / "Documents"); },
            PutBackError::folderMissing, true},
        {"folder replaced by a file",
            [](PutBackFixture &f, RecoveryEntry &) {
                fs::remove_all(f.home / "Documents");
                f.home.writeFile("Documents", "");
            },
            PutBackError::folderMissing, true},
        {"parent step",
            [](PutBackFixture &f, RecoveryEntry &e) { e.trashed = f.trash + "Quarnvel-Clean-1/../Quarnvel-Clean-1/a"; },
            PutBackError::notInTrash, true},
        {"outside the Trash", [](PutBackFixture &f, RecoveryEntry &e) { e.trashed = f.home / "Documents/x"; },
            PutBackError::notInTrash, true},
        {"emptied from the Trash", [](PutBackFixture &, RecoveryEntry &e) { fs::remove(e.trashed); },
            PutBackError::notInTrash, false},
        {"replaced in the Trash",
            [](PutBackFixture &f, RecoveryEntry &e) {
                fs::rename(e.trashed, f.home / "kept"); // keeps the inode from being reused
                f.home.writeFile(".local/share/Trash/files/Quarnvel-Clean-1/a", "someone else");
            },
            PutBackError::notInTrash, true},
    };
    for (const Case &c : cases) {
        PutBackFixture f;
        RecoveryEntry entry = f.trashed("a");
        const std::string recorded = entry.trashed;
        c.change(f, entry);
        const auto result = RecoveryJournal::putBack(entry, f.journal, f.location);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        EXPECT_EQ(f.exists(recorded.substr(f.home.path().size() + 1)), c.stillInTrash) << c.name;
        if (c.error == PutBackError::occupied) {
            EXPECT_EQ(f.home.readFile(recorded.substr(f.home.path().size() + 1)), "contents of a") << c.name;
        }
    }
}

TEST(RecoveryPutBack, UnreachableTrashIsNoAccess)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reaches any folder";
    PutBackFixture f;
    const auto entry = f.trashed("a");
    ::chmod((f.home / ".local/share/Trash/files/Quarnvel-Clean-1").c_str(), 0000);
    const auto result = RecoveryJournal::putBack(entry, f.journal, f.location);
    ::chmod((f.home / ".local/share/Trash/files/Quarnvel-Clean-1").c_str(), 0700);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PutBackError::noAccess);
}

// A folder of the account's own that it may not write is a matter of access, not of who owns
// it: only another account's folder gets the administrator sentence.
TEST(RecoveryPutBack, AnOwnReadOnlyFolderIsNoAccess)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes any folder";
    PutBackFixture f;
    const auto entry = f.trashed("a");
    const std::string documents = (f.home / "Documents");
    ::chmod(documents.c_str(), 0555);
    const auto result = RecoveryJournal::putBack(entry, f.journal, f.location);
    ::chmod(documents.c_str(), 0755);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PutBackError::noAccess);
    EXPECT_TRUE(f.exists(".local/share/Trash/files/Quarnvel-Clean-1/a"));
}

TEST(RecoveryPutBack, BatchReportsEachFailure)
{
    PutBackFixture f;
    f.trashed("a");
    f.trashed("b");
    f.home.writeFile("Documents/b", "back already");
    const auto batches = RecoveryBatch::group(RecoveryJournal::current(f.journal, f.trash));
    ASSERT_EQ(batches.size(), 2u);
    int restored = 0;
    std::vector<PutBackError> errors;
    for (const RecoveryBatch &batch : batches) {
        const auto result = RecoveryJournal::putBack(batch, f.journal, f.location);
        restored += result.restored;
        for (const auto &[entry, error] : result.failures)
            errors.push_back(error);
    }
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(errors, std::vector<PutBackError> {PutBackError::occupied});
    EXPECT_EQ(RecoveryJournal::current(f.journal, f.trash).size(), 1u);
    EXPECT_EQ(message(PutBackError::occupied),
        "Something with the same name is already back in its original place, so nothing was moved.");
}

} // namespace
} // namespace quarnvel
