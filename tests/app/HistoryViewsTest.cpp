/*
 * Drives the Activity page and the Recover sheet in a real main window over a fixture home. Each
 * test seeds the activity log, the Trash or both, then moves through AppNavigation, where setPage
 * shows a page and setScope opens the sheet. Putting items back runs in the background, so
 * settleBackground has to run before results are read. A put back is checked at three places: the
 * file in the home, the log's records and the totals that the page shows.
 */
#include "app/HistoryViews.h"

#include "app/AppWindow.h"
#include "clean/engine/CleanNativeByteFormatter.h"
#include "foundation/ActivityLog.h"
#include "foundation/SupportFolder.h"
#include "foundation/WeekCalendar.h"
#include "foundation/qt/AppPreferences.h"
#include "platform/PropertyListStore.h"
#include "support/RecoveryFixture.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/AppNavigation.h"
#include "ui/QuickLookPreview.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;
using test::only;
using test::settleBackground;

// Serves as the current time in the views' clock and as the base for the seeded dates, so ages do
// not depend on when the tests run.
const Date now = *parseIso8601("2026-03-04T12:00:00Z");

// The main window over a fixture home, with the Activity page and the Recover sheet in it.
struct HistoryWindow : test::RecoveryFixture {
    // The order of these members matters: layout reads home from the base, preferences reads
    // layout, and root is built with navigation, so each has to follow what it uses.
    HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    AppPreferences preferences {std::make_shared<PropertyListStore>(layout.preferencesFile)};
    QuickLookPreview preview {[] {}};
    // Collects the folders that the views ask to open, in place of opening them; a test compares
    // the list with the path it expects.
    std::vector<std::string> opened;
    AppNavigation navigation;
    AppWindow root {navigation};

    HistoryWindow()
    {
        journal = SupportFolder::recoveryJournal(layout);
        // Locale, time zone and clock are fixed here so that sizes and dates read the same from
        // one machine to another. The openFolder callback captures this, so the window must stay
        // where it was built.
        installHistoryViews(root, navigation,
            {.layout = layout,
                .trash = location,
                .preferences = preferences,
                .formatBytes =
                    [](std::int64_t bytes) {
                        return QString::fromStdString(CleanNativeByteFormatter::string(bytes, "en_US"));
                    },
                .openFolder = [this](const std::string &folder) { opened.push_back(folder); },
                .preview = preview,
                .dates = [] { return DateTexts("en_US", "UTC"); },
                .calendar = WeekCalendar::forLocale("en_US", "UTC"),
                .clock = [] { return now; }});
        root.setFixedSize(1120, 760);
        root.show();
    }

    // The Recover sheet, after its Put Back All; null with a failure when it cannot be pressed.
    QDialog *putBackAll()
    {
        // Choosing the scope opens the sheet. The first settle lets its entries load, so that the
        // button can become enabled, and the second lets the put back finish before the caller
        // reads files or the log.
        navigation.setScope(ScopeTopic::recover);
        QDialog *sheet = root.openSheet();
        // EXPECT, not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a pointer; the null check below takes over.
        EXPECT_TRUE(sheet);
        settleBackground();
        if (!sheet || !test::clickWhenEnabled(only<QPushButton>(*sheet, "qv-recover-put-back-all")))
            return nullptr;
        settleBackground();
        return sheet;
    }

    void addHistory()
    {
        const std::string path = SupportFolder::activityLog(layout);
        // Ages run from 2 hours to 74 days, listed newest first. Counted back from 4 March 2026,
        // 30 days gives 2 February, 60 gives 3 January and 74 gives 20 December 2025, so the
        // records cross month and year ends.
        const struct {
            const char *feature;
            std::int64_t items;
            std::int64_t bytes;
            bool permanent;
            Date date;
        } records[] = {
            {"Clean", 132, 4'200'000'000, false, now - 2h},
            {"Apps", 3, 812'000'000, false, now - 26h},
            {"Duplicates", 14, 96'000'000, true, now - 9 * 24h},
            {"Old Files", 40, 2'400'000'000, false, now - 17 * 24h},
            {"Clean", 58, 1'100'000'000, false, now - 30 * 24h},
            {"Analyze", 1, 3'900'000'000, false, now - 44 * 24h},
            {"AI Tidy-Up", 6, 640'000'000, false, now - 60 * 24h},
            {"Clean", 21, 260'000'000, false, now - 74 * 24h},
        };
        for (const auto &r : records)
            ActivityLog::append(r.feature, r.items, r.bytes, r.permanent, r.date, path);
    }
};

TEST(HistoryViews, TheActivityPageAndTheRecoverSheetSitInTheWindow)
{
    HistoryWindow w;
    w.trashedTogether({"notes.txt"}, "Quarnvel-Clean-1", "Clean", 2000, now - 1h);
    w.navigation.setPage(AppPage::activity);
    EXPECT_EQ(w.root.currentPageView()->objectName(), "qv-page-activity");

    w.navigation.setScope(ScopeTopic::recover);
    QDialog *sheet = w.root.openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->objectName(), "qv-recover");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    settleBackground();
    ASSERT_TRUE(test::clickWhenEnabled(only<QPushButton>(*sheet, "qv-recover-put-back")));
    settleBackground();
    EXPECT_EQ(w.home.readFile("Documents/notes.txt"), "contents of notes.txt");
    ASSERT_TRUE(test::clickWhenEnabled(only<QPushButton>(*sheet, "qv-recover-open-trash")));
    EXPECT_EQ(w.opened, std::vector<std::string> {w.home / ".local/share/Trash/files"});

    QTest::keyClick(sheet, Qt::Key_Escape);
    // Escape has to clear the scope as well as close the sheet, so that navigation and the window
    // agree.
    EXPECT_EQ(w.navigation.scope(), std::nullopt);
    EXPECT_EQ(w.root.openSheet(), nullptr);
}

// Putting a cleanup back from Recover is told to the Activity page: its total no longer
// counts the items, and the page says what came back.
TEST(HistoryViews, ItemsPutBackAreNoLongerCountedAsCleaned)
{
    HistoryWindow w;
    const std::string activity = SupportFolder::activityLog(w.layout);
    // The log entry and the Trash describe the same cleanup: 3 items of 1000 bytes each make the
    // 3000 logged here.
    ActivityLog::append("Clean", 3, 3000, false, now - 2h, activity);
    w.trashedTogether({"a.cache", "b.cache", "c.cache"}, "Quarnvel-Clean-1", "Clean", 1000, now - 2h);
    QDialog *sheet = w.putBackAll();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(w.home.readFile("Documents/b.cache"), "contents of b.cache");
    QTest::keyClick(sheet, Qt::Key_Escape);

    const auto records = ActivityLog::all(activity);
    // A put back adds a record and leaves the cleanup's own in place; all() gives the newer one
    // first.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].putBack);
    EXPECT_EQ(records[0].feature, "Clean");
    EXPECT_EQ(records[0].items, 3);
    EXPECT_EQ(records[0].bytes, 3000);

    w.navigation.setPage(AppPage::activity);
    settleBackground();
    QWidget *page = w.root.currentPageView();
    ASSERT_TRUE(page);
    auto *total = only<QLabel>(*page, "qv-activity-total");
    auto *count = only<QLabel>(*page, "qv-activity-count");
    ASSERT_TRUE(total && count);
    // 3000 cleaned less 3000 put back leaves 0, yet the cleanup itself still counts as 1 in the
    // line below.
    EXPECT_EQ(total->text().toStdString(), CleanNativeByteFormatter::string(0, "en_US"));
    EXPECT_EQ(count->text().toStdString(),
        "cleaned up in 1 cleanup, after " + CleanNativeByteFormatter::string(3000, "en_US") + " put back");
    const auto details = test::shown<QLabel>(*page, "qv-activity-row-detail");
    ASSERT_EQ(details.size(), 2);
    EXPECT_TRUE(details.front()->text().endsWith(QStringLiteral("3 items \u00b7 put back from the Trash")))
        << details.front()->text().toStdString();
    test::saveScreenshot(w.root, "activity-put-back");
}

// A put back of what no cleanup counted (Startup records its moves for Recover only) takes
// nothing off the cleanups.
TEST(HistoryViews, APutBackOfAStartupItemLeavesTheCleanupsWhole)
{
    HistoryWindow w;
    const std::string activity = SupportFolder::activityLog(w.layout);
    ActivityLog::append("Clean", 3, 3000, false, now - 2h, activity);
    w.trashedTogether({"com.example.agent.plist"}, "Quarnvel-Startup-1", "Startup", 500, now - 1h);
    w.navigation.setScope(ScopeTopic::recover);
    QDialog *sheet = w.root.openSheet();
    ASSERT_TRUE(sheet);
    settleBackground();
    ASSERT_TRUE(test::clickWhenEnabled(only<QPushButton>(*sheet, "qv-recover-put-back")));
    settleBackground();
    EXPECT_EQ(w.home.readFile("Documents/com.example.agent.plist"), "contents of com.example.agent.plist");
    QTest::keyClick(sheet, Qt::Key_Escape);

    w.navigation.setPage(AppPage::activity);
    settleBackground();
    QWidget *page = w.root.currentPageView();
    ASSERT_TRUE(page);
    // The 500 bytes are not subtracted: the total stays 3000 rather than 2500, and the count line
    // has no put back part.
    EXPECT_EQ(only<QLabel>(*page, "qv-activity-total")->text().toStdString(),
        CleanNativeByteFormatter::string(3000, "en_US"));
    EXPECT_EQ(only<QLabel>(*page, "qv-activity-count")->text(), "cleaned up in 1 cleanup");
    test::saveScreenshot(w.root, "activity-startup-put-back");
}

// The Activity page under the Recover sheet counts what was put back at once, without being
// left and opened again.
TEST(HistoryViews, TheActivityPageUnderTheSheetCountsWhatWasPutBack)
{
    HistoryWindow w;
    ActivityLog::append("Clean", 2, 2000, false, now - 2h, SupportFolder::activityLog(w.layout));
    w.trashedTogether({"a.cache", "b.cache"}, "Quarnvel-Clean-1", "Clean", 1000, now - 2h);
    w.navigation.setPage(AppPage::activity);
    settleBackground();
    QWidget *page = w.root.currentPageView();
    ASSERT_TRUE(page);
    // Read before the put back too, so that the later 0 proves a change: 2000 less 2 times 1000.
    ASSERT_EQ(test::textOf(*page, "qv-activity-total").toStdString(), CleanNativeByteFormatter::string(2000, "en_US"));

    ASSERT_TRUE(w.putBackAll());
    EXPECT_EQ(test::textOf(*page, "qv-activity-total").toStdString(), CleanNativeByteFormatter::string(0, "en_US"));
}

TEST(HistoryViews, Screenshots)
{
    {
        // This window lives in its own block, so it and its fixture home are gone before the
        // filled one is built.
        HistoryWindow empty;
        empty.navigation.setPage(AppPage::activity);
        settleBackground();
        test::saveScreenshot(empty.root, "activity-empty");
        empty.navigation.setScope(ScopeTopic::recover);
        settleBackground();
        test::saveScreenshot(*empty.root.openSheet(), "sheet-recover-empty");
    }
    HistoryWindow w;
    w.addHistory();
    w.navigation.setPage(AppPage::activity);
    settleBackground();
    test::saveScreenshot(w.root, "activity");

    w.trashedTogether({"Caches.db", "thumbnails", "session.log"}, "Quarnvel-Clean-1", "Clean", 48'000'000, now - 2h);
    w.trashedTogether({"Holiday photos.zip"}, "", "Old Files", 1'200'000'000, now - 26h);
    // With no size given, this entry exercises how the sheet shows items whose size is unknown.
    w.trashedTogether({"Report (copy).pdf", "Report (copy 2).pdf"}, "", "Duplicates", std::nullopt, now - 5 * 24h);
    w.navigation.setScope(ScopeTopic::recover);
    settleBackground();
    QDialog *sheet = w.root.openSheet();
    ASSERT_TRUE(sheet);
    test::saveScreenshot(*sheet, "sheet-recover");
    QTest::mouseClick(test::shown<QPushButton>(*sheet, "qv-recover-toggle").front(), Qt::LeftButton);
    settleBackground();
    test::saveScreenshot(*sheet, "sheet-recover-open");
    // Documents is where the put back returns items, so removing it first makes the press run
    // without that folder; the last picture shows the sheet afterwards.
    std::filesystem::remove_all(w.home / "Documents");
    QTest::mouseClick(test::shown<QPushButton>(*sheet, "qv-recover-put-back-all").front(), Qt::LeftButton);
    settleBackground();
    test::saveScreenshot(*sheet, "sheet-recover-message");
}

} // namespace
} // namespace quarnvel
