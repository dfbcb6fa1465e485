/*
 * Exercises the review of scan results inside the page that hosts it: a result is fed in, widgets
 * are found by object name and clicked, and texts and controller state are compared. Most tests
 * start from Review, which prepares sample items and a running application, opens the page and
 * offers lookup and click helpers. Views catch up through the event loop, so a click is followed
 * by settleViews or a wait before its effects are read. The unlock tests install their prompt
 * before the scan, then wait for the controller to stop reporting an authorization in progress.
 */
#include "CleanViewsFixture.h"
#include "clean/controller/CleanStandInPrompt.h"
#include "clean/system/CleanSystemSnapshot.h"
#include "clean/ui/CleanCategoryCard.h"
#include "clean/ui/CleanCoverageFooter.h"
#include "clean/ui/CleanListSheet.h"
#include "clean/ui/CleanStorageBar.h"
#include "support/ControllingTerminal.h"
#include "support/StandInPrompts.h"
#include "ui/QVCheckbox.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVSelectionButton.h"
#include "ui/QVStyle.h"
#include "ui/ToolReviewSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quarnvel {
namespace {

using test::cleanItem;
using test::only;
using test::settleViews;
using test::shown;

// A review of four items in three categories; the developer tool's owner is running.
struct Review : test::CleanViewsFixture {
    // With cleanItem's default category and safety this is an app cache that a new review selects
    // by itself.
    CleanItem cache = cleanItem(layout.home + "/Library/Caches/com.example.app", 2'000'000);
    // The review safety level leaves the item selectable but not selected at first, which gives
    // its card a mixed state.
    CleanItem logs
        = cleanItem(layout.home + "/Library/Logs/old", 1'000'000, CleanCategory::appCachesAndLogs, CleanSafety::review);
    CleanItem derived
        = cleanItem(layout.home + "/Library/Developer/Xcode/DerivedData/App", 3'000'000, CleanCategory::developerTools);
    // Blocked items stay listed but can't be selected. The path lies outside the home folder, so
    // its row shows it without the "~" shortening.
    CleanItem model = cleanItem("/opt/models/weights", 500'000, CleanCategory::aiTools, CleanSafety::blocked);

    Review()
    {
        // The shared identifier ties the item to the running application. That locks the item,
        // tags its row "In use" and puts the name Editor in the summary.
        derived.ownerBundleIDs = {"com.example.editor"};
        running = {{"com.example.editor", "Editor"}};
        open();
    }

    // The items arrive as copies, so the members stay intact for later lookups by id.
    bool scan(std::vector<CleanItem> items) { return scanTo(result(std::move(items))); }
    // A review of the cache whose System Data waits for the unlock.
    bool scanLocked()
    {
        CleanScanResult locked = result({cache});
        // The optional must hold a value before the flag can be set through it. The cache is the
        // one item in this result, so there is no System Data card.
        locked.systemScan = CleanSystemScanResult {};
        locked.systemScan->requiresAuthorization = true;
        return scanTo(locked);
    }
    // Clicks the unlock and waits for its answer; the page's alert, if it shows one.
    QMessageBox *unlockAnswer()
    {
        click(button("qv-clean-system-authorize"));
        // The flag falls when the request is over, whatever its outcome. The alert is looked up
        // after the views have settled, and callers must expect null, as after an unlock that
        // raised no error.
        EXPECT_TRUE(test::waitUntil([&] { return !controller().authorizingSystemData(); }));
        settleViews();
        return results().alert();
    }
    CleanCategoryCard *card(CleanCategory category) const
    {
        // The name ends in the category's own text, for example qv-clean-card-appCachesAndLogs.
        return only<CleanCategoryCard>(
            *page, QStringLiteral("qv-clean-card-") + QString::fromLatin1(toString(category)));
    }
    void click(QAbstractButton *button)
    {
        // A null button records a failure and leaves this helper only; the calling test carries on
        // with its next line.
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        settleViews();
    }
    QAbstractButton *button(const QString &identifier) const { return only<QAbstractButton>(*page, identifier); }
    CleanItemRow *row(const CleanItem &item) const
    {
        // Looks among the rows on display, so the item's card has to be expanded first. A missing
        // row is reported as a failure as well as returned as null, since callers dereference the
        // result directly.
        for (CleanItemRow *row : shown<CleanItemRow>(*page, "qv-clean-row")) {
            if (row->row().id == item.id)
                return row;
        }
        ADD_FAILURE() << "no row for " << item.id;
        return nullptr;
    }
    QString footerCount() const { return test::textOf(*page, "qv-clean-selected-count"); }
};

TEST(CleanResultsView, CardsCountSelectAndLock)
{
    Review r;
    ASSERT_TRUE(r.scan({r.cache, r.logs, r.derived, r.model}));
    EXPECT_EQ(r.page->currentWidget(), static_cast<QWidget *>(r.page->results()));
    // Only the cache counts as cleanable: 2 MB in 1 item. The logs wait for the user's choice and
    // the other two are locked, yet all three categories are counted.
    EXPECT_EQ(r.results().summary(), "2 MB cleanable · 1 item · 3 categories · Editor is open (its cache is skipped)");

    struct Case {
        CleanCategory category;
        const char *count;
        const char *size;
        bool selected, mixed, locked;
    };
    // The count covers selectable items, the size covers everything in the card. App caches have 1
    // of 2 selected and 2 MB of 2 + 1 = 3 MB; the locked developer card reads 0/0 but still shows
    // its full 3 MB.
    const Case cases[] = {
        {CleanCategory::appCachesAndLogs, "1/2 selected", "2 MB / 3 MB", true, true, false},
        {CleanCategory::developerTools, "0/0 selected", "0 KB / 3 MB", false, false, true},
        {CleanCategory::aiTools, "0/0 selected", "0 KB / 500 KB", false, false, true},
    };
    ASSERT_EQ(r.results().cards().size(), 3u);
    for (const Case &c : cases) {
        CleanCategoryCard *card = r.card(c.category);
        ASSERT_TRUE(card);
        EXPECT_EQ(test::textOf(*card, "qv-clean-card-count"), c.count);
        EXPECT_EQ(test::textOf(*card, "qv-clean-card-size"), c.size);
        auto *check = card->findChild<QVSelectionButton *>();
        EXPECT_EQ(check->glyph()->isSelected(), c.selected);
        EXPECT_EQ(check->glyph()->isMixed(), c.mixed);
        EXPECT_EQ(check->glyph()->isLocked(), c.locked);
        EXPECT_EQ(check->isEnabled(), !c.locked);
        EXPECT_EQ(check->accessibleDescription(), QVSelectionButton::value(c.selected, c.mixed, c.locked));
    }

    // A mixed card selects all it can, then nothing.
    r.click(r.card(CleanCategory::appCachesAndLogs)->findChild<QVSelectionButton *>());
    // The logs join the cache, so 2 MB + 1 MB gives 3 MB here and on the remove button.
    EXPECT_EQ(test::textOf(*r.card(CleanCategory::appCachesAndLogs), "qv-clean-card-size"), "3 MB");
    EXPECT_EQ(r.footerCount(), "2 selected");
    EXPECT_EQ(r.button("qv-clean-remove")->text(), "Move to Trash · 3 MB");
    r.click(r.card(CleanCategory::appCachesAndLogs)->findChild<QVSelectionButton *>());
    EXPECT_EQ(r.footerCount(), "0 selected");
    EXPECT_EQ(r.button("qv-clean-remove")->text(), "Select items to clean");
    // With nothing selected there is nothing to remove or deselect, so both buttons are disabled.
    EXPECT_FALSE(r.button("qv-clean-remove")->isEnabled());
    EXPECT_FALSE(r.button("qv-clean-select-none")->isEnabled());

    // The shortcuts compare whole sets.
    r.click(r.button("qv-clean-select-all"));
    // The selectable set is the cache and the logs; the locked items stay out of it. A shortcut
    // whose set equals the current selection is disabled, because clicking it would change
    // nothing.
    EXPECT_EQ(r.controller().selectedIDs(), r.controller().selectableIDs());
    EXPECT_FALSE(r.button("qv-clean-select-all")->isEnabled());
    EXPECT_TRUE(r.button("qv-clean-select-recommended")->isEnabled());
    r.click(r.button("qv-clean-select-recommended"));
    // Recommended brings back the selection a new review starts with, the cache alone.
    EXPECT_EQ(r.controller().selectedIDs(), (std::set<std::string> {r.cache.id}));
    EXPECT_FALSE(r.button("qv-clean-select-recommended")->isEnabled());
    EXPECT_TRUE(r.button("qv-clean-select-all")->isEnabled());

    // The storage bar shows the selection by category.
    ASSERT_TRUE(r.results().storageBar()->isVisibleTo(r.page.get()));
    // The legend shows the 2 MB that are selected, not the 3 MB the category holds.
    EXPECT_TRUE(r.results().storageBar()->legendTexts().contains("App caches & logs 2 MB"));
}

TEST(CleanResultsView, RowsTagToggleProtectAndInspect)
{
    Review r;
    ASSERT_TRUE(r.scan({r.cache, r.logs, r.derived, r.model}));
    EXPECT_TRUE(shown<CleanItemRow>(*r.page, "qv-clean-row").empty()) << "collapsed cards build no rows";
    // Rows exist only in expanded cards, so each card is opened once before any row is looked up.
    for (CleanCategory category :
        {CleanCategory::appCachesAndLogs, CleanCategory::developerTools, CleanCategory::aiTools})
        r.click(r.button(QStringLiteral("qv-clean-category-") + QString::fromLatin1(toString(category))));
    // Locked items get rows too, so four items make four rows.
    ASSERT_EQ(shown<CleanItemRow>(*r.page, "qv-clean-row").size(), 4);

    EXPECT_EQ(r.row(r.cache)->tag(), "");
    EXPECT_EQ(r.row(r.cache)->subtitle(), "~/Library/Caches/com.example.app");
    EXPECT_EQ(r.row(r.derived)->tag(), "In use");
    EXPECT_EQ(r.row(r.model)->tag(), "Unavailable");
    EXPECT_EQ(r.row(r.model)->subtitle(), "/opt/models/weights");
    EXPECT_EQ(test::textOf(*r.row(r.logs), "qv-clean-row-size"), "1 MB");
    const QWidget *safety = only<QWidget>(*r.row(r.logs), "qv-clean-row-safety");
    ASSERT_TRUE(safety);
    // The safety level is spelled out in the marker's tool tip, while the row's tag is kept for
    // states that prevent cleaning.
    EXPECT_EQ(safety->toolTip(), "Review");

    // The main button toggles like the check box; a locked row changes nothing.
    r.click(
        only<QAbstractButton>(*r.row(r.logs), QStringLiteral("qv-clean-item-") + QString::fromStdString(r.logs.id)));
    // The logs were not selected at first, so a single click must add them. The menu entries below
    // rely on this selection.
    EXPECT_TRUE(r.controller().selectedIDs().contains(r.logs.id));
    r.click(
        only<QAbstractButton>(*r.row(r.model), QStringLiteral("qv-clean-item-") + QString::fromStdString(r.model.id)));
    EXPECT_FALSE(r.controller().selectedIDs().contains(r.model.id));

    // Never clean, then Allow cleaning, from the context menu.
    std::unique_ptr<QMenu> menu(r.row(r.logs)->makeMenu());
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << action->text();
    // The first entry reads "Deselect" because the click above selected the logs. The position
    // matters too: the protect entry is triggered by its index, 1.
    EXPECT_EQ(entries, QStringList({"Deselect", "Never clean this", "Preview", "Show in Folder", "Copy path"}));
    menu->actions()[1]->trigger();
    menu.release();
    settleViews();
    EXPECT_EQ(r.row(r.logs)->tag(), "Never clean");
    // Protecting an item also takes it out of the selection; otherwise it would still be part of
    // the next removal.
    EXPECT_FALSE(r.controller().selectedIDs().contains(r.logs.id));
    menu.reset(r.row(r.logs)->makeMenu());
    EXPECT_EQ(menu->actions()[0]->text(), "Select");
    // A protected item can't be selected until cleaning is allowed again, so the entry stays
    // visible but disabled.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    ASSERT_EQ(menu->actions()[1]->text(), "Allow cleaning");
    menu->actions()[1]->trigger();
    menu.release();
    settleViews();
    EXPECT_EQ(r.row(r.logs)->tag(), "");

    r.row(r.cache)->copyPath();
    // The clipboard gets the full path, not the subtitle shortened with "~".
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), r.cache.url);
    r.click(only<QAbstractButton>(*r.row(r.cache), "qv-clean-row-reveal"));
    // The item's own path is handed over, not that of its parent folder.
    EXPECT_EQ(r.openedFolders, std::vector<std::string> {r.cache.url});
}

TEST(CleanResultsView, TheSheetConfirmsAPlanAndAnAlertShowsAnErrorInReviewOnly)
{
    Review r;
    ASSERT_TRUE(r.scan({r.cache, r.logs}));
    r.click(r.button("qv-clean-remove"));
    // The application's own sheet, as every feature confirms: its title once, Cancel first.
    EXPECT_FALSE(r.results().alert());
    ToolReviewSheet *review = r.results().review();
    ASSERT_TRUE(review);
    EXPECT_TRUE(review->isVisible());
    QStringList texts;
    for (const QLabel *label : review->findChildren<QLabel *>())
        texts << label->text();
    // Every label of the sheet is collected so that a title repeated in the body would raise the
    // count above 1.
    EXPECT_EQ(texts.count("Clean 1 item?"), 1) << texts.join(" | ").toStdString();
    auto *confirm = review->findChild<QPushButton *>("qv-clean-confirm");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), "Move to Trash");
    EXPECT_EQ(review->cancelButton()->text(), "Cancel");
    EXPECT_LT(review->cancelButton()->x(), confirm->x());

    // Cancel only dismisses, and the dismissal clears the plan.
    r.click(review->cancelButton());
    EXPECT_FALSE(r.results().review());
    // A plan left behind would keep the confirmation pending although the sheet is gone.
    EXPECT_FALSE(r.controller().pendingPlan());
    EXPECT_EQ(r.controller().phase(), CleanPhase::review);

    // The same click now fails while planning, so an alert appears where the sheet would have
    // been.
    r.planError = CleanEngineError::invalidPlan("Overlapping selections are not allowed.");
    r.click(r.button("qv-clean-remove"));
    QMessageBox *alert = r.results().alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Couldn't clean the selection");
    EXPECT_FALSE(alert->informativeText().isEmpty());
    r.click(alert->button(QMessageBox::Ok));
    // Closing the alert must also clear the controller's message, since the alert is shown for as
    // long as there is one.
    EXPECT_FALSE(r.controller().errorMessage());

    // Confirmed: the removal starts and the page goes back to the landing.
    r.planError.reset();
    r.click(r.button("qv-clean-remove"));
    r.click(r.results().review()->findChild<QPushButton *>("qv-clean-confirm"));
    // Nobody answers the removal in this test, so the phase stays at removing and can be checked
    // without a race.
    EXPECT_EQ(r.controller().phase(), CleanPhase::removing);
    EXPECT_EQ(r.page->currentWidget(), static_cast<QWidget *>(r.page->landing()));
    EXPECT_FALSE(r.results().review());
    EXPECT_FALSE(r.results().alert());
}

// Nothing System Data deletes can be put back: the review counts its files and lists each
// with its size, and the result names what went.
TEST(CleanResultsView, SystemDataIsReviewedFileByFileAndTheResultNamesWhatWent)
{
    test::CleanViewsFixture f;
    // The size is the sum of the two files below: 8192 + 4096 = 12288 bytes.
    const CleanItem logs = cleanItem("/var/log", 12'288, CleanCategory::systemData);
    CleanSystemRemovalRequest request;
    request.source = CleanSystemSourceID::systemLogs;
    request.expected.root = "/var/log";
    // The paths are relative to the request's root; the review joins them to it, giving
    // /var/log/syslog.2.gz.
    for (const auto &[path, bytes] : {std::pair {"apt/history.log.1.gz", 8192}, std::pair {"syslog.2.gz", 4096}}) {
        FileRecord record;
        record.path = path;
        record.allocatedBytes = bytes;
        request.expected.eligibleRecords.push_back(record);
    }
    // The capture takes a copy of the existing planner before the assignment replaces it, so the
    // new function calls the old one and not itself.
    f.dependencies.makePlan = [plan = f.dependencies.makePlan, logs, request](const CleanScanConfiguration &c,
                                  const CleanScanResult &r, const std::set<std::string> &ids) {
        auto made = plan(c, r, ids);
        // A failed plan is passed on unchanged. A made plan gets the system part added under its
        // own scan ID, so that both parts refer to the same scan.
        if (made) {
            made->systemPlan = CleanSystemRemovalPlan {
                Uuid::random(), made->scanID, {{logs, std::make_shared<const CleanSystemRemovalRequest>(request)}}};
        }
        return made;
    };
    f.open();
    CleanScanResult scanned = f.result({logs});
    // The scan holds a System Data result that doesn't ask for authorization, so the item can be
    // reviewed without an unlock.
    scanned.systemScan = CleanSystemScanResult {};
    ASSERT_TRUE(f.scanTo(scanned));
    // Selecting through the controller keeps the test independent of what a new review selects by
    // itself.
    f.controller().setSelectedIDs({logs.id});
    settleViews();
    QTest::mouseClick(only<QAbstractButton>(*f.page, "qv-clean-remove"), Qt::LeftButton);
    settleViews();
    ToolReviewSheet *review = f.results().review();
    ASSERT_TRUE(review);
    QStringList texts;
    for (const QLabel *label : review->findChildren<QLabel *>())
        texts << label->text();
    // The two numbers have different sources: 1 is the selected item, 2 is the number of eligible
    // records in its request.
    EXPECT_TRUE(texts.contains("1 System Data item is deleted permanently: 2 files, listed below.\n\n"
                               "Anything that changed or is in use is skipped."))
        << texts.join(" | ").toStdString();
    QStringList listed;
    for (const QLabel *label : review->pathList()->findChildren<QLabel *>())
        listed << label->text();
    // Sizes are rounded to decimal units, so 8192 bytes read 8 KB and 4096 read 4 KB.
    EXPECT_EQ(listed, QStringList({"/var/log/apt/history.log.1.gz \u00b7 8 KB", "/var/log/syslog.2.gz \u00b7 4 KB"}));
    test::saveScreenshot(*review, "clean-system-data-review");

    // The count before the click is the index of the removal that the click starts. Waiting for
    // the count to pass it makes sure there is a call to answer.
    const std::size_t call = f.removals.count();
    QTest::mouseClick(review->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return f.removals.count() > call; }));
    // The same string is sent as the removal's message and searched for in the details, so the
    // sheet must carry it through uncut.
    const std::string deleted = "Deleted 2 old logs permanently: apt/history.log.1.gz, syslog.2.gz.";
    f.removals.answer(
        call, CleanRemovalResult {{{logs.id, logs.url, CleanRemovalStatus::removed, deleted, 12'288, std::nullopt}}});
    ASSERT_TRUE(test::waitUntil([&] { return f.controller().phase() == CleanPhase::finished; }));
    settleViews();
    ASSERT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(*f.page, "qv-clean-results")));
    settleViews();
    // The sheet comes as a more general type. The cast keeps a null pointer null, so the check on
    // the next line still works.
    auto *details = static_cast<CleanListSheet *>(f.page->detailsSheet());
    ASSERT_TRUE(details);
    const auto rows = details->rowTexts();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains(QString::fromStdString(deleted))) << rows[0].join(" | ").toStdString();
    test::saveScreenshot(*details, "clean-system-data-result");
}

TEST(CleanResultsView, CloseRescanCoverageAndTheSystemDataUnlock)
{
    Review r;
    CleanScanResult scan = r.result({r.cache});
    // One issue carries the optional third value and the other doesn't; both must count, which
    // gives "Skipped items (2)".
    scan.issues = {{r.layout.home + "/Library/Caches/locked", "Operation not permitted", 1},
        {r.layout.home + "/Library/Caches/gone", "Something else", std::nullopt}};
    scan.catalogNote = "Caches, logs and developer data in your home folder.";
    scan.systemScan = CleanSystemScanResult {};
    scan.systemScan->requiresAuthorization = true;
    ASSERT_TRUE(r.scanTo(scan));
    CleanCoverageFooter *coverage = r.results().coverageFooter();
    EXPECT_EQ(coverage->texts(),
        QStringList(
            {"What's scanned", "·", "Skipped items (2)", "·", "Allow Folder access", "·", "Add project folders…"}));
    r.click(r.button("qv-clean-whats-scanned"));
    ASSERT_TRUE(coverage->coverage());
    EXPECT_EQ(coverage->coverage()->width(), CleanCoverageFooter::popoverWidth);
    // A rounded, titled card rather than a bare box.
    EXPECT_EQ(test::textOf(*coverage->coverage(), "qv-clean-coverage-heading"), "What's scanned");
    const QImage popover = coverage->coverage()->grab().toImage();
    // The corner pixel must be fully transparent, which a rounded shape leaves and a square box
    // would fill.
    EXPECT_EQ(qAlpha(popover.pixel(1, 1)), 0);
    // Samples the middle of the top edge, a few pixels down, where the heading's band is painted.
    EXPECT_EQ(QColor(popover.pixel(popover.width() / 2, 4)), QVStyle::navHover());
    test::saveScreenshot(*coverage->coverage(), "clean-whats-scanned");
    coverage->coverage()->close();

    // No System Data card: the unlock block stands alone, after the cards and before the coverage line.
    QWidget *unlock = only<QWidget>(*r.page, "qv-clean-system-unlock");
    ASSERT_TRUE(unlock);
    // y() is relative to the parent, so the comparison below means something only if both widgets
    // share one.
    EXPECT_EQ(unlock->parentWidget(), coverage->parentWidget());
    EXPECT_LT(unlock->y(), coverage->y());
    EXPECT_EQ(r.button("qv-clean-system-authorize")->text(), "Unlock System Data…");

    // Close goes back to the summary; the landing's button comes back.
    r.click(r.button("qv-clean-review-close"));
    EXPECT_EQ(r.controller().phase(), CleanPhase::summary);
    EXPECT_EQ(r.page->currentWidget(), static_cast<QWidget *>(r.page->landing()));
    // Goes back to the review through the controller, because the rescan button clicked next
    // belongs to that page.
    r.controller().showResults();
    settleViews();
    r.click(r.button("qv-clean-rescan"));
    EXPECT_EQ(r.controller().phase(), CleanPhase::scanning);
}

TEST(CleanResultsView, TheUnlockBlockSitsInsideTheSystemDataCard)
{
    Review r;
    // The single System Data item is enough to create the card, and the unlock block then becomes
    // the card's child instead of standing in the list.
    CleanScanResult scan
        = r.result({r.cache, cleanItem("/Library/Logs/DiagnosticReports/x.ips", 10'000, CleanCategory::systemData)});
    scan.systemScan = CleanSystemScanResult {};
    scan.systemScan->requiresAuthorization = true;
    ASSERT_TRUE(r.scanTo(scan));
    QWidget *unlock = only<QWidget>(*r.page, "qv-clean-system-unlock");
    ASSERT_TRUE(unlock);
    EXPECT_EQ(unlock->parentWidget(), r.card(CleanCategory::systemData));
}

// The back-to-top button shows only once the list is scrolled: at the top it would cover the
// last line in view, here the unlock at the foot of a short window.
TEST(CleanResultsView, BackToTopShowsOnlyOnceTheListIsScrolled)
{
    Review r;
    // The low height, together with the rows of the expanded card, makes the content taller than
    // its viewport.
    r.page->resize(988, 420);
    std::vector<CleanItem> items;
    for (int index = 0; index < 12; ++index)
        items.push_back(cleanItem(r.layout.home + "/Library/Caches/com.example.app" + std::to_string(index), 1000));
    items.push_back(cleanItem("/Library/Logs/DiagnosticReports/x.ips", 10'000, CleanCategory::systemData));
    CleanScanResult scan = r.result(items);
    scan.systemScan = CleanSystemScanResult {};
    scan.systemScan->requiresAuthorization = true;
    ASSERT_TRUE(r.scanTo(scan));
    // Collapsed cards build no rows, so without this click the twelve caches would add no height
    // to the list.
    r.click(r.button("qv-clean-category-appCachesAndLogs"));
    auto *list = only<QScrollArea>(*r.page, "qv-clean-review-list");
    ASSERT_TRUE(list);
    QScrollBar *bar = list->verticalScrollBar();
    // Without a scroll range the button could never appear, and the checks below would say nothing
    // about scrolling.
    ASSERT_GT(bar->maximum(), 0) << "the list must scroll";
    // findChildren includes hidden widgets, which is needed here because the button starts out
    // hidden.
    const QList<QAbstractButton *> back = r.page->findChildren<QAbstractButton *>("qv-clean-back-to-top");
    ASSERT_EQ(back.size(), 1);
    EXPECT_FALSE(back.front()->isVisible());
    bar->setValue(bar->maximum());
    settleViews();
    EXPECT_TRUE(back.front()->isVisible());
    test::saveScreenshot(*r.page, "clean-review-scrolled");
    bar->setValue(0);
    settleViews();
    EXPECT_FALSE(back.front()->isVisible());
}

TEST(CleanResultsView, WithoutAnAdministratorPromptTheUserLearnsWhatIsMissingAndKeepsThePage)
{
    Review r;
    // Answers the unlock at once with the outcome for a missing prompt, so neither pkexec nor an
    // agent is involved.
    r.prepare = [](std::stop_token) {
        return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::noPrompt,
            "Error executing command as another user: No authentication agent found."};
    };
    ASSERT_TRUE(r.scanLocked());
    QMessageBox *alert = r.unlockAnswer();
    ASSERT_TRUE(alert);
    test::saveScreenshot(*alert, "clean-no-administrator-prompt");
    // Nothing was being cleaned: the title says what failed.
    EXPECT_EQ(alert->text(), "Couldn't unlock System Data");
    EXPECT_TRUE(alert->informativeText().contains("administrator prompt")) << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->informativeText().contains("polkit authentication agent"));
    // A missing agent is something the user can put right on their own system, so the text names
    // it and doesn't ask for a report.
    EXPECT_FALSE(alert->informativeText().contains("Report a Problem"));
    r.click(alert->button(QMessageBox::Ok));

    // The review is as it was: the selection can still be cleaned and the unlock tried again.
    EXPECT_EQ(r.controller().phase(), CleanPhase::review);
    EXPECT_EQ(r.page->currentWidget(), static_cast<QWidget *>(r.page->results()));
    EXPECT_TRUE(r.button("qv-clean-system-authorize")->isEnabled());
    EXPECT_TRUE(r.button("qv-clean-remove")->isEnabled());

    // A later error of cleaning itself has the cleaning title again.
    r.controller().setErrorMessage("The selection changed. Scan again.");
    settleViews();
    ASSERT_TRUE(r.results().alert());
    EXPECT_EQ(r.results().alert()->text(), "Couldn't clean the selection");
}

// As when the application is started from a shell in a session without a polkit agent: the
// unlock reaches pkexec, which finds no terminal to ask on, and the page says what is missing.
TEST(CleanResultsView, StartedFromATerminalWithoutAnAgentTheUnlockSaysSoAtOnce)
{
    if (test::ranUnderControllingTerminal())
        return;
    // Declared before the fixture it is wired to, so it is destroyed after it.
    const test::CleanStandInPrompt prompt(test::promptWithoutAgent);
    ASSERT_TRUE(prompt.privilege);
    Review r;
    prompt.wire(r);
    ASSERT_TRUE(r.scanLocked());
    QMessageBox *alert = r.unlockAnswer();
    // The controller and the alert must carry the same fixed sentence, not the raw output of the
    // command.
    EXPECT_EQ(r.controller().errorMessage(), std::string(OptimizePrivilegePreparation::noPromptSentence));
    EXPECT_EQ(r.controller().phase(), CleanPhase::review);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Couldn't unlock System Data");
    EXPECT_EQ(alert->informativeText(), QString::fromUtf8(OptimizePrivilegePreparation::noPromptSentence));
}

// The agent's own Cancel: pkexec says the request was dismissed (a graphical agent) or
// refused (a tty agent, whatever its Cancel is). The page says so, and once its alert is
// closed the unlock asks again at the next click.
TEST(CleanResultsView, AfterTheAgentsCancelTheNextUnlockAsksAgain)
{
    // Each kind of refusal gets its own prompt and its own page, so the count of requests starts
    // from zero.
    for (const test::CancelledPrompt &answer : test::cancelledPrompts) {
        SCOPED_TRACE(answer.sentence);
        const test::CleanStandInPrompt prompt(answer.prompt);
        ASSERT_TRUE(prompt.privilege);
        Review r;
        prompt.wire(r);
        CleanScanResult locked = r.result({});
        for (int index = 0; index < 40; ++index)
            locked.items.push_back(cleanItem(r.layout.home + "/Library/Caches/app" + std::to_string(index), 1000));
        locked.systemScan = CleanSystemScanResult {};
        locked.systemScan->requiresAuthorization = true;
        ASSERT_TRUE(r.scanTo(locked));
        // The disk's measurement shows above the list once it arrives.
        const auto *bar = only<CleanStorageBar>(*r.page, "qv-clean-storage-bar");
        ASSERT_TRUE(bar);
        // The bar takes up height only once the measurement is there, and that moves everything
        // below it. Recording the button's position earlier would make the later comparison fail.
        ASSERT_TRUE(test::waitUntil([&] { return bar->minimumHeight() > 0; }));
        settleViews();
        auto *list = only<QScrollArea>(*r.page, "qv-clean-review-list");
        ASSERT_TRUE(list);
        QAbstractButton *unlock = r.button("qv-clean-system-authorize");
        const QPoint where = unlock->mapTo(r.page.get(), QPoint(0, 0));
        const int scrolled = list->verticalScrollBar()->value();
        // The attempt number is also the expected total of requests: 1 after the first click, 2
        // after the second.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            // Clicked without settling the views, so that the scroll position is read before the
            // answer has been waited for.
            QTest::mouseClick(unlock, Qt::LeftButton);
            EXPECT_EQ(list->verticalScrollBar()->value(), scrolled) << "while the prompt waits";
            EXPECT_TRUE(test::waitUntil([&] { return !r.controller().authorizingSystemData(); }));
            settleViews();
            QMessageBox *alert = r.results().alert();
            // A lower total would mean that the second click reused the first refusal; a higher
            // one that a click asked twice.
            EXPECT_EQ(test::timesAsked(prompt.prompt.root), attempt);
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->text(), "Couldn't unlock System Data");
            // The length is passed along, so the sentence needs no terminating zero.
            EXPECT_EQ(alert->informativeText(), QString::fromUtf8(answer.sentence.data(), answer.sentence.size()));
            QAbstractButton *ok = alert->button(QMessageBox::Ok);
            ASSERT_TRUE(ok);
            r.click(ok);
            ASSERT_TRUE(test::waitUntil([&] { return !r.results().alert(); }));
            settleViews();
            EXPECT_EQ(unlock->text(), "Unlock System Data…");
            EXPECT_TRUE(unlock->isEnabled());
            EXPECT_EQ(list->verticalScrollBar()->value(), scrolled) << "after the alert";
            // The same button must be back at the same place, so a user who clicks again without
            // moving the pointer hits it.
            EXPECT_EQ(unlock->mapTo(r.page.get(), QPoint(0, 0)), where);
        }
    }
}

TEST(CleanResultsView, WhileThePasswordPromptWaitsCancelEndsIt)
{
    Review r;
    // A prompt nobody answers: it ends only when it is stopped.
    r.prepare = [](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any stopped;
        std::unique_lock guard(lock);
        // The condition is always false, so the wait can end only through the stop token. The
        // mutex and the condition variable are local because nobody else signals them.
        stopped.wait(guard, stop, [] { return false; });
        return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::cancelled, {}};
    };
    ASSERT_TRUE(r.scanLocked());
    // Cancel is offered only while a request is running, so it must be hidden both now and after
    // the end.
    EXPECT_TRUE(test::shown<QAbstractButton>(*r.page, "qv-clean-system-cancel").isEmpty());

    r.click(r.button("qv-clean-system-authorize"));
    // The click has already settled the views, yet the request is still open because the prompt
    // blocks until it is stopped.
    ASSERT_TRUE(r.controller().authorizingSystemData());
    EXPECT_EQ(r.button("qv-clean-system-authorize")->text(), "Waiting for your password…");
    // The clicked Cancel hides as the prompt ends: its focus stays with the unlock control,
    // so the list is not scrolled to whatever control comes next and the next click lands.
    QAbstractButton *cancel = r.button("qv-clean-system-cancel");
    cancel->setFocus(Qt::MouseFocusReason);
    auto *list = only<QScrollArea>(*r.page, "qv-clean-review-list");
    ASSERT_TRUE(list);
    const int scrolled = list->verticalScrollBar()->value();
    r.click(cancel);
    ASSERT_TRUE(test::waitUntil([&] { return !r.controller().authorizingSystemData(); }));
    settleViews();
    EXPECT_EQ(QApplication::focusWidget(), r.button("qv-clean-system-authorize"));
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    // Stopping from the page is the user's own doing and needs no explanation, unlike a refusal
    // reported by the agent, which does raise an alert.
    EXPECT_FALSE(r.results().alert());
    EXPECT_EQ(r.button("qv-clean-system-authorize")->text(), "Unlock System Data…");
    EXPECT_TRUE(test::shown<QAbstractButton>(*r.page, "qv-clean-system-cancel").isEmpty());
    EXPECT_EQ(r.controller().phase(), CleanPhase::review);
}

// The page's Cancel while the agent still asks, then Unlock again: the click asks anew
// instead of taking the stopped request's end for its own answer.
TEST(CleanResultsView, AfterItsCancelTheNextUnlockAsksAgain)
{
    const test::CleanStandInPrompt prompt(test::unansweredPrompt);
    ASSERT_TRUE(prompt.privilege);
    Review r;
    prompt.wire(r);
    ASSERT_TRUE(r.scanLocked());
    // No prompt shell has process ID 0, so the first one found counts as new.
    pid_t previous = 0;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        r.click(r.button("qv-clean-system-authorize"));
        std::optional<test::PromptProcesses> started;
        ASSERT_TRUE(test::waitUntil([&] {
            started = test::startedPrompt(prompt.prompt.root);
            // Also stops waiting when the request ends without a new prompt. The test then fails
            // at once with a clear message instead of running into the timeout.
            return (started && started->shell != previous) || !r.controller().authorizingSystemData();
        }));
        // Comparing with the previous shell tells a fresh prompt from the stopped one, whose
        // record might still be found.
        ASSERT_TRUE(started && started->shell != previous) << "the click asked nothing";
        EXPECT_EQ(r.button("qv-clean-system-authorize")->text(), "Waiting for your password…");
        previous = started->shell;

        r.click(r.button("qv-clean-system-cancel"));
        ASSERT_TRUE(test::waitUntil([&] { return !r.controller().authorizingSystemData(); }));
        settleViews();
        EXPECT_FALSE(r.results().alert());
        EXPECT_EQ(r.button("qv-clean-system-authorize")->text(), "Unlock System Data…");
        // The page is ready again as soon as the request is over; the processes may take longer,
        // so their end is awaited separately before the next attempt.
        EXPECT_TRUE(test::waitUntil([&] { return started->ended(); }));
    }
}

TEST(CleanResultsView, GroupedSimulatorLogsShowOneRow)
{
    Review r;
    const std::string folder = r.layout.home + "/Library/Logs/CoreSimulator";
    // Two files in the same simulator folder are grouped, so the scan's two items end up in a
    // single row.
    ASSERT_TRUE(r.scan({cleanItem(folder + "/a.log", 100), cleanItem(folder + "/b.log", 100)}));
    r.click(r.button("qv-clean-category-appCachesAndLogs"));
    // Clears whatever the new review selected, so the subtitle is certain to read 0/2.
    r.click(r.button("qv-clean-select-none"));
    const auto rows = shown<CleanItemRow>(*r.page, "qv-clean-row");
    ASSERT_EQ(rows.size(), 1);
    const auto *title = test::only<QVElidedLabel>(*rows.front(), "qv-clean-row-title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "iOS Simulator logs");
    EXPECT_EQ(rows.front()->subtitle(), "2 items · 0/2 selected");
}

// A folder's own name may be 255 bytes long: the row cuts it in the middle, and the pointer on
// the title shows the whole name, as plain text whatever it holds.
TEST(CleanResultsView, ACutRowTitleShowsTheWholeNameAsItsToolTip)
{
    Review r;
    const std::string caches = r.layout.home + "/Library/Caches/";
    // The 12 characters of "com.example." and 243 more make 255, the longest name common file
    // systems allow.
    const std::string longName = "com.example." + std::string(243, 'n');
    // Begins with a tag: a tool tip that took the name for rich text would swallow the "<b>".
    const std::string marked = "<b>cache of " + std::string(200, 'm');
    ASSERT_TRUE(r.scan({cleanItem(caches + longName, 1000), cleanItem(caches + marked, 2000)}));
    r.click(r.button("qv-clean-category-appCachesAndLogs"));
    for (const std::string &name : {longName, marked}) {
        SCOPED_TRACE(name);
        // The lookup compares ids, and the item built here has size 0 where the scan had 1000 or
        // 2000, so the id can't depend on the size.
        const CleanItemRow *row = r.row(cleanItem(caches + name, 0));
        ASSERT_TRUE(row);
        const auto *title = test::only<QVElidedLabel>(*row, "qv-clean-row-title");
        ASSERT_TRUE(title);
        // Makes sure the title is really cut; with a fully visible name the tool tip check would
        // prove little.
        EXPECT_NE(title->shownText(), title->text()) << "the row is wide enough for the whole name";
        // What the pointer rests on there is what shows the tip.
        const QWidget *under = row->childAt(title->mapTo(row, title->rect().center()));
        ASSERT_TRUE(under);
        QString tip = under->toolTip();
        // The tip may hold escaped markup; converting it back gives the text a user would see. A
        // plain tip is compared as it is.
        if (Qt::mightBeRichText(tip))
            tip = QTextDocumentFragment::fromHtml(tip).toPlainText();
        // Line breaks that wrap a long tip are removed, because neither name contains one.
        tip.remove(QLatin1Char('\n')).remove(QChar::LineSeparator);
        EXPECT_EQ(tip.toStdString(), name);
    }
}

} // namespace
} // namespace quarnvel
