#include "foundation/CountedPutBack.h"

#include "foundation/ActivityLog.h"
#include "foundation/SupportFolder.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "support/FileChecks.h"
#include "support/TemporaryFolder.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// A put back of one Duplicates cleanup of five copies, as the app wires it in a home of its
// own, killed after the given number of copies came back (none: it runs to its end).
TEST(CountedPutBack, AKillMidwayLeavesActivityCountingWhatCameBack)
{
    struct Case {
        int killedAfter; // 0: not killed
        std::int64_t back;
    };
    const Case cases[] = {{1, 1}, {3, 3}, {0, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.killedAfter);
        test::TemporaryFolder home;
        const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
        const TrashLocation location = TrashLocation::production(layout);
        const std::string journal = SupportFolder::recoveryJournal(layout);
        const std::string activity = SupportFolder::activityLog(layout);
        const std::string trash = RecoveryJournal::trash(location);
        home.makeFolder("Documents");
        const auto documents = sys::openat(AT_FDCWD, home / "Documents", O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(documents);
        std::vector<RecoveryMove> moves;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "copy " + std::to_string(i);
            home.writeFile("Documents/" + name, name);
            const auto moved = moveIntoTrash(location, documents->get(), name, home / ("Documents/" + name));
            ASSERT_TRUE(moved);
            moves.push_back({home / ("Documents/" + name), *moved, 10});
        }
        ASSERT_TRUE(RecoveryJournal::record(moves, "Duplicates", journal, trash, systemNow()));
        ActivityLog::append("Duplicates", 5, 50, false, systemNow(), activity);
        const auto batches = RecoveryBatch::group(RecoveryJournal::current(journal, trash));
        ASSERT_EQ(batches.size(), 1u);

        const auto putBack = [&] {
            int back = 0;
            return putBackCounted(batches.front(), journal, location, activity, systemNow(),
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

        std::int64_t inDocuments = 0;
        for (const RecoveryMove &move : moves)
            inDocuments += test::exists(move.original) ? 1 : 0;
        EXPECT_EQ(inDocuments, c.back);
        const auto records = ActivityLog::all(activity);
        ASSERT_EQ(records.size(), 2u) << "one record for the put back, whatever its size";
        const auto back = std::ranges::find_if(records, &ActivityRecord::putBack);
        ASSERT_NE(back, records.end());
        EXPECT_EQ(back->feature, "Duplicates");
        EXPECT_EQ(back->items, c.back);
        EXPECT_EQ(ActivityLog::totalBytes(records), 50 - 10 * c.back);
        EXPECT_EQ(RecoveryJournal::current(journal, trash).size(), static_cast<std::size_t>(5 - c.back));
        // The desktop lists exactly the copies still in the Trash.
        std::int64_t listed = 0;
        for (const RecoveryMove &move : moves) {
            const std::string name = move.trashed.substr(move.trashed.rfind('/') + 1);
            listed += test::exists(layout.trashFolder + "/info/" + name + ".trashinfo") ? 1 : 0;
        }
        EXPECT_EQ(listed, 5 - c.back);
    }
}

} // namespace
} // namespace quarnvel
