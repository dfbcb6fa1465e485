/*
 * Moves files to the trash on a disk that fills up partway, then frees the space and checks that
 * journal, history and put-back agree on what moved. The recorder notes a move before and after it
 * happens; the history is caught up later from the journal, so the journal has to be read before
 * the history.
 */
#include "foundation/ActivityLog.h"
#include "foundation/CountedPutBack.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "support/SmallHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// A home on a small file system that fills up after the second of five copies moved: the
// other copies stay, nor can Activity be written; once space is freed, the next reading of
// Recover counts the two that moved, and Put Back All takes off no more than that.
TEST(RemovalFullDiskRoot, ARemovalThatFillsTheDiskIsCountedOnceSpaceIsFreed)
{
    const test::SmallHome small;
    if (!small.mounted())
        GTEST_SKIP() << "needs root and a private mount namespace";
    const test::TemporaryFolder &home = small.folder();
    home.makeFolder(".local/share/Quarnvel", 0700);
    for (int i = 0; i < 5; ++i)
        home.writeFile("Documents/copy " + std::to_string(i), "0123456789");
    const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    const TrashLocation location = TrashLocation::production(layout);
    const std::string journal = SupportFolder::recoveryJournal(layout);
    const std::string activity = SupportFolder::activityLog(layout);
    const std::string trash = RecoveryJournal::trash(location);
    const std::string filler = home / "filler";

    {
        // The block ends the recorder's life while the disk is still full, so nothing it does on
        // destruction can profit from the freed space.
        RecoveryRecorder recovery("Old Files", journal, trash, systemNow, activity);
        const auto documents = sys::openat(AT_FDCWD, home / "Documents", O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(documents);
        int moved = 0;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "copy " + std::to_string(i);
            const std::string original = home / ("Documents/" + name);
            std::optional<std::string> refusal;
            const auto announce = [&](const std::string &from, const std::string &to) {
                return recovery.announce({from, to, 10});
            };
            const auto into
                = moveIntoTrash(location, documents->get(), name, original, announcing(announce, original, refusal));
            // After the disk is full a move is expected to give no new path. Such a copy is
            // neither added to the journal nor counted.
            if (!into)
                continue;
            recovery.add({original, *into, 10});
            // The disk is filled only after add() for the second copy, so both finished moves are
            // recorded while there is still room.
            if (++moved == 2) {
                EXPECT_TRUE(small.fill("filler"));
            }
        }
        EXPECT_EQ(moved, 2);
        recovery.count({moved, 10 * moved});
        recovery.finish();
    }
    EXPECT_TRUE(ActivityLog::all(activity).empty()) << "the history was written on a full disk";

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    const std::vector<RecoveryBatch> batches = RecoveryBatch::group(RecoveryJournal::current(journal, trash));
    // Five copies were tried, but one batch with the two moved entries is expected.
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches.front().entries.size(), 2u);
    std::vector<ActivityRecord> records = ActivityLog::all(activity);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().feature, "Old Files");
    EXPECT_EQ(records.front().items, 2);
    // Two files of 10 bytes each make 20.
    EXPECT_EQ(records.front().bytes, 20);

    EXPECT_EQ(putBackCounted(batches.front(), journal, location, activity, systemNow()).restored, 2);
    records = ActivityLog::all(activity);
    // Putting back adds a second record instead of changing the first. Its 20 bytes are set
    // against the 20 removed, which leaves a total of 0.
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(ActivityLog::putBackBytes(records), 20);
    EXPECT_EQ(ActivityLog::totalBytes(records), 0);
}

} // namespace
} // namespace quarnvel
