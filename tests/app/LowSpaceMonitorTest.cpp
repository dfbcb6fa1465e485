/*
 * Drives the low-space monitor with made-up times and disk figures and reads back the notices it
 * posts. The fixture hands the monitor callbacks onto its own fields, so a test changes a field,
 * runs a check for a chosen moment and counts what arrived. Two notices are covered, the low-space
 * warning and the weekly cleanup reminder, each with its own stored date in a property list that
 * lasts for the whole test. Checks within one test therefore build on each other, and their order
 * matters.
 */
#include "app/LowSpaceMonitor.h"

#include "app/UserNotifier.h"
#include "foundation/ActivityLog.h"
#include "platform/PropertyListStore.h"
#include "support/TemporaryFolder.h"
#include "support/qt/SettleBackground.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;

// Keeps posted notices in order instead of showing them, and holds the click handler so that a
// test can play the user's click.
class RecordingNotifier : public UserNotifier {
public:
    void post(const UserNotice &notice) override { notices.push_back(notice); }
    void setClickHandler(std::function<void()> handler) override { click = std::move(handler); }

    std::vector<UserNotice> notices;
    std::function<void()> click;
};

constexpr std::chrono::seconds day {86'400};
const Date start = Date {} + 24'000h;
const QString weekly = "Caches have had a week to build up. Quarnvel shows what can go before anything changes.";

class LowSpaceTest : public ::testing::Test {
protected:
    LowSpaceTest()
    {
        LowSpaceMonitor::Environment environment;
        environment.defaults = defaults;
        environment.notifier = &notifier;
        // These callbacks read the fixture's fields when called, so a change made after
        // construction counts at the next check.
        environment.isEnabled = [this] { return enabled; };
        environment.reminderSince = [this] { return reminderSince; };
        environment.onOpen = [this] { ++opened; };
        environment.activityLog = folder / "Activity.json";
        environment.homeVolume = [this] { return disk; };
        // Plain digits keep the expected notice texts exact, whatever the locale.
        environment.formatBytes = [](std::int64_t bytes) { return QString::number(bytes) + " B"; };
        environment.clock = [] { return start; };
        monitor = std::make_unique<LowSpaceMonitor>(std::move(environment));
    }

    // Waits with the event loop running, up to ten seconds. A timeout fails the test but leaves
    // only this helper; the caller carries on.
    void check(Date now)
    {
        const QFuture<void> done = monitor->check(now);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10'000));
    }

    [[nodiscard]] std::vector<QString> identifiers() const
    {
        std::vector<QString> result;
        for (const UserNotice &notice : notifier.notices)
            result.push_back(notice.identifier);
        return result;
    }

    test::TemporaryFolder folder;
    std::shared_ptr<PropertyListStore> defaults = std::make_shared<PropertyListStore>(folder / "defaults.plist");
    RecordingNotifier notifier;
    bool enabled = true;
    std::optional<Date> reminderSince;
    // One byte under the warning limit, so a low-space warning is due unless a test changes this.
    std::optional<VolumeCapacity> disk = VolumeCapacity {500'000'000'000, 9'999'999'999};
    int opened = 0;
    // Declared last so that it is destroyed first, while the notifier and the fields its callbacks
    // use still exist.
    std::unique_ptr<LowSpaceMonitor> monitor;
};

TEST_F(LowSpaceTest, WarnsBelowTenDecimalGigabytesAtMostOnceADay)
{
    struct Case {
        std::int64_t free;
        bool warns;
    };
    const Case cases[] = {{9'999'999'999, true}, {10'000'000'000, false}, {0, true}, {-1, false}};
    // Each case first clears the stored date; otherwise the warning for the first case would
    // silence the one for 0 bytes free.
    for (const Case &c : cases) {
        (void)defaults->removeValue(LowSpaceMonitor::lowSpaceKey);
        notifier.notices.clear();
        disk->free = c.free;
        check(start);
        EXPECT_EQ(notifier.notices.size(), c.warns ? 1u : 0u) << c.free;
    }

    disk->free = 5'000;
    (void)defaults->removeValue(LowSpaceMonitor::lowSpaceKey);
    notifier.notices.clear();
    check(start);
    check(start + 900s);
    check(start + day - 1s);
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0],
        (UserNotice {"quarnvel.lowSpace", "Your computer is almost full",
            "5000 B left on the home disk. Open Quarnvel to review what you can clean."}));
    // Exactly 86,400 seconds after the first warning the next one may go out; one second earlier
    // it was held back.
    check(start + day);
    EXPECT_EQ(notifier.notices.size(), 2u);

    // Switched off, or the disk cannot be measured: no warning, whatever the dates.
    enabled = false;
    // Two days after the last warning, so the daily limit cannot be what keeps this quiet.
    check(start + 3 * day);
    enabled = true;
    disk.reset();
    check(start + 3 * day);
    EXPECT_EQ(notifier.notices.size(), 2u);
}

TEST_F(LowSpaceTest, RemindsWeeklyFromTheLatestOfSwitchOnCleanupAndLastReminder)
{
    disk->free = 50'000'000'000;
    enabled = false; // the reminder does not depend on the low-space switch
    reminderSince = start;
    check(start + 7 * day - 1s);
    EXPECT_TRUE(notifier.notices.empty());
    check(start + 7 * day);
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0],
        (UserNotice {"quarnvel.weeklyReminder", "Time for a cleanup", "50000000000 B free. " + weekly}));

    // A cleanup on day 10 moves the next reminder to day 17.
    ActivityLog::append("Clean", 3, 1'000, false, start + 10 * day, folder / "Activity.json");
    // A week after the reminder of day 7, so silence here shows that the cleanup counts.
    check(start + 14 * day);
    check(start + 17 * day - 1s);
    EXPECT_EQ(notifier.notices.size(), 1u);
    disk.reset(); // unmeasured: the reminder goes out without the free space
    check(start + 17 * day);
    ASSERT_EQ(notifier.notices.size(), 2u);
    EXPECT_EQ(notifier.notices[1].body, weekly);

    // Off: nothing. On again: a fresh week from that moment.
    reminderSince.reset();
    check(start + 30 * day);
    EXPECT_EQ(notifier.notices.size(), 2u);
    reminderSince = start + 31 * day;
    // Twenty days after the last reminder but only six after switching on, so nothing is due until
    // day 31 + 7 = 38.
    check(start + 37 * day);
    EXPECT_EQ(notifier.notices.size(), 2u);
    check(start + 38 * day);
    EXPECT_EQ(notifier.notices.size(), 3u);
}

TEST_F(LowSpaceTest, StoredValuesOfAnotherTypeCountAsNeverSent)
{
    ASSERT_TRUE(defaults->setValue(LowSpaceMonitor::lowSpaceKey, "yesterday"));
    ASSERT_TRUE(defaults->setValue(LowSpaceMonitor::weeklyReminderKey, std::int64_t {1}));
    // More than a week back, so the reminder is due as soon as the unusable stored value is passed
    // over.
    reminderSince = start - 8 * day;
    check(start);
    // The order is checked too: the reminder is posted before the warning.
    EXPECT_EQ(identifiers(), (std::vector<QString> {"quarnvel.weeklyReminder", "quarnvel.lowSpace"}));
    // The dates went in as dates.
    EXPECT_TRUE(defaults->value(LowSpaceMonitor::lowSpaceKey)->get<PlistDate>());
    EXPECT_TRUE(defaults->value(LowSpaceMonitor::weeklyReminderKey)->get<PlistDate>());
}

TEST_F(LowSpaceTest, StartChecksAtOnceAndAClickOpensTheWindow)
{
    monitor->start();
    test::settleBackground();
    EXPECT_EQ(identifiers(), std::vector<QString> {"quarnvel.lowSpace"});
    // Stops here if no handler was set, since calling an empty std::function throws.
    ASSERT_TRUE(notifier.click);
    notifier.click();
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace quarnvel
