/*
 * Checks that ActivityHistory loads its file in the background: load returns with no records yet,
 * the records and their signal arrive later, and a clear made in between discards the late result.
 */
#include "foundation/qt/ActivityHistory.h"

#include "support/TemporaryFolder.h"
#include "support/qt/SettleBackground.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

const Date now = *parseIso8601("2026-03-04T12:00:00Z");

TEST(ActivityHistory, ReadsTheFileOffTheMainThreadAndKeepsOnlyTheLatestLoad)
{
    test::TemporaryFolder home;
    const std::string path = home / "Activity.json";
    ActivityLog::append("Clean", 1, 10, false, now, path);
    // A fixed clock, locale and time zone keep the outcome independent of the machine.
    ActivityHistory history(path, [] { return now; }, WeekCalendar::forLocale("en_US", "UTC"));
    int changes = 0;
    QObject::connect(&history, &ActivityHistory::recordsChanged, [&changes] { ++changes; });

    history.load();
    EXPECT_TRUE(history.records().empty()) << "load returns before the file is read";
    EXPECT_EQ(changes, 0);
    test::settleBackground();
    ASSERT_EQ(history.records().size(), 1u);
    EXPECT_EQ(changes, 1);

    // A clear after a load wins over the load's late result.
    ActivityLog::append("Clean", 1, 10, false, now, path);
    history.load();
    history.clear();
    test::settleBackground();
    EXPECT_TRUE(history.records().empty());
    // The count was 1 before, so the load and the clear together add a single signal.
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace quarnvel
