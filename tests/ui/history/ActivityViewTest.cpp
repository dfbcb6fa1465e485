/*
 * Checks the activity page against a history file written into a temporary home. Tests append
 * records to the file, open a page over it, let background work settle and then find the widgets
 * by object name. The page reads the file when it is shown, so a record appended later appears
 * only after the page is shown again or a new one is opened. Clock, locale and time zone are
 * fixed, which lets the tests compare whole texts.
 */
#include "ui/ActivityView.h"

#include "clean/engine/CleanNativeByteFormatter.h"
#include "foundation/DataFile.h"
#include "foundation/PreferenceKeys.h"
#include "foundation/WeekCalendar.h"
#include "foundation/qt/ActivityHistory.h"
#include "foundation/qt/AppPreferences.h"
#include "platform/PropertyListStore.h"
#include "support/TemporaryFolder.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/ActivityChart.h"
#include "ui/history/RecoverViewClock.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;
using test::only;
using test::settleBackground;
using test::shown;

using test::now;

// The page over a fixture home's history and settings.
struct ActivityPage {
    // Declared first because the paths below are built from it; it is also destroyed last, after
    // the page that reads from it.
    test::TemporaryFolder home;
    std::string path = home / ".local/share/Quarnvel/Activity.json";
    // Settings go to a file in the fixture home too, so the user's own settings stay untouched.
    // The tests read this store directly to see what was saved.
    std::shared_ptr<PropertyListStore> store = std::make_shared<PropertyListStore>(home / "settings.plist");
    AppPreferences preferences {store};
    std::unique_ptr<ActivityView> page;

    // Writes to the file without telling an open page. The defaults describe the plainest record:
    // one item, moved to the Trash by "Clean".
    void append(
        std::int64_t bytes, Date date, std::int64_t items = 1, bool permanent = false, const char *feature = "Clean")
    {
        ActivityLog::append(feature, items, bytes, permanent, date, path);
    }

    // May be called again in a test: the new page replaces the old one, so widget pointers taken
    // before the call must not be used after it.
    void open()
    {
        auto *history = new ActivityHistory(
            path, [] { return now; }, WeekCalendar::forLocale("en_US", "UTC"));
        page = std::make_unique<ActivityView>(history, preferences, DateTexts("en_US", "UTC"), [](std::int64_t bytes) {
            return QString::fromStdString(CleanNativeByteFormatter::string(bytes, "en_US"));
        });
        page->resize(988, 760);
        page->show();
        settleBackground();
    }

    [[nodiscard]] QString label(const char *identifier) const
    {
        // A missing label gives an empty text, so a comparison fails with a message instead of
        // crashing on a null pointer.
        QLabel *found = only<QLabel>(*page, identifier);
        return found ? found->text() : QString();
    }
    [[nodiscard]] QList<QWidget *> weeks() const { return shown<QWidget>(*page, "qv-activity-week"); }
};

TEST(ActivityView, WithoutHistoryShowsTheEmptyStateAndTheReminder)
{
    ActivityPage p;
    p.open();
    EXPECT_TRUE(only<QWidget>(*p.page, "qv-activity-empty"));
    EXPECT_TRUE(shown<QWidget>(*p.page, "qv-activity-chart").empty());
    QCheckBox *reminder = only<QCheckBox>(*p.page, "qv-activity-reminder");
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->text(), "Remind me to clean up every week");
    EXPECT_EQ(reminder->toolTip(), "A notice a week after your last cleanup. Turn it off here or in Settings.");
    EXPECT_FALSE(reminder->isChecked());
    // Clicks near the left edge, on the box itself. A check box can be wider than its text, and a
    // click in the empty part beyond it does nothing.
    QTest::mouseClick(reminder, Qt::LeftButton, {}, QPoint(6, reminder->height() / 2));
    EXPECT_TRUE(p.preferences.weeklyReminder());
    EXPECT_TRUE(AppPreferences::flag(*p.store, preferenceKeys::weeklyReminder, false)) << "stored";
    // The other direction: a change made in the preferences reaches the check box while the page
    // is open.
    p.preferences.setWeeklyReminder(false);
    EXPECT_FALSE(reminder->isChecked());
}

TEST(ActivityView, SummaryListAndChart)
{
    ActivityPage p;
    // The row texts below place now at noon UTC on Wednesday, Mar 4, 2026. Seven and eight days
    // earlier both fall in the week of Feb 22, so those two records share one bar.
    p.append(2'000'000, now - 1h, 3); // this week
    p.append(500'000, now - 7 * 24h, 2, true, "Apps"); // last week
    p.append(-40, now - 8 * 24h, 1); // hand-edited: negative
    p.append(9'000'000'000, now - 400 * 24h, 10); // long before the chart
    p.open();
    // The total covers the whole history: the record from 400 days ago supplies the 9 GB, though
    // it is too old for the chart.
    EXPECT_EQ(p.label("qv-activity-total"), "9 GB");
    EXPECT_EQ(p.label("qv-activity-count"), "cleaned up in 4 cleanups");

    const auto rows = shown<QWidget>(*p.page, "qv-activity-row");
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(test::textOf(*rows[0], "qv-activity-row-feature"), "Clean");
    EXPECT_EQ(
        test::textOf(*rows[0], "qv-activity-row-detail"), "Mar 4, 2026, 11:00\u202fAM · 3 items · moved to the Trash");
    EXPECT_EQ(test::textOf(*rows[0], "qv-activity-row-size"), "2 MB");
    EXPECT_EQ(test::textOf(*rows[1], "qv-activity-row-detail"), "Feb 25, 2026, 12:00\u202fPM · 2 items · deleted");
    // A negative size is shown as zero, but the record keeps its row and counts as a cleanup.
    EXPECT_EQ(test::textOf(*rows[2], "qv-activity-row-size"), "0 KB");

    // Twelve weeks, oldest on the left; the current one starts on Sunday, Mar 1.
    const auto weeks = p.weeks();
    ASSERT_EQ(weeks.size(), 12);
    EXPECT_EQ(weeks[11]->toolTip(), "2 MB in 3 items");
    EXPECT_EQ(weeks[11]->accessibleName(), "Week of Mar 1, 2026: 2 MB");
    EXPECT_EQ(weeks[10]->toolTip(), "500 KB in 3 items"); // 500 KB plus the negative record's -40 bytes
    EXPECT_EQ(weeks[0]->toolTip(), "Nothing cleaned");
    // Eleven weeks, or 77 days, before Mar 1, 2026. A week without records still gets its bar and
    // its name.
    EXPECT_EQ(weeks[0]->accessibleName(), "Week of Dec 14, 2025: 0 KB");
    for (int index = 1; index < 12; ++index)
        EXPECT_EQ(weeks[index]->x() - weeks[index - 1]->x(), weeks[1]->x() - weeks[0]->x()) << "equal shares";

    // One cleanup that moved some items and deleted others is one row and one cleanup.
    ActivityLog::appendCleanup("Clean", {2, 1'000}, {1, 2'000}, now - 2h, p.path);
    p.open();
    EXPECT_EQ(p.label("qv-activity-count"), "cleaned up in 5 cleanups");
    const auto mixed = shown<QWidget>(*p.page, "qv-activity-row");
    // The new record is two hours old, so it sorts between the one from an hour ago and last
    // week's. Its two parts are added up: 2 and 1 items, 1,000 and 2,000 bytes.
    ASSERT_EQ(mixed.size(), 5);
    EXPECT_EQ(test::textOf(*mixed[1], "qv-activity-row-detail"),
        "Mar 4, 2026, 10:00\u202fAM · 3 items · 2 moved to the Trash, 1 deleted");
    EXPECT_EQ(test::textOf(*mixed[1], "qv-activity-row-size"), "3 KB");

    EXPECT_EQ(p.label("qv-activity-note"),
        "Sizes are measured before each cleanup. Items in the Trash still use space until you empty it.");
}

TEST(ActivityView, BarsScaleToTheLargestWeek)
{
    // The scale is the size that fills the chart's full height, so a bar's height depends on both
    // numbers and its opacity on bytes alone.
    struct Case {
        std::int64_t bytes;
        std::int64_t scale;
        double height;
        double opacity;
    };
    // Full height is 120, so 50 of 100 gives 60. One byte of 1,000 would give 0.12 and is raised
    // to the minimum of 4; zero and negative sizes get that minimum too, but faint. The last case
    // fails if bytes are multiplied by the height in 64-bit integers before dividing, since that
    // overflows.
    const Case cases[] = {
        {0, 1, 4, 0.10},
        {-5, 1, 4, 0.10},
        {1, 1, 120, 0.85},
        {50, 100, 60, 0.85},
        {1, 1000, 4, 0.85},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 120, 0.85},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(ActivityChart::barHeight(c.bytes, c.scale), c.height) << c.bytes;
        EXPECT_DOUBLE_EQ(ActivityChart::barOpacity(c.bytes), c.opacity) << c.bytes;
    }
}

TEST(ActivityView, ListsTheNewestTwoHundredAndCountsAll)
{
    ActivityPage p;
    // The records start 400 days back and go further by a minute each, so all 250 lie before the
    // chart's first week.
    std::vector<ActivityRecord> records;
    for (int index = 0; index < 250; ++index)
        records.push_back({Uuid::random(), now - 400 * 24h - std::chrono::minutes(index), "Clean", 1, 1000, false});
    ASSERT_TRUE(saveDataFile(p.path, ActivityLog::encode(records), Replacing::soundFile));
    p.open();
    EXPECT_EQ(shown<QWidget>(*p.page, "qv-activity-row").size(), 200);
    EXPECT_EQ(p.label("qv-activity-count"), "cleaned up in 250 cleanups");
    // 250 records of 1,000 bytes each: the 50 that get no row are still part of the sum.
    EXPECT_EQ(p.label("qv-activity-total"), "250 KB");
    // Nothing in the chart's weeks: twelve minimal bars.
    for (QWidget *week : p.weeks())
        EXPECT_EQ(week->toolTip(), "Nothing cleaned");
}

TEST(ActivityView, ClearsTheHistoryOnlyWhenConfirmed)
{
    ActivityPage p;
    p.append(1'000'000, now - 1h);
    p.open();
    EXPECT_EQ(p.label("qv-activity-count"), "cleaned up in 1 cleanup");

    ASSERT_TRUE(test::clickWhenEnabled(only<QPushButton>(*p.page, "qv-activity-clear")));
    // The click returns while the question is still open, so the test can inspect the dialog and
    // press its buttons itself.
    QMessageBox *confirmation = p.page->clearConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_TRUE(confirmation->isVisible());
    EXPECT_EQ(confirmation->windowModality(), Qt::WindowModal);
    EXPECT_EQ(confirmation->text(), "Clear the activity history?");
    EXPECT_EQ(confirmation->informativeText(),
        "Only this list is removed. Nothing in the Trash or on your computer changes.");
    QTest::mouseClick(confirmation->button(QMessageBox::Cancel), Qt::LeftButton);
    settleBackground();
    // Once answered, the page no longer hands out the dialog; the second round has to fetch the
    // new one instead of reusing this pointer.
    EXPECT_FALSE(p.page->clearConfirmation());
    EXPECT_EQ(shown<QWidget>(*p.page, "qv-activity-row").size(), 1);
    EXPECT_TRUE(std::filesystem::exists(p.path));

    ASSERT_TRUE(test::clickWhenEnabled(only<QPushButton>(*p.page, "qv-activity-clear")));
    confirmation = p.page->clearConfirmation();
    ASSERT_TRUE(confirmation);
    // Cancel is a standard button and can be asked for by role; this one has its own text and is
    // found by its object name.
    auto *clear = confirmation->findChild<QPushButton *>("qv-activity-clear-confirm");
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->text(), "Clear history");
    QTest::mouseClick(clear, Qt::LeftButton);
    settleBackground();
    // Clearing removes the file itself rather than leaving an empty history behind.
    EXPECT_FALSE(std::filesystem::exists(p.path));
    EXPECT_TRUE(only<QWidget>(*p.page, "qv-activity-empty"));
    EXPECT_TRUE(shown<QWidget>(*p.page, "qv-activity-row").empty());
}

TEST(ActivityView, ReloadsEachTimeItIsShown)
{
    ActivityPage p;
    p.open();
    EXPECT_TRUE(only<QWidget>(*p.page, "qv-activity-empty"));
    // The page has already loaded an empty history, and this write goes past it; hiding and
    // showing the page is what makes it read the file again.
    p.append(3000, now - 1h);
    p.page->hide();
    p.page->show();
    settleBackground();
    EXPECT_EQ(p.label("qv-activity-count"), "cleaned up in 1 cleanup");
}

} // namespace
} // namespace quarnvel
