/*
 * Takes the Clean page through the main window over a temporary home: scan, review, removal,
 * receipts, then Activity and Recover. CleanWindow joins controller, pages and history views
 * around one navigation object, and open() has to run before a test uses the page or the
 * controller. The first two tests run the pipelines and check files on disk, while the last
 * answers scans and removals by hand to hold each phase for a screenshot. Work finishes in the
 * background, so the tests wait for a phase and let the views settle before reading widgets.
 */
#include "app/AppWindow.h"
#include "app/HistoryViews.h"
#include "clean/controller/CleanControllerFixture.h"
#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanNativeByteFormatter.h"
#include "clean/ui/CleanPage.h"
#include "clean/ui/CleanResultsView.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/WeekCalendar.h"
#include "foundation/qt/AppPreferences.h"
#include "foundation/qt/FileTexts.h"
#include "platform/PropertyList.h"
#include "platform/fs/NoFollowFS.h"
#include "support/FileChecks.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/AppNavigation.h"
#include "ui/QVElidedLabel.h"
#include "ui/QuickLookPreview.h"
#include "ui/ToolReviewSheet.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::only;
using test::settleViews;
using test::shown;
using test::waitUntil;

// Formats the amount expected on the remove button. The receipts and Activity are compared with
// FileTexts::byteFormatter instead, so the two must not be swapped.
QString nativeBytes(std::int64_t count)
{
    return QString::fromStdString(CleanNativeByteFormatter::string(count, "en_US"));
}

// The main window over a fixture home: the Clean page over a controller, the Activity
// page and the Recover sheet, every folder below the fixture.
struct CleanWindow : test::CleanControllerFixture {
    // The members above window are handed to it or to the views inside it, so they are declared
    // first and outlive it.
    AppPreferences preferences {store};
    QuickLookPreview preview {[] {}};
    std::vector<std::string> opened;
    AppNavigation navigation;
    AppWindow window {navigation};
    // Null until open() has run.
    CleanPage *page = nullptr;

    // Kept apart from construction so that a test can write files and set dependencies before
    // make() runs.
    void open()
    {
        make();
        page = new CleanPage(controller(),
            {[this](const std::string &folder) { opened.push_back(folder); }, preview,
                [] {
                    // A fixed capacity keeps the disk figures the same on every machine.
                    return std::optional(VolumeCapacity {994'000'000'000, 412'000'000'000});
                }});
        window.setPageView(AppPage::clean, page);
        // The history views get the same layout as the cleanup and a Trash inside that home, so
        // Activity and Recover read what the Clean page just wrote. Locale and time zone are fixed
        // to keep dates independent of the host, while the clock is the real one.
        installHistoryViews(window, navigation,
            {.layout = layout,
                .trash = TrashLocation(layout.home + "/.local/share/Trash", layout.uid, root / "no-mountinfo"),
                .preferences = preferences,
                .formatBytes = [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); },
                .openFolder = [this](const std::string &folder) { opened.push_back(folder); },
                .preview = preview,
                .dates = [] { return DateTexts("en_US", "UTC"); },
                .calendar = WeekCalendar::forLocale("en_US", "UTC"),
                .clock = systemNow});
        // A fixed size gives every screenshot of the window the same dimensions.
        window.setFixedSize(1120, 760);
        window.show();
        settleViews();
    }

    // Returns the result instead of asserting, so the caller can wrap it in ASSERT_TRUE and stop
    // at the click that failed.
    [[nodiscard]] static testing::AssertionResult click(const QWidget &within, const QString &identifier)
    {
        return test::clickWhenEnabled(only<QAbstractButton>(within, identifier));
    }

    // A scan from the landing, ended in review.
    [[nodiscard]] testing::AssertionResult scanToReview()
    {
        if (auto clicked = click(window, "qv-clean-scan"); !clicked)
            return clicked;
        // Asks only that scanning is over, so a failed scan ends the wait too. The phase check
        // below tells the two apart and reports the controller's error. The click must already
        // have started the scan when it returns, or this wait would end at once.
        if (!waitUntil([&] { return controller().phase() != CleanPhase::scanning; }))
            return testing::AssertionFailure() << "the scan never ended";
        settleViews();
        if (controller().phase() != CleanPhase::review)
            return testing::AssertionFailure() << "not in review: " << controller().errorMessage().value_or("");
        return testing::AssertionSuccess();
    }
};

TEST(CleanRoad, ScanSelectConfirmResultsAndPutBack)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "the Trash takes only an ordinary user's own data";
    CleanWindow w;
    const test::TemporaryFolder &root = w.root;
    // Three entries directly under .cache become three items, however deep their files lie. The
    // letter lies outside and must survive. The 3000 bytes are compared again after the item is
    // put back.
    root.writeFile("home/.cache/com.example.app/cache.db", std::string(3000, 'c'));
    root.writeFile("home/.cache/com.example.viewer/thumbs/1.png", "png");
    root.writeFile("home/.cache/pip/http/wheel", "binary");
    root.writeFile("home/Documents/letter.txt", "never touched");
    // Has to come before open(), which makes the controller.
    w.dependencies.usePipelines([] { return std::set<std::string> {}; });
    w.open();
    const std::string home = NoFollowFS::canonicalHome(w.layout.home);

    // Scan from the landing, then review.
    ASSERT_TRUE(w.scanToReview());
    ASSERT_EQ(w.page->currentWidget(), static_cast<QWidget *>(w.page->results()));
    ASSERT_EQ(w.controller().items().size(), 3u);

    // Everything that may go, through the footer, then the confirmation. The scan already chose
    // all three, which leaves All off, so the footer first clears the choice.
    ASSERT_TRUE(w.click(*w.page, "qv-clean-select-none"));
    EXPECT_TRUE(w.controller().selectedIDs().empty());
    ASSERT_TRUE(w.click(*w.page, "qv-clean-select-all"));
    // All takes what may be selected, which need not be every item found, so the comparison is
    // with selectableIDs.
    EXPECT_EQ(w.controller().selectedIDs(), w.controller().selectableIDs());
    EXPECT_EQ(test::buttonTextOf(*w.page, "qv-clean-remove"),
        "Move to Trash · " + nativeBytes(w.controller().selectedBytes()));
    // Taken before the removal, while the selection still stands. The results sheet and Activity
    // must later show this same amount.
    const QString moved = FileTexts::byteFormatter().string(w.controller().selectedBytes());
    // If nothing had been measured, the later comparisons would only match zero with zero.
    ASSERT_NE(moved, FileTexts::byteFormatter().string(0));
    ASSERT_TRUE(w.click(*w.page, "qv-clean-remove"));
    ToolReviewSheet *review = w.page->results()->review();
    ASSERT_TRUE(review);
    EXPECT_EQ(test::textOf(*review, "qv-sheet-heading"), "Clean 3 items?");
    ASSERT_TRUE(test::clickWhenEnabled(review->findChild<QPushButton *>("qv-clean-confirm")));
    ASSERT_TRUE(waitUntil([&] { return w.controller().phase() == CleanPhase::finished; }));
    // The finished phase and the release of the exclusive operation are awaited separately, so the
    // next steps start only after both.
    ASSERT_TRUE(waitUntil([&] { return !w.operations.exclusive(); }));
    settleViews();
    EXPECT_FALSE(test::exists(home + "/.cache/com.example.app"));
    EXPECT_TRUE(test::exists(home + "/Documents/letter.txt"));

    // The results sheet lists every item as moved to the Trash, and what they held.
    ASSERT_TRUE(w.click(*w.page, "qv-clean-results"));
    auto *details = w.page->detailsSheet();
    ASSERT_TRUE(details);
    EXPECT_EQ(test::textOf(*details, "qv-clean-details-summary"), "3 items cleaned · " + moved + " moved to the Trash");
    // One button for each of the three moved items, since each has a place in the Trash to show.
    EXPECT_EQ(shown<QPushButton>(*details, "qv-receipt-show").size(), 3);
    QTest::keyClick(details, Qt::Key_Escape);
    settleViews();

    // The cleanup is in Activity, and Recover puts one item back where it was.
    w.navigation.setPage(AppPage::activity);
    test::settleBackground(); // the history and the journal are read in the background
    EXPECT_EQ(test::textOf(w.window, "qv-activity-count"), "cleaned up in 1 cleanup");
    EXPECT_EQ(test::textOf(w.window, "qv-activity-total"), moved);
    w.navigation.setScope(ScopeTopic::recover);
    test::settleBackground();
    QDialog *recover = w.window.openSheet();
    ASSERT_TRUE(recover);
    ASSERT_TRUE(w.click(*recover, "qv-recover-toggle"));
    // The row is found by its name, so the test does not depend on the order in which Recover
    // lists the items.
    QWidget *target = nullptr;
    for (QWidget *row : shown<QWidget>(*recover, "qv-recover-entry")) {
        const QVElidedLabel *name = row->findChild<QVElidedLabel *>("qv-recover-entry-name");
        ASSERT_TRUE(name);
        if (name->text() == "com.example.app")
            target = row;
    }
    ASSERT_TRUE(target);
    ASSERT_TRUE(w.click(*target, "qv-recover-put-back"));
    test::settleBackground();
    // The file has to come back with its full content at its old path, and its entry leaves the
    // list, so two of three remain.
    EXPECT_EQ(root.readFile("home/.cache/com.example.app/cache.db"), std::string(3000, 'c'));
    EXPECT_EQ(shown<QWidget>(*recover, "qv-recover-entry").size(), 2);
}

// With every catalogue on, each kind of item of a home goes to the Trash and is reported as
// moved: the Codex temporary folders, npm's logs and caches, pnpm's cache, device logs and a
// simulator device's generated folders as well as a cache; Recover lists and puts back each.
TEST(CleanRoad, EveryCatalogueMovesItsItemsAndReportsThemMoved)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "the Trash takes only an ordinary user's own data";
    CleanWindow w;
    const test::TemporaryFolder &root = w.root;
    const std::string device = "home/Library/Developer/CoreSimulator/Devices/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
    // Ten folders that between them need the different catalogues. Each gets one small file, so
    // that it isn't empty and its content can be compared after the return.
    const std::vector<std::string> items = {"home/.cache/com.example.app", "home/.codex/.tmp/session-a",
        "home/.codex/.tmp/session-b", "home/.npm/_logs", "home/.npm/_npx", "home/.cache/pnpm",
        "home/Library/Developer/Xcode/DeviceLogs", device + "/data/Library/Caches", device + "/data/tmp",
        device + "/data/var/db/diagnostics"};
    for (const std::string &item : items)
        root.writeFile(item + "/contents", std::string(100, 'x'));
    // This list describes the device and lies outside the three data folders named as items, so it
    // must not turn up as an item of its own.
    root.writeFile(device + "/device.plist",
        serializePropertyList(PlistValue(PlistValue::Dictionary {{"state", std::int64_t {1}}, {"name", "iPhone 15"}}),
            PropertyListFormat::xml));
    // Codex's temporary folders are taken once they are a week old.
    const timespec monthAgo {std::time(nullptr) - 30 * 86'400, 0};
    // Thirty days are 30 * 86,400 = 2,592,000 seconds, well past the week of 604,800.
    const timespec times[2] = {monthAgo, monthAgo};
    // Done after the files are written, because creating a file in a folder renews that folder's
    // modification time.
    for (const char *session : {"home/.codex/.tmp/session-a", "home/.codex/.tmp/session-b"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / session).c_str(), times, 0), 0);
    w.dependencies.usePipelines([] { return std::set<std::string> {}; });
    // Fixed answers keep the host out of the result: every application counts as installed and
    // none as active. The clock stays real because the ages set above are measured from the
    // current time.
    w.dependencies.supplementalEnvironment = [](std::vector<std::string> projectSearchRoots) {
        CleanSupplementalEnvironment environment;
        environment.uid = ::getuid();
        environment.now = [] { return std::chrono::system_clock::now(); };
        environment.projectSearchRoots = std::move(projectSearchRoots);
        environment.applicationIsInstalled = [](const std::string &) { return std::optional(true); };
        environment.activeBundleIDs = [] { return std::set<std::string> {}; };
        return environment;
    };
    w.open();
    const std::string home = NoFollowFS::canonicalHome(w.layout.home);

    ASSERT_TRUE(w.scanToReview());
    // An equal count shows that no item was missed and nothing else was picked up. The receipts
    // are compared with the same number later.
    ASSERT_EQ(w.controller().items().size(), items.size());
    ASSERT_TRUE(w.click(*w.page, "qv-clean-select-none"));
    ASSERT_TRUE(w.click(*w.page, "qv-clean-select-all"));
    ASSERT_TRUE(w.click(*w.page, "qv-clean-remove"));
    ToolReviewSheet *review = w.page->results()->review();
    ASSERT_TRUE(review);
    ASSERT_TRUE(test::clickWhenEnabled(review->findChild<QPushButton *>("qv-clean-confirm")));
    ASSERT_TRUE(waitUntil([&] { return w.controller().phase() == CleanPhase::finished; }));
    ASSERT_TRUE(waitUntil([&] { return !w.operations.exclusive(); }));
    settleViews();

    // Each receipt says moved, with the place in the Trash where the item now lies, listed there.
    ASSERT_TRUE(w.controller().removalResult());
    const auto &receipts = w.controller().removalResult()->items;
    ASSERT_EQ(receipts.size(), items.size());
    const std::string trash = home + "/.local/share/Trash/files/";
    // Each receipt is checked from both sides: the old path is gone, and the file written above
    // lies under the new place.
    for (const CleanRemovalItemResult &receipt : receipts) {
        SCOPED_TRACE(receipt.path);
        EXPECT_EQ(receipt.status, CleanRemovalStatus::removed) << receipt.message;
        EXPECT_FALSE(test::exists(receipt.path));
        ASSERT_TRUE(receipt.movedToTrash);
        EXPECT_TRUE(test::exists(*receipt.movedToTrash + "/contents"));
        // Has to hold before the next line, which cuts the path at the length of this prefix.
        ASSERT_TRUE(receipt.movedToTrash->starts_with(trash));
        // Takes the first name below files: "Quarnvel-Clean-1/com.example.app" gives
        // "Quarnvel-Clean-1". If no slash follows, find returns npos, and the very large length
        // that remains makes substr run to the end.
        const std::string top = receipt.movedToTrash->substr(trash.size(), receipt.movedToTrash->find('/', trash.size()) - trash.size());
        // The Trash pairs each entry in files with a record of the same name in info. Only the top
        // folder has one, so items that share a folder share the record.
        EXPECT_TRUE(test::exists(home + "/.local/share/Trash/info/" + top + ".trashinfo"));
    }
    ASSERT_TRUE(w.click(*w.page, "qv-clean-results"));
    auto *details = w.page->detailsSheet();
    ASSERT_TRUE(details);
    EXPECT_EQ(shown<QPushButton>(*details, "qv-receipt-show").size(), static_cast<int>(items.size()));
    QTest::keyClick(details, Qt::Key_Escape);
    settleViews();

    // Recover lists every item and puts them all back where they were.
    w.navigation.setScope(ScopeTopic::recover);
    test::settleBackground();
    QDialog *recover = w.window.openSheet();
    ASSERT_TRUE(recover);
    ASSERT_TRUE(w.click(*recover, "qv-recover-toggle"));
    // No entry has been put back yet, so Recover has to show as many as were moved.
    EXPECT_EQ(shown<QWidget>(*recover, "qv-recover-entry").size(), static_cast<int>(items.size()));
    ASSERT_TRUE(w.click(*recover, "qv-recover-put-back-all"));
    test::settleBackground();
    for (const std::string &item : items)
        EXPECT_EQ(root.readFile(item + "/contents"), std::string(100, 'x')) << item;
    // Read against the same Trash as in open(), the journal must have nothing left to offer once
    // everything is back.
    EXPECT_TRUE(RecoveryJournal::current(SupportFolder::recoveryJournal(w.layout), RecoveryJournal::trash(
        TrashLocation(w.layout.home + "/.local/share/Trash", w.layout.uid, root / "no-mountinfo"))).empty());
}

// Every phase of the Clean page in the window, with engines the test answers.
TEST(CleanRoad, Screenshots)
{
    // No skip for root here: the test supplies the engines' answers, so nothing has to reach the
    // Trash.
    CleanWindow w;
    w.running = {{"com.example.editor", "Editor"}};
    w.open();
    const std::string home = w.layout.home;
    test::saveScreenshot(w.window, "clean-road-idle");

    using test::cleanItem;
    // Invented items that mix categories, safety levels and sizes so the review has different rows
    // to show. Their order matters, because the lines below pick them by index.
    std::vector<CleanItem> items {cleanItem(home + "/Library/Caches/com.example.browser", 1'820'000'000),
        cleanItem(home + "/Library/Caches/com.example.mail", 412'000'000),
        cleanItem(
            home + "/Library/Logs/com.example.sync", 96'000'000, CleanCategory::appCachesAndLogs, CleanSafety::review),
        cleanItem(
            home + "/Library/Developer/Xcode/DerivedData/Editor-abc", 3'400'000'000, CleanCategory::developerTools),
        cleanItem(home + "/.npm/_cacache", 640'000'000, CleanCategory::developerTools, CleanSafety::review),
        cleanItem(home + "/Library/Caches/com.openai.chat", 210'000'000, CleanCategory::aiTools, CleanSafety::review)};
    // Ties the DerivedData item to the editor declared as running above.
    items[3].ownerBundleIDs = {"com.example.editor"};
    items[0].reasons = {"Rebuilt by the browser when needed."};
    // Built after the edits to items, so that the result carries the owner and the reasons.
    CleanScanResult scan = w.result(items);
    scan.issues = {{home + "/Library/Caches/com.example.locked", "Operation not permitted", 1}};
    scan.catalogNote = "Caches, logs and developer data in your home folder, and the folders of apps that are "
                       "no longer installed.";

    // The count before the start is the index of the coming call: with 0 calls so far the new one
    // is number 0, and it can be answered once the count is above 0.
    const std::size_t call = w.scans.count();
    w.controller().startScan();
    ASSERT_TRUE(waitUntil([&] { return w.scans.count() > call; }));
    w.scans.report(call, {CleanCategory::developerTools, home + "/Library/Developer", 48213, 1'843'000'000, 3});
    // The report arrives asynchronously, so the picture waits until the controller holds this very
    // count.
    ASSERT_TRUE(waitUntil([&] { return w.controller().progress().visitedEntries == 48213; }));
    settleViews();
    test::saveScreenshot(w.window, "clean-road-scanning");
    // Only this answer ends the scan, which is why the scanning phase could be captured without a
    // race.
    w.scans.answer(call, scan);
    ASSERT_TRUE(waitUntil([&] { return w.controller().phase() == CleanPhase::review; }));
    ASSERT_TRUE(waitUntil([&] { return !w.operations.exclusive(); }));
    settleViews();
    test::saveScreenshot(w.window, "clean-road-review");
    ASSERT_TRUE(w.click(*w.page, "qv-clean-category-appCachesAndLogs"));
    ASSERT_TRUE(w.click(*w.page, "qv-clean-category-developerTools"));
    test::saveScreenshot(w.window, "clean-road-review-expanded");

    // Leaves the review for the landing's summary, where the issues can be opened. showResults()
    // below returns to the same scan.
    w.controller().showSummary();
    settleViews();
    test::saveScreenshot(w.window, "clean-road-summary");
    ASSERT_TRUE(w.click(*w.page, "qv-clean-landing-issues"));
    ASSERT_TRUE(w.page->issuesSheet());
    test::saveScreenshot(*w.page->issuesSheet(), "sheet-clean-issues");
    QTest::keyClick(w.page->issuesSheet(), Qt::Key_Escape);
    settleViews();

    w.controller().showResults();
    settleViews();
    // Nothing was selected by hand, so this relies on the scan's own choice leaving the button
    // enabled.
    ASSERT_TRUE(w.click(*w.page, "qv-clean-remove"));
    ASSERT_TRUE(w.page->results()->review());
    test::saveScreenshot(*w.page->results()->review(), "clean-road-confirmation");
    // Read before confirming, for the same reason as the scan's index: it names the removal that
    // the click is about to start.
    const std::size_t removal = w.removals.count();
    ASSERT_TRUE(test::clickWhenEnabled(w.page->results()->review()->findChild<QPushButton *>("qv-clean-confirm")));
    ASSERT_TRUE(waitUntil([&] { return w.removals.count() > removal; }));
    const std::string trash = home + "/.local/share/Trash/files/Quarnvel-Clean-1/";
    // Two moved items and one skipped, so both outcomes appear. Ids and paths come from the
    // scanned items, which links each receipt to its row, and the skipped one has no place in the
    // Trash.
    const CleanRemovalItemResult receipts[] = {{items[0].id, items[0].url, CleanRemovalStatus::removed,
                                                   "Moved to the Trash.", 0, trash + "com.example.browser"},
        {items[1].id, items[1].url, CleanRemovalStatus::removed, "Moved to the Trash.", 0, trash + "com.example.mail"},
        {items[4].id, items[4].url, CleanRemovalStatus::skipped, "It changed after the scan. Nothing was removed.", 0,
            std::nullopt}};
    // Only one of the three is reported before the picture, which catches the removal midway.
    w.removals.report(removal, receipts[0]);
    ASSERT_TRUE(waitUntil([&] { return !w.controller().removalProgress().empty(); }));
    settleViews();
    test::saveScreenshot(w.window, "clean-road-removing");
    w.removals.report(removal, receipts[1]);
    w.removals.report(removal, receipts[2]);
    // Reports only feed the progress. This answer ends the removal, and it repeats the same
    // receipts so that the final result agrees with what was shown.
    w.removals.answer(removal, CleanRemovalResult {{receipts[0], receipts[1], receipts[2]}, false});
    ASSERT_TRUE(waitUntil([&] { return w.controller().phase() == CleanPhase::finished; }));
    settleViews();
    test::saveScreenshot(w.window, "clean-road-finished");
    ASSERT_TRUE(w.click(*w.page, "qv-clean-results"));
    ASSERT_TRUE(w.page->detailsSheet());
    test::saveScreenshot(*w.page->detailsSheet(), "sheet-clean-details");
    QTest::keyClick(w.page->detailsSheet(), Qt::Key_Escape);
    settleViews();

    // A new scan gets a new index, since the first call has already been answered.
    const std::size_t failing = w.scans.count();
    w.controller().startScan();
    ASSERT_TRUE(waitUntil([&] { return w.scans.count() > failing; }));
    // An error in place of a result takes the controller to the failed phase, the last one to
    // capture.
    w.scans.answer(failing, std::unexpected(CleanEngineError::posix("home descriptor", EACCES)));
    ASSERT_TRUE(waitUntil([&] { return w.controller().phase() == CleanPhase::failed; }));
    settleViews();
    test::saveScreenshot(w.window, "clean-road-failed");
}

} // namespace
} // namespace quarnvel
