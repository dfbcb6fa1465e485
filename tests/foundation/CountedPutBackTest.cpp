#include "foundation/CountedPutBack.h"

#include "foundation/ActivityLog.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"
#include "platform/FileLock.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "support/FileChecks.h"
#include "support/FileSizeLimit.h"
#include "support/Polling.h"
#include "support/TemporaryFolder.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// Five copies of 10 bytes in the Documents of a home of its own, wired as the app wires it.
struct HomeOfFive {
    test::TemporaryFolder home;
    HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    TrashLocation location = TrashLocation::production(layout);
    std::string journal = SupportFolder::recoveryJournal(layout);
    std::string activity = SupportFolder::activityLog(layout);
    std::string trash = RecoveryJournal::trash(location);
    std::vector<RecoveryMove> moves;

    HomeOfFive()
    {
        home.makeFolder("Documents");
        for (int i = 0; i < 5; ++i)
            home.writeFile("Documents/copy " + std::to_string(i), "copy " + std::to_string(i));
    }

    // Moves each copy into the Trash, announcing it first when announce is given.
    void moveAll(const TrashRecordAnnounce &announce = {})
    {
        const auto documents = sys::openat(AT_FDCWD, home / "Documents", O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(documents);
        for (int i = 0; i < 5; ++i) {
            const std::string name = "copy " + std::to_string(i);
            const std::string original = home / ("Documents/" + name);
            std::optional<std::string> refusal;
            const auto moved
                = moveIntoTrash(location, documents->get(), name, original, announcing(announce, original, refusal));
            ASSERT_TRUE(moved);
            moves.push_back({original, *moved, 10});
        }
    }
};

// One Duplicates cleanup of the five copies: moved into the Trash, recorded for Recover and
// in Activity.
struct CleanupOfFive : HomeOfFive {
    std::vector<RecoveryBatch> batches;

    CleanupOfFive()
    {
        moveAll();
        EXPECT_TRUE(RecoveryJournal::record(moves, "Duplicates", journal, trash, systemNow()));
        ActivityLog::append("Duplicates", 5, 50, false, systemNow(), activity);
        batches = RecoveryBatch::group(RecoveryJournal::current(journal, trash));
    }

    // The copies at their original place.
    [[nodiscard]] std::int64_t back() const
    {
        return std::ranges::count_if(moves, [](const RecoveryMove &move) { return test::exists(move.original); });
    }

    // Recover, read as start-up reads it, and Activity agree with what is back, and the
    // desktop lists exactly the copies still in the Trash.
    void expectCounted(std::int64_t expected) const
    {
        EXPECT_EQ(back(), expected);
        EXPECT_EQ(RecoveryJournal::current(journal, trash).size(), static_cast<std::size_t>(5 - expected));
        const auto records = ActivityLog::all(activity);
        ASSERT_EQ(records.size(), 2u) << "one record for the put back, whatever its size";
        const auto putBack = std::ranges::find_if(records, &ActivityRecord::putBack);
        ASSERT_NE(putBack, records.end());
        EXPECT_EQ(putBack->feature, "Duplicates");
        EXPECT_EQ(putBack->items, expected);
        EXPECT_EQ(ActivityLog::totalBytes(records), 50 - 10 * expected);
        std::int64_t listed = 0;
        for (const RecoveryMove &move : moves) {
            const std::string name = move.trashed.substr(move.trashed.rfind('/') + 1);
            listed += test::exists(layout.trashFolder + "/info/" + name + ".trashinfo") ? 1 : 0;
        }
        EXPECT_EQ(listed, 5 - expected);
    }
};

// A put back killed after the given number of copies came back (none: it runs to its end).
TEST(CountedPutBack, AKillMidwayLeavesActivityCountingWhatCameBack)
{
    struct Case {
        int killedAfter; // 0: not killed
        std::int64_t back;
    };
    const Case cases[] = {{1, 1}, {3, 3}, {0, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.killedAfter);
        CleanupOfFive f;
        ASSERT_EQ(f.batches.size(), 1u);

        const auto putBack = [&] {
            int back = 0;
            return putBackCounted(f.batches.front(), f.journal, f.location, f.activity, systemNow(),
                [&](const RecoveryEntry &, PutBackStep step) {
                    if (step == PutBackStep::moved && ++back == c.killedAfter)
                        std::raise(SIGKILL);
                });
        };
        if (c.killedAfter > 0) {
            ASSERT_TRUE(test::killedIn([&] { (void)putBack(); }));
        } else {
            EXPECT_EQ(putBack().restored, 5);
        }
        f.expectCounted(c.back);
    }
}

// The kill comes while the put back waits to write Activity, held by another writer (a second
// Quarnvel writing its history): what came back by then is counted, once the journal is read.
TEST(CountedPutBack, AKillBeforeActivityIsWrittenIsCountedByTheNextReading)
{
    CleanupOfFive f;
    ASSERT_EQ(f.batches.size(), 1u);
    {
        const auto held = FileLock::acquire(f.activity);
        ASSERT_TRUE(held);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)putBackCounted(f.batches.front(), f.journal, f.location, f.activity, systemNow());
            ::_exit(0);
        }
        const bool someBack = test::pollUntil([&] { return f.back() > 0; });
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(someBack);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the put back did not wait for Activity";
    }
    f.expectCounted(f.back());
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

// A removal of the five copies through the recorder, as every remover records one, whose own
// Activity record is never written (the history's disk full, a kill): the next reading of
// the journal counts it, once, and a Put Back All afterwards takes off no more than it added.
TEST(CountedPutBack, ARemovalWhoseRecordWasNeverWrittenIsCountedByTheNextReading)
{
    enum class End { written, historyFull, killedBeforeRecord, killedAfterRecord };
    struct Case {
        const char *name;
        End end;
    };
    const Case cases[] = {
        {"its record written", End::written},
        {"the history cannot be written", End::historyFull},
        {"killed before its record and outcome", End::killedBeforeRecord},
        {"killed after its record, before its outcome", End::killedAfterRecord},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeOfFive f;
        ActivityLog::append("Clean", 2, 700, false, systemNow(), f.activity); // another feature's cleanup
        const auto remove = [&] {
            RecoveryRecorder recovery("Duplicates", f.journal, f.trash, systemNow, f.activity);
            f.moveAll([&](const std::string &original, const std::string &trashed) {
                return recovery.announce({original, trashed, 10});
            });
            for (const RecoveryMove &move : f.moves)
                recovery.add(move);
            if (c.end == End::killedBeforeRecord)
                std::raise(SIGKILL);
            {
                std::optional<test::FileSizeLimit> full;
                if (c.end == End::historyFull)
                    full.emplace(1);
                recovery.count({5, 50});
            }
            if (c.end == End::killedAfterRecord)
                std::raise(SIGKILL);
        };
        if (c.end == End::killedBeforeRecord || c.end == End::killedAfterRecord)
            ASSERT_TRUE(test::killedIn(remove));
        else
            remove();

        const std::vector<RecoveryBatch> batches = RecoveryBatch::group(RecoveryJournal::current(f.journal, f.trash));
        ASSERT_EQ(batches.size(), 1u);
        ASSERT_EQ(batches.front().entries.size(), 5u);
        const auto cleanups = [&] {
            std::vector<ActivityRecord> found;
            for (const ActivityRecord &record : ActivityLog::all(f.activity)) {
                if (record.feature == "Duplicates" && !record.putBack)
                    found.push_back(record);
            }
            return found;
        };
        ASSERT_EQ(cleanups().size(), 1u);
        EXPECT_EQ(cleanups().front().items, 5);
        EXPECT_EQ(cleanups().front().bytes, 50);
        EXPECT_FALSE(cleanups().front().permanent);

        EXPECT_EQ(putBackCounted(batches.front(), f.journal, f.location, f.activity, systemNow()).restored, 5);
        const auto records = ActivityLog::all(f.activity);
        EXPECT_EQ(records.size(), 3u);
        EXPECT_EQ(ActivityLog::putBackBytes(records), 50);
        EXPECT_EQ(ActivityLog::totalBytes(records), 700) << "the other cleanup is all that stays counted";
        EXPECT_EQ(cleanups().size(), 1u) << "counting the put back settles nothing twice";
    }
}

} // namespace
} // namespace quarnvel
