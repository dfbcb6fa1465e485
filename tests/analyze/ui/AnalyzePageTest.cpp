/*
 * Drives the page through its widgets and compares what it shows with the controller's state.
 * Showing the page starts a first scan. In most tests that use scans, the test answers them by
 * number through f.scans, counted from 0 in the order they start, so follow-up scans take numbers
 * too. waitUntil() and f.settled() let the controller finish and settleViews() lets the widgets
 * catch up, and texts or positions are read after that. The last three tests call static functions
 * for texts and labels and need no page.
 */
#include "../controller/RootGate.h"
#include "../disposal/AnalyzeDisposalFixture.h"
#include "AnalyzePageFixture.h"
#include "analyze/controller/AnalyzeByteText.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/AnalyzeListModel.h"
#include "analyze/ui/AnalyzeBreadcrumbBar.h"
#include "analyze/ui/AnalyzeInspectorView.h"
#include "analyze/ui/AnalyzeRowDelegate.h"
#include "analyze/ui/AnalyzeSidebar.h"
#include "analyze/ui/AnalyzeTreemapCanvas.h"
#include "analyze/ui/FileSearchResults.h"
#include "foundation/DateTexts.h"
#include "foundation/FriendlyMessage.h"
#include "ui/QVIconButton.h"
#include "ui/ReceiptList.h"

#include <QAbstractItemModelTester>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// The result points into tiles, so the caller has to keep that vector in a variable for as long as
// it uses the tile. Tiles without an entry are passed over, and null means that no tile has the
// name.
const AnalyzeTreemapTile *tileNamed(const std::vector<AnalyzeTreemapTile> &tiles, const std::string &name)
{
    for (const AnalyzeTreemapTile &tile : tiles) {
        if (tile.entry && tile.entry->name == name)
            return &tile;
    }
    return nullptr;
}

// Gives the point in the treemap's own coordinates, which is what mouseClick() on the canvas
// takes. Fractions are cut off: x 10 and width 25 give 22.5, so 22.
QPoint centre(const AnalyzeTreemapTile &tile)
{
    return QPoint(
        static_cast<int>(tile.rect.x + tile.rect.width / 2), static_cast<int>(tile.rect.y + tile.rect.height / 2));
}

// Finds a crumb by its visible text, the first one if a title occurs twice. ADD_FAILURE records
// the miss without ending the test, as gtest's fatal assertions need a function returning void, so
// the caller still receives null.
QAbstractButton *crumb(const QWidget &page, const QString &title)
{
    for (QAbstractButton *button : shown<QAbstractButton>(page, QStringLiteral("qv-analyze-crumb"))) {
        if (button->text() == title)
            return button;
    }
    ADD_FAILURE() << "no crumb " << title.toStdString();
    return nullptr;
}

// A fixture tree measured by the engine's real scanner, browsed, searched and inspected
// through the page's names, as a user would.
TEST(AnalyzePageTest, ScanBrowseSearchAndInspectARealTree)
{
    AnalyzePageFixture f;
    // The sizes are kept apart so that report.pdf, at 3,000,000 bytes, is the largest file, which
    // the Biggest Files check further down relies on. A larger file added to this tree would take
    // its first row.
    f.fixture.writeFile("Users/current/Projects/report.pdf", std::string(3'000'000, 'r'));
    f.fixture.writeFile("Users/current/Projects/notes.txt", std::string(400'000, 'n'));
    f.fixture.writeFile("Users/current/Music/song.mp3", std::string(2'000'000, 's'));
    f.fixture.writeFile("Users/current/todo.txt", std::string(300'000, 't'));
    f.dependencies = AnalyzeControllerDependencies::live(
        HomeLayout::forHome(f.support / "home", ::getuid()), [&f](const FileUrl &url) { f.revealed.push_back(url); },
        [](const std::string &name) { return 7.0 * static_cast<double>(name.size()); });
    f.dependencies.progressInterval = std::chrono::milliseconds(1);
    f.dependencies.automaticRefinementDelay = std::chrono::milliseconds(0);
    AnalyzeController &analyze = f.make();
    AnalyzeListModel *model = nullptr;
    AnalyzePage &page = f.open();
    // Showing the page starts the first scan.
    EXPECT_TRUE(analyze.scanning() || !analyze.entries().empty());
    ASSERT_TRUE(f.settled());
    auto *rows = only<QListView>(page, QStringLiteral("qv-analyze-list"));
    ASSERT_TRUE(rows);
    model = qobject_cast<AnalyzeListModel *>(rows->model());
    ASSERT_TRUE(model);
    // The tester lives until the end of the test and checks the model at each change it signals,
    // through browsing, the mode switch and back. In Fatal mode a broken model rule ends the
    // program at the change that caused it.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    analyze.navigate(AnalyzeLocation::folder(FileUrl::directory(f.fixture.home())));
    ASSERT_TRUE(f.settled());
    settleViews();
    ASSERT_EQ(page.mainView(), AnalyzePage::MainView::treemap);
    EXPECT_GE(model->rowCount(), 3);
    EXPECT_TRUE(page.breadcrumbBar()->statusText().endsWith(QStringLiteral(" scanned")))
        << page.breadcrumbBar()->statusText().toStdString();
    saveScreenshot(page, QStringLiteral("analyze-result"));

    // Into Projects by its tile, and back by the crumb.
    const std::vector<AnalyzeTreemapTile> tiles = page.treemap()->tiles();
    const AnalyzeTreemapTile *projects = tileNamed(tiles, "Projects");
    ASSERT_TRUE(projects);
    QTest::mouseClick(page.treemap(), Qt::LeftButton, {}, centre(*projects));
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_EQ(analyze.navigation().location.url().path, f.fixture.home() + "/Projects");
    EXPECT_TRUE(crumb(page, QStringLiteral("Projects")));
    QAbstractButton *home = crumb(page, QStringLiteral("current"));
    ASSERT_TRUE(clickWhenEnabled(home));
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_EQ(analyze.navigation().location.url().path, f.fixture.home());

    // A file tile selects and reveals; Get Info then inspects it.
    const std::vector<AnalyzeTreemapTile> homeTiles = page.treemap()->tiles();
    // The tiles are fetched anew because the map was laid out again on the way back from Projects.
    // A position from the first list need not lie on the same tile any more.
    const AnalyzeTreemapTile *todo = tileNamed(homeTiles, "todo.txt");
    ASSERT_TRUE(todo);
    QTest::mouseClick(page.treemap(), Qt::LeftButton, {}, centre(*todo));
    // A count of exactly one also shows that the earlier click on the Projects folder revealed
    // nothing. The call arrives through the controller's reveal callback set above, not through
    // the page's own service, which would fill pageRevealed.
    ASSERT_EQ(f.revealed.size(), 1u);
    EXPECT_EQ(f.revealed.back().path, f.fixture.home() + "/todo.txt");
    auto *info = only<QVIconButton>(page, QStringLiteral("qv-analyze-get-info"));
    ASSERT_TRUE(info && info->isEnabled());
    // Space previews the selection; Ctrl+I asks for its facts.
    page.activateWindow();
    page.setFocus();
    // The keys below are sent to the page itself, so it takes the focus from whatever the click
    // left it on, and the wait keeps them from arriving before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QTest::keyClick(&page, Qt::Key_Space);
    ASSERT_EQ(f.preview.numberOfPreviewItems(), 1);
    EXPECT_EQ(f.preview.previewItem(0), QString::fromStdString(f.fixture.home() + "/todo.txt"));
    QTest::keyClick(&page, Qt::Key_Space);
    EXPECT_FALSE(f.preview.isPanelVisible()) << "a second Space closes the preview";
    QTest::keyClick(&page, Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(page.inspectorSheet());
    // The inspector measures the file for itself through liveMeasure(), so its facts are read once
    // that has ended.
    ASSERT_TRUE(waitUntil([&] { return !page.inspector().measuring(); }));
    settleViews();
    const auto facts = page.inspectorSheet()->facts();
    ASSERT_FALSE(facts.isEmpty());
    EXPECT_EQ(facts.front().first, QStringLiteral("Size on disk"));
    saveScreenshot(*page.inspectorSheet(), QStringLiteral("analyze-inspector"));
    page.inspectorSheet()->reject();
    settleViews();
    EXPECT_FALSE(page.inspector().entry());

    // The whole disk offers the mode switch; Biggest Files lists the largest file.
    ASSERT_FALSE(analyze.navigation().breadcrumbs().empty());
    // The first crumb stands for the whole disk. Its title is taken from the controller, so the
    // test does not depend on how the root is worded.
    ASSERT_TRUE(
        clickWhenEnabled(crumb(page, QString::fromStdString(analyze.navigation().breadcrumbs().front().title))));
    ASSERT_TRUE(f.settled());
    settleViews();
    auto *biggest = only<QPushButton>(page, QStringLiteral("qv-analyze-mode-biggest"));
    ASSERT_TRUE(clickWhenEnabled(biggest));
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_EQ(page.mainView(), AnalyzePage::MainView::biggestFiles);
    ASSERT_GE(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0), Qt::DisplayRole).toString(), QStringLiteral("report.pdf"));
    saveScreenshot(page, QStringLiteral("analyze-biggest-files"));
    ASSERT_TRUE(clickWhenEnabled(only<QPushButton>(page, QStringLiteral("qv-analyze-mode-folder"))));
    ASSERT_TRUE(f.settled());

    // Search: the walk finds the file by part of its name; then the index answers.
    auto *find = only<QLineEdit>(page, QStringLiteral("qv-analyze-find"));
    ASSERT_TRUE(find);
    find->setFocus();
    QTest::keyClicks(find, QStringLiteral("r"));
    EXPECT_NE(page.mainView(), AnalyzePage::MainView::search) << "one character keeps the map";
    // Appended to the r already typed, this makes the query "rEPO". That it finds report.pdf shows
    // that case is ignored, while the status line below repeats the query as it was typed.
    QTest::keyClicks(find, QStringLiteral("EPO"));
    EXPECT_EQ(page.mainView(), AnalyzePage::MainView::search);
    ASSERT_TRUE(waitUntil([&] { return !f.search->searching(); }));
    settleViews();
    ASSERT_EQ(f.search->hits().size(), 1u);
    EXPECT_EQ(f.search->hits().front().url.path, f.fixture.home() + "/Projects/report.pdf");
    auto *results = only<FileSearchResults>(page, QStringLiteral("qv-analyze-find-results"));
    ASSERT_TRUE(results);
    EXPECT_EQ(results->statusText(), QStringLiteral("1 result for \u201crEPO\u201d \u00b7 by walking the folders"));
    EXPECT_FALSE(info->isEnabled()) << "Get Info waits while results are shown";
    saveScreenshot(page, QStringLiteral("analyze-search-results"));
    // A click on the hit selects it, one on its eye previews it.
    const QRect hitRow = results->list()->visualRect(results->list()->model()->index(0, 0));
    // 60 pixels in from the left lands on the body of the row, 20 in from the right on its eye.
    // Both offsets depend on how the row is drawn, so a change to its layout has to be followed
    // here.
    QTest::mouseClick(results->list()->viewport(), Qt::LeftButton, {}, QPoint(hitRow.left() + 60, hitRow.center().y()));
    EXPECT_EQ(f.search->selectedID(), f.search->hits().front().id());
    EXPECT_FALSE(f.preview.isPanelVisible());
    QTest::mouseClick(
        results->list()->viewport(), Qt::LeftButton, {}, QPoint(hitRow.right() - 20, hitRow.center().y()));
    ASSERT_TRUE(f.preview.isPanelVisible());
    EXPECT_EQ(f.preview.previewItem(0), QString::fromStdString(f.fixture.home() + "/Projects/report.pdf"));
    QTest::mouseClick(
        results->list()->viewport(), Qt::LeftButton, {}, QPoint(hitRow.right() - 20, hitRow.center().y()));
    EXPECT_FALSE(f.preview.isPanelVisible());

    // All three names contain "song", so none can be dropped for failing to match. The first was
    // written above and lies in the home, the second lies outside the searched roots, and the
    // third lies in the home but was never created.
    f.indexPaths = std::vector<std::string> {
        f.fixture.home() + "/Music/song.mp3", "/etc/passwd-song", f.fixture.home() + "/gone-song.mp3"};
    // Without the clear the keys would be added to the old text and search for "rEPOsong".
    find->clear();
    QTest::keyClicks(find, QStringLiteral("song"));
    ASSERT_TRUE(waitUntil([&] { return !f.search->searching(); }));
    settleViews();
    EXPECT_EQ(f.indexQueries.back(), "song");
    ASSERT_EQ(f.search->hits().size(), 1u) << "outside the roots and vanished paths are dropped";
    EXPECT_EQ(f.search->hits().front().url.path, f.fixture.home() + "/Music/song.mp3");
    EXPECT_TRUE(results->statusText().endsWith(QStringLiteral("from the file index")));

    // Escape empties the field and brings the map back.
    QTest::keyClick(find, Qt::Key_Escape);
    settleViews();
    EXPECT_TRUE(f.search->query().isEmpty());
    EXPECT_EQ(page.mainView(), AnalyzePage::MainView::treemap);
}

// A search runs until it ends or the user stops it: while it runs the status line shows
// its progress and a Stop button; a stopped search never says that nothing is there.
// The application's search, with its pause, shows a home hit while a later root is still
// walked, and counts it in the line.
TEST(AnalyzePageTest, FindFilesShowsAHitWhileALaterRootIsStillWalked)
{
    AnalyzePageFixture f;
    f.fixture.writeFile("Users/current/Projects/report.pdf", "r");
    f.fixture.writeFile("Library/report.log", "l");
    f.make();
    // The gate is shared because the search's callback holds it as well as the test. Whichever
    // lets go last destroys it, so a walk still in the callback does not lose it.
    auto gate = std::make_shared<RootGate>();
    gate->root = f.fixture.root() + "/Library";
    // Starts from the application's own search settings, its pause included, and changes three:
    // where to search, no index, so that the folders are walked, and a hook that sees the
    // progress. open() picks these up, so they are set before it. The controller is made earlier
    // still because the configuration comes from it.
    FileSearchController::Dependencies dependencies = FileSearchController::production();
    dependencies.configuration = [configuration = f.controller().configuration()] { return configuration; };
    dependencies.index = {}; // never the machine's own database
    dependencies.listed = [gate](const FileSearchProgress &progress) { gate->pass(progress); };
    f.searchDependencies = dependencies;
    AnalyzePage &page = f.open();
    // An ASSERT that fails returns from the test at once. Locals are destroyed in reverse order,
    // so this guard opens the gate before f takes down the search, which could otherwise still be
    // held there.
    const auto releaseOnExit = qScopeGuard([gate] { gate->release(); });
    auto *find = only<QLineEdit>(page, QStringLiteral("qv-analyze-find"));
    ASSERT_TRUE(find);
    QTest::keyClicks(find, QStringLiteral("report"));
    auto *results = only<FileSearchResults>(page, QStringLiteral("qv-analyze-find-results"));
    ASSERT_TRUE(results);
    ASSERT_TRUE(waitUntil([&] { return gate->wasReached(); }));
    // The hit under the home is already listed while report.log waits behind the gate in Library.
    // It joins after the release, which makes the count two.
    ASSERT_TRUE(waitUntil([&] { return f.search->hits().size() == 1; }));
    settleViews();
    EXPECT_TRUE(f.search->searching());
    EXPECT_EQ(f.search->hits().front().url.path, f.fixture.home() + "/Projects/report.pdf");
    EXPECT_EQ(only<QListView>(page, QStringLiteral("qv-analyze-find-list"))->model()->rowCount(), 1);
    EXPECT_TRUE(results->statusText().startsWith(QStringLiteral("Searching\u2026 1 result so far \u00b7 ")))
        << results->statusText().toStdString();
    saveScreenshot(page, QStringLiteral("analyze-search-shows-hits-while-walking"));

    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !f.search->searching(); }));
    settleViews();
    EXPECT_EQ(f.search->hits().size(), 2u);
    EXPECT_TRUE(results->statusText().startsWith(QStringLiteral("2 results for \u201creport\u201d")))
        << results->statusText().toStdString();
}

// With indexWaitsForStop the search is held in its index step until it is stopped, so the stop
// comes before a single folder was walked. That is why the line can be expected to say "0
// folders", however fast the machine is.
TEST(AnalyzePageTest, AStoppedSearchSaysWhatItDidNotSearch)
{
    AnalyzePageFixture f;
    f.indexWaitsForStop = true;
    f.fixture.writeFile("Users/current/Projects/report.pdf", "r");
    AnalyzePage &page = f.open();
    auto *find = only<QLineEdit>(page, QStringLiteral("qv-analyze-find"));
    ASSERT_TRUE(find);
    QTest::keyClicks(find, QStringLiteral("report"));
    auto *results = only<FileSearchResults>(page, QStringLiteral("qv-analyze-find-results"));
    auto *stop = only<QPushButton>(page, QStringLiteral("qv-analyze-find-stop"));
    ASSERT_TRUE(results && stop);
    settleViews();
    EXPECT_TRUE(f.search->searching());
    EXPECT_TRUE(stop->isVisible());
    EXPECT_TRUE(results->statusText().startsWith(QStringLiteral("Searching\u2026")));
    saveScreenshot(page, QStringLiteral("analyze-search-running"));

    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.search->searching(); }));
    settleViews();
    EXPECT_FALSE(stop->isVisible());
    EXPECT_TRUE(f.search->hits().empty());
    const QString status = results->statusText();
    EXPECT_FALSE(status.contains(QStringLiteral("found"))) << status.toStdString();
    EXPECT_TRUE(
        status.startsWith(QStringLiteral("Search stopped after 0 folders: nothing named \u201creport\u201d so far")))
        << status.toStdString();
    // The line names the first place that was left unsearched, in the form analyzePathText() gives
    // it, so a reader can tell an unfinished search from one without results.
    EXPECT_TRUE(status.contains(
        QStringLiteral(" \u00b7 not searched to the end: ") + analyzePathText(f.search->unsearched().front().path)))
        << status.toStdString();
    // 988 is the width open() gave the page. A label that did not wrap would raise the page's
    // minimum width and could push it wider.
    EXPECT_EQ(page.width(), 988) << "the long line wraps inside the page";
    saveScreenshot(page, QStringLiteral("analyze-search-stopped"));
}

// The states the page can be in, each drawn to the screenshots folder.
TEST(AnalyzePageTest, RendersEveryState)
{
    AnalyzePageFixture f;
    AnalyzeController &analyze = f.make();
    AnalyzePage &page = f.open();
    // The first scan runs with nothing to show: the progress view.
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    settleViews();
    EXPECT_EQ(page.mainView(), AnalyzePage::MainView::loading);
    EXPECT_EQ(page.breadcrumbBar()->statusText(), QStringLiteral("Analyzing\u2026"));
    // The same progress object serves two reports. The first has counts and a path but no entries,
    // which keeps the progress view up, and the second adds entries to it.
    AnalyzeScanProgress progress;
    progress.visitedEntries = 12'345;
    progress.path = f.fixture.home() + "/Projects/deep/folder";
    f.scans.report(0, progress);
    ASSERT_TRUE(waitUntil([&] { return analyze.visitedEntries() == 12'345; }));
    settleViews();
    const QWidget *loading = page.findChild<QWidget *>(QStringLiteral("qv-analyze-loading"));
    ASSERT_TRUE(loading);
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(loading->graphicsEffect());
    ASSERT_TRUE(fade);
    // A screenshot taken before the effect reaches 1.0 would show the view half faded.
    ASSERT_TRUE(waitUntil([&] { return fade->opacity() == 1.0; })) << "the progress fades in";
    saveScreenshot(page, QStringLiteral("analyze-scanning"));

    // Provisional entries while measuring: the map and the sizing status.
    const AnalyzeLocation whole = AnalyzeLocation::wholeDisk();
    progress.partialEntries = folderResult(whole, 6).entries;
    progress.pendingChildren = std::vector<FileUrl> {FileUrl::directory("/w/pending")};
    // Seven children in all are six finished, matching the six partial entries, and the one still
    // pending.
    progress.directChildCount = 7;
    progress.finishedDirectChildren = 6;
    f.scans.report(0, progress);
    if (waitUntil([&] { return !analyze.entries().empty(); })) {
        settleViews();
        EXPECT_EQ(page.mainView(), AnalyzePage::MainView::treemap);
        EXPECT_TRUE(page.breadcrumbBar()->statusText().contains(QStringLiteral(" scanned")));
        saveScreenshot(page, QStringLiteral("analyze-scanning-provisional"));
    }

    // An empty result: "Nothing to show yet" with Scan again.
    f.scans.answer(0, folderResult(whole, 0));
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_EQ(page.mainView(), AnalyzePage::MainView::empty);
    saveScreenshot(page, QStringLiteral("analyze-empty"));

    // A result with many entries, some skipped folders and a budget reached.
    ASSERT_TRUE(clickWhenEnabled(only<QAbstractButton>(page, QStringLiteral("qv-analyze-empty-scan"))));
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 2; }));
    // The third argument marks the result as limited, which is what sets off the refinement
    // answered below as call 2. The first three entries are then given names and large sizes for
    // the picture, 90, 40 and 20 GB.
    AnalyzeScanResult full = folderResult(whole, 40, true);
    full.entries[0].name = "Projects";
    full.entries[0].isDirectory = true;
    full.entries[0].measurement.displayBytes = 90'000'000'000;
    full.entries[1].name = "Movies";
    full.entries[1].isDirectory = true;
    full.entries[1].measurement.displayBytes = 40'000'000'000;
    full.entries[2].name = "archive.zip";
    full.entries[2].measurement.displayBytes = 20'000'000'000;
    full.issues.push_back({"/w/private", AnalyzeIssueKind::protected_, "Operation not permitted", std::nullopt});
    full.issues.push_back({"/w/Projects/app/__pycache__", AnalyzeIssueKind::budget,
        "Entry limit reached (overall 2000000, current root share 2000000). Result is a partial lower bound.",
        AnalyzeBudgetReason::entries, 2'000'000});
    // The figures are capacity, free and used bytes. Free and used make 495 GB together, less than
    // the capacity of 500.
    full.volume = AnalyzeVolumeUsage {500'000'000'000, 255'000'000'000, 240'000'000'000, std::nullopt};
    f.scans.answer(1, full);
    // A budget-limited result is refined once by itself; the refinement reaches the budget too.
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 3; }));
    f.scans.answer(2, full);
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_EQ(page.mainView(), AnalyzePage::MainView::treemap);
    EXPECT_TRUE(only<QPushButton>(page, QStringLiteral("qv-analyze-skipped")));
    EXPECT_TRUE(only<QPushButton>(page, QStringLiteral("qv-analyze-scan-longer")));
    saveScreenshot(page, QStringLiteral("analyze-result-many"));

    // The skipped folders sheet follows the controller and writes it back when closed.
    ASSERT_TRUE(clickWhenEnabled(only<QPushButton>(page, QStringLiteral("qv-analyze-skipped"))));
    ASSERT_TRUE(page.skippedSheet());
    // Each row is a path and a sentence for the user, not the raw message of the issue. The budget
    // sentence is put together from the reason and the limit, and the number is grouped by the
    // current locale, so the expected text uses QLocale too.
    EXPECT_EQ(page.skippedSheet()->findChild<ReceiptList *>()->rowTexts(),
        (QList<QStringList> {{"/w/private", "Quarnvel doesn't have permission to read this."},
            {"/w/Projects/app/__pycache__",
                "The scan stopped here: it reached its limit of " + QLocale().toString(2'000'000) + " files."}}));
    saveScreenshot(*page.skippedSheet(), QStringLiteral("analyze-skipped-folders"));
    page.skippedSheet()->accept();
    settleViews();
    EXPECT_FALSE(analyze.showingIssues());

    // Errors are shown one after the other, none lost while an alert is up; the last
    // dismissed clears the error.
    analyze.setErrorMessage("Scan this folder first.");
    // Both errors are set before any event is handled, so the second arrives while the first has
    // not been dismissed. The loop then expects one alert for each, in the same order.
    analyze.setErrorMessage("Operation not permitted");
    for (const QString &shown : {QStringLiteral("Scan this folder first."),
             QString::fromStdString(
                 FriendlyMessage::text("Operation not permitted", FriendlyMessage::Context::action))}) {
        settleViews();
        QMessageBox *alert = nullptr;
        // Visibility decides which box is the current one, because a dismissed alert may still be
        // among the page's children.
        for (auto *box : page.findChildren<QMessageBox *>(QStringLiteral("qv-analyze-error")))
            if (box->isVisible())
                alert = box;
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->informativeText(), shown);
        saveScreenshot(*alert, QStringLiteral("analyze-error"));
        // This holds for the second alert as well: dismissing the first must not clear the error
        // while another is waiting.
        EXPECT_TRUE(analyze.errorMessage());
        ASSERT_TRUE(clickWhenEnabled(alert->button(QMessageBox::Ok)));
    }
    settleViews();
    EXPECT_FALSE(analyze.errorMessage());
}

// While a scan measures, the status counts what it is still sizing: every item of the folder
// not measured yet, files as well as folders, so it calls them items.
TEST(AnalyzePageTest, TheSizingStatusCountsTheItemsStillToMeasure)
{
    AnalyzePageFixture f;
    AnalyzeController &analyze = f.make();
    AnalyzePage &page = f.open();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    const struct {
        std::vector<FileUrl> pending;
        QString said;
    } cases[] = {
        {{FileUrl::directory("/w/Pictures")}, QStringLiteral("sizing 1 item")},
        {{FileUrl::directory("/w/Music"), FileUrl::directory("/w/Pictures"), FileUrl::file("/w/data.bin")},
            QStringLiteral("sizing 3 items")},
    };
    std::size_t measured = 0;
    for (const auto &c : cases) {
        // Each report measured one more, so each builds new rows.
        AnalyzeScanProgress progress;
        progress.partialEntries = folderResult(AnalyzeLocation::wholeDisk(), ++measured).entries;
        progress.pendingChildren = c.pending;
        f.scans.report(0, progress);
        // The cases expect 1 and then 3 pending items. As the numbers differ, the wait for the
        // second case cannot be met by what the first report left behind.
        ASSERT_TRUE(waitUntil([&] { return analyze.sizingIDs().size() == c.pending.size(); })) << c.said.toStdString();
        settleViews();
        const QString status = page.breadcrumbBar()->statusText();
        EXPECT_TRUE(status.endsWith(QStringLiteral(" scanned \u00b7 ") + c.said)) << status.toStdString();
    }
}

// The summary counts every item of the folder: those folded into the row of small items
// and the empty ones that get no row too.
TEST(AnalyzePageTest, TheSummaryCountsEveryItemOfTheFolder)
{
    AnalyzePageFixture f;
    f.make();
    AnalyzePage &page = f.open();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    // The summary has to reach 3 + 3 + 2 = 8 items while the list has 3 + 1 = 4 rows: the three
    // entries of 1,000 bytes share one row and the two of zero bytes have none.
    AnalyzeScanResult whole = folderResult(AnalyzeLocation::wholeDisk(), 3);
    for (const char *name : {"small1", "small2", "small3"})
        whole.entries.push_back(measuredEntry(std::string("/w/") + name, 1'000));
    for (const char *name : {"empty1", "empty2"})
        whole.entries.push_back(measuredEntry(std::string("/w/") + name, 0));
    f.scans.answer(0, whole);
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_EQ(f.controller().listRows().size(), 4u) << "three rows and the row of the small items";
    EXPECT_TRUE(textOf(page, QStringLiteral("qv-analyze-summary")).startsWith(QStringLiteral("8 items \u00b7 ")))
        << textOf(page, QStringLiteral("qv-analyze-summary")).toStdString();
}

// The mode switch keeps one segment chosen, the one whose list the page shows, even when the
// chosen one is clicked again.
TEST(AnalyzePageTest, TheModeSwitchKeepsTheShownModeChosen)
{
    AnalyzePageFixture f;
    AnalyzeController &analyze = f.make();
    AnalyzePage &page = f.open();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    f.scans.answer(0, folderResult(AnalyzeLocation::wholeDisk(), 3));
    ASSERT_TRUE(f.settled());
    settleViews();
    auto *folder = only<QPushButton>(page, QStringLiteral("qv-analyze-mode-folder"));
    auto *biggest = only<QPushButton>(page, QStringLiteral("qv-analyze-mode-biggest"));
    ASSERT_TRUE(folder && biggest);
    // Each button is clicked once while its mode is already shown and once while it is not. A
    // plain checkable button would uncheck itself on the repeated click and leave no segment
    // chosen.
    const struct {
        QPushButton *clicked;
        AnalyzeMode shown;
    } clicks[] = {{folder, AnalyzeMode::currentFolder}, {biggest, AnalyzeMode::biggestFiles},
        {biggest, AnalyzeMode::biggestFiles}, {folder, AnalyzeMode::currentFolder}};
    bool measured = false;
    for (const auto &click : clicks) {
        const std::string what = click.clicked->text().toStdString();
        ASSERT_TRUE(clickWhenEnabled(click.clicked)) << what;
        // Biggest Files is measured once; the page shows it from then on.
        if (click.shown == AnalyzeMode::biggestFiles && !measured) {
            ASSERT_TRUE(waitUntil([&] { return f.biggest.count() == 1; })) << what;
            f.biggest.answer(0, AnalyzeLargestFilesResult {});
            measured = true;
        }
        ASSERT_TRUE(f.settled()) << what;
        settleViews();
        EXPECT_EQ(analyze.mode(), click.shown) << what;
        EXPECT_EQ(folder->isChecked(), click.shown == AnalyzeMode::currentFolder) << what;
        EXPECT_EQ(biggest->isChecked(), click.shown == AnalyzeMode::biggestFiles) << what;
    }
}

// Returns an empty text when no outcome line is shown and also when there are several, so a
// doubled line fails the comparison instead of passing by its first label.
QString footerOutcome(const QWidget &page)
{
    const QList<QLabel *> lines = shown<QLabel>(page, QStringLiteral("qv-analyze-outcome"));
    return lines.size() == 1 ? lines.front()->text() : QString();
}

// A removal reviewed on the page: the sheet stays up while the confirmation is refused,
// the footer spins while the item moves and then tells what became of it.
TEST(AnalyzePageTest, TheReviewWaitsForAnAdmittedConfirmationAndTheFooterTellsTheOutcome)
{
    AnalyzePageFixture f;
    // A real file is needed, because the confirmed removal really moves it and the test looks for
    // it on disk before and after.
    f.fixture.writeFile("Users/current/work/draft.txt", "draft");
    AnalyzeController &analyze = f.make();
    // The hooks go straight to the controller, so they are set after make() and before open(),
    // which hands them to the page.
    f.removal = {.canRemove = [&](const AnalyzeEntry &entry) { return analyze.canRemove(entry); },
        .actionTitle = [&](const AnalyzeEntry &entry) { return analyze.removalActionTitle(entry); },
        .request = [&](const AnalyzeEntry &entry) { analyze.requestTrash(entry); }};
    AnalyzePage &page = f.open();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    f.scans.answer(0, folderResult(AnalyzeLocation::wholeDisk(), 0));
    ASSERT_TRUE(f.settled());
    const AnalyzeLocation work = f.folder("work");
    // Goes to the folder and answers its scan with what the lambda returns. resultOf() is given
    // entries alone, so the location has to be filled in for the result to belong to this folder.
    ASSERT_TRUE(f.visit(work, [&] {
        AnalyzeScanResult result = resultOf({reviewedEntry(work.url().path + "/draft.txt")});
        result.location = work;
        return result;
    }));
    settleViews();

    // The item menu asks for a plan; the footer spins meanwhile.
    ASSERT_FALSE(analyze.entries().empty());
    // The menu is asked for directly instead of through a right click. It has the page as its
    // parent, but the test deletes it as soon as the action has been triggered, so the request
    // must not depend on the menu living on.
    QMenu *menu = page.entryMenu(analyze.entries().front(), &page);
    ASSERT_TRUE(menu);
    QAction *remove = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Move to Trash\u2026"))
            remove = action;
    ASSERT_TRUE(remove && remove->isEnabled());
    remove->trigger();
    delete menu;
    // No events are handled between trigger() and this line, so the spinner has to come up within
    // the request itself. Once the plan has arrived it is gone again, as checked below.
    EXPECT_EQ(shown<QProgressBar>(page, QStringLiteral("qv-analyze-busy")).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return analyze.pendingPlan().has_value(); }));
    settleViews();
    ASSERT_TRUE(page.reviewSheet() && page.reviewSheet()->isVisible());
    EXPECT_TRUE(shown<QProgressBar>(page, QStringLiteral("qv-analyze-busy")).isEmpty());
    saveScreenshot(*page.reviewSheet(), QStringLiteral("analyze-review"));

    // Another exclusive operation refuses the confirmation: the review stays, not the plan alone.
    const std::optional<Uuid> other = f.operations.begin(AppOperationKind::cleanRemoval, AppOperationAccess::exclusive);
    ASSERT_TRUE(other);
    page.reviewSheet()->actionButton()->click();
    settleViews();
    EXPECT_TRUE(f.operations.conflict().has_value());
    // The refusal must leave both the plan and its sheet in place. A sheet closed by the click
    // would leave a pending plan that nobody can confirm, and a dropped plan would leave a sheet
    // with nothing behind it.
    ASSERT_TRUE(analyze.pendingPlan().has_value());
    ASSERT_TRUE(page.reviewSheet() && page.reviewSheet()->isVisible());
    EXPECT_TRUE(std::filesystem::exists(work.url().path + "/draft.txt"));

    // Once it has ended, the same review confirms; the sheet goes with the plan.
    f.operations.end(*other);
    // Taken before the click because the count is also the number of the next scan: if two have
    // started so far, they are 0 and 1 and the rescan is 2.
    const std::size_t before = f.scans.count();
    page.reviewSheet()->actionButton()->click();
    EXPECT_TRUE(analyze.moving());
    EXPECT_EQ(shown<QProgressBar>(page, QStringLiteral("qv-analyze-busy")).size(), 1);
    settleViews();
    // Passes when the page has let go of the sheet as well as when it has merely hidden it.
    EXPECT_FALSE(page.reviewSheet() && page.reviewSheet()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > before; })); // the rescan keeping the receipt
    // The rescan finds the folder empty, as the file has gone. The receipt has to outlast this new
    // result, since the footer is read after it.
    AnalyzeScanResult after = resultOf({});
    after.location = work;
    f.scans.answer(before, after);
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_FALSE(std::filesystem::exists(work.url().path + "/draft.txt"));
    EXPECT_EQ(footerOutcome(page), QStringLiteral("Moved to Trash. Empty the Trash to free the space."));
    saveScreenshot(page, QStringLiteral("analyze-moved"));
}

// A folder measured again an hour after its saved result: the rows that changed notably
// show by how much, and say since when.
TEST(AnalyzePageTest, RowsShowTheirGrowthSinceTheSavedScan)
{
    AnalyzePageFixture f;
    const AnalyzeResultCache cache
        = AnalyzeResultCache::inDataFolder(HomeLayout::forHome(f.support / "home", ::getuid()));
    AnalyzeController &analyze = f.make(cache);
    AnalyzePage &page = f.open();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    f.scans.answer(0, folderResult(AnalyzeLocation::wholeDisk(), 0));
    ASSERT_TRUE(f.settled());
    const AnalyzeLocation a = f.folder("a");
    const AnalyzeScanResult before = folderResult(a, 3);
    ASSERT_TRUE(f.visit(a, [&] { return before; }));
    // The result is saved in the background. Waiting until it can be loaded makes sure there is an
    // earlier scan on disk to compare with.
    ASSERT_TRUE(waitUntil([&] { return cache.loadFolderResult(a, toString(AnalyzeMode::currentFolder)).has_value(); }));
    // The detour through b leaves folder a, so that the next visit is a return to it. Moving the
    // clock one past snapshotValidity then makes the held result too old to be shown again, and a
    // new scan is asked for.
    ASSERT_TRUE(f.visit(f.folder("b"), [&] { return folderResult(f.folder("b"), 1); }));
    f.clock.advance(AnalyzeController::snapshotValidity + 1);
    AnalyzeScanResult later = before;
    later.id = Uuid::random();
    later.scannedAt = before.scannedAt + std::chrono::hours(1);
    // One entry of the three grows by 250 MB and the others keep their sizes, so a single row has
    // a change to show.
    later.entries[1].measurement.displayBytes += 250'000'000;
    ASSERT_TRUE(f.visit(a, [&] { return later; }));
    settleViews();
    ASSERT_TRUE(analyze.growth());

    auto *rows = only<QListView>(page, QStringLiteral("qv-analyze-list"));
    ASSERT_TRUE(rows);
    auto *delegate = qobject_cast<AnalyzeRowDelegate *>(rows->itemDelegate());
    ASSERT_TRUE(delegate);
    int grown = -1;
    for (int row = 0; row < rows->model()->rowCount(); ++row) {
        const std::optional<AnalyzeRowDelegate::Growth> growth = delegate->growth(row);
        // The row is found by the entry's id, because the added bytes can change the order of the
        // list. The other rows must not show any growth.
        if (analyze.listRows()[static_cast<std::size_t>(row)].entry()->id != later.entries[1].id) {
            EXPECT_FALSE(growth) << row;
            continue;
        }
        grown = row;
        ASSERT_TRUE(growth);
        EXPECT_EQ(growth->label, AnalyzeGrowth::label(250'000'000));
        EXPECT_EQ(growth->help,
            growth->label + QStringLiteral(" since the scan on ")
                + QString::fromStdString(DateTexts::current().abbreviatedWithTime(before.scannedAt)));
    }
    // Catches the case that no row matched. The hover below would otherwise be aimed at row -1,
    // which has no place in the list.
    ASSERT_GE(grown, 0);
    // Hovering the row shows the help text.
    const QRect rect = rows->visualRect(rows->model()->index(grown, 0));
    // The event is sent straight to the viewport, so the test neither moves the pointer nor waits
    // for the tooltip delay.
    QHelpEvent hover(QEvent::ToolTip, rect.center(), rows->viewport()->mapToGlobal(rect.center()));
    QCoreApplication::sendEvent(rows->viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), delegate->growth(grown)->help);
    saveScreenshot(page, QStringLiteral("analyze-growth"));
}

// A folder that could not be read offers exact sizes: the chooser says what the chosen
// folders are for, and the menu then offers to forget them.
TEST(AnalyzePageTest, GetExactSizesChoosesFoldersToMeasure)
{
    AnalyzePageFixture f;
    f.fixture.makeFolder("Users/current/Private");
    std::vector<std::string> asked;
    // Stands in for the folder dialog. It calls done() before returning, so the recorded texts and
    // the grant are both there as soon as the menu action has been triggered.
    f.dependencies.chooseFolders
        = [&](const std::string &title, const std::string &message, const std::string &, auto done) {
              asked = {title, message};
              done({f.fixture.home() + "/Private"});
          };
    AnalyzeController &analyze = f.make();
    AnalyzePage &page = f.open();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 1; }));
    // Kept out, but where no folder chosen in the home can reach: the choice would unlock nothing.
    AnalyzeScanResult outside = folderResult(AnalyzeLocation::wholeDisk(), 3);
    for (const std::string &path : {std::string("/proc"), f.fixture.root() + "/Users/other", f.fixture.home()})
        outside.issues.push_back({path, AnalyzeIssueKind::protected_, "Skipped", std::nullopt});
    f.scans.answer(0, outside);
    ASSERT_TRUE(f.settled());
    settleViews();
    EXPECT_TRUE(shown<QToolButton>(page, QStringLiteral("qv-analyze-exact-sizes")).empty()) << "no grant could help";

    AnalyzeScanResult guarded = folderResult(AnalyzeLocation::wholeDisk(), 3);
    // This folder lies below the home, where a chosen folder can unlock it, and that brings up the
    // button the first result did not.
    guarded.issues.push_back(
        {f.fixture.home() + "/Private", AnalyzeIssueKind::protected_, "Permission denied", std::nullopt});
    analyze.refresh();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 2; }));
    f.scans.answer(1, guarded);
    ASSERT_TRUE(f.settled());
    settleViews();
    auto *exact = only<QToolButton>(page, QStringLiteral("qv-analyze-exact-sizes"));
    ASSERT_TRUE(exact && exact->isEnabled());
    EXPECT_EQ(exact->text(), QStringLiteral("Get exact sizes\u2026"));
    saveScreenshot(page, QStringLiteral("analyze-exact-sizes"));
    const QList<QAction *> items = exact->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Choose folders to measure\u2026"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Forget chosen folders"));
    EXPECT_FALSE(items[1]->isEnabled());
    items[0]->trigger();
    EXPECT_EQ(asked,
        (std::vector<std::string> {"Choose folders to measure",
            "Choose folders in your home folder to measure exactly. Quarnvel only reads their sizes."}));
    EXPECT_TRUE(analyze.hasReadAccessGrants());
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() == 3; }));
    // This result has no unreadable folder left, yet the button has to stay, since its menu is
    // where the choice can be forgotten.
    f.scans.answer(2, folderResult(AnalyzeLocation::wholeDisk(), 3));
    ASSERT_TRUE(f.settled());
    settleViews();
    ASSERT_TRUE(only<QToolButton>(page, QStringLiteral("qv-analyze-exact-sizes")));
    // items still holds the actions of the menu read before the rescan. The page therefore has to
    // keep that menu and switch its actions on and off; actions built anew would leave these
    // pointers dangling.
    EXPECT_TRUE(items[1]->isEnabled());
}

TEST(AnalyzePageTest, TheOutcomeLineNamesEachReceipt)
{
    using Status = AnalyzeTrashReceipt::Status;
    struct Case {
        Status status;
        std::string message;
        QString shown;
    };
    // Trashed, deleted and missing have fixed sentences and need no message. Kept and failed pass
    // theirs through FriendlyMessage in the action context. The expected text comes from the same
    // function, so these two cases check that it is used, not how it is worded.
    const Case cases[] = {
        {Status::trashed, "", QStringLiteral("Moved to Trash. Empty the Trash to free the space.")},
        {Status::deleted, "", QStringLiteral("Deleted permanently.")},
        {Status::missing, "", QStringLiteral("Already gone.")},
        {Status::kept, "Operation not permitted",
            QString::fromStdString(FriendlyMessage::text("Operation not permitted", FriendlyMessage::Context::action))},
        {Status::failed, "Item identity, ownership, parent or locked state changed after review.",
            QString::fromStdString(
                FriendlyMessage::text("Item identity, ownership, parent or locked state changed after review.",
                    FriendlyMessage::Context::action))},
    };
    for (const Case &c : cases) {
        AnalyzeTrashReceipt receipt;
        receipt.status = c.status;
        receipt.message = c.message;
        EXPECT_EQ(AnalyzeSidebar::outcomeText(receipt), c.shown) << static_cast<int>(c.status);
    }
}

TEST(AnalyzePageTest, TileLabelsFollowTheSizeRules)
{
    struct Case {
        const char *name;
        double width, height, nameWidth;
        bool showsName, showsBytes, showsIcon;
    };
    // The width has to exceed 72 before a name appears: 72 gives the icon, 73 the name. Height
    // decides about the bytes, which show at 43 but not at 35. A name of 400 is given up for the
    // icon on a tile 100 wide but kept on one of 182 by 88.
    const Case cases[] = {
        {"exactly 72 wide shows no name", 72, 100, 20, false, false, true},
        {"73 wide and 43 high shows both", 73, 43, 20, true, true, false},
        {"43 high shows the name only at 35", 100, 35, 20, true, false, false},
        {"a name that does not fit leaves the icon", 100, 43, 400, false, false, true},
        {"a large tile keeps a long name", 182, 88, 400, true, true, false},
        {"a small tile shows nothing", 30, 30, 10, false, false, false},
        {"a negative side shows nothing", -5, 100, 10, false, false, false},
    };
    for (const Case &c : cases) {
        AnalyzeTreemapTile tile;
        tile.entry = AnalyzeEntry {};
        // The width of the name is passed in, so no font is measured and an empty entry is enough
        // for the tile.
        const AnalyzeTreemapCanvas::Label label = AnalyzeTreemapCanvas::label(tile, {c.width, c.height}, c.nameWidth);
        EXPECT_EQ(label.name, c.showsName) << c.name;
        EXPECT_EQ(label.bytes, c.showsBytes) << c.name;
        EXPECT_EQ(label.icon, c.showsIcon) << c.name;
    }
}

TEST(AnalyzePageTest, DiskUsageTexts)
{
    struct Case {
        const char *name;
        AnalyzeVolumeUsage volume;
        QString figures, free;
    };
    // The share is used / (used + free), rounded up: 240 / 495 is 48.48 % and shows as 49 %, while
    // 9 / 10 stays at 90 %. The GB figures are rounded to the nearest instead, 270.55 to 271 and
    // 48.10 to 48. A capacity of 10 GB or more selects whole GB, and one byte less goes to the
    // byte formatter. With nothing used and nothing free the share is set to 0 %, as there is
    // nothing to divide by.
    const Case cases[] = {
        {"GB figures", {500'000'000'000, 255'000'000'000, 240'000'000'000, std::nullopt},
            QStringLiteral("240 / 500 GB"), QStringLiteral("255 GB free \u00b7 49% used")},
        {"exactly 10 GB is written in GB", {10'000'000'000, 1'000'000'000, 9'000'000'000, std::nullopt},
            QStringLiteral("9 / 10 GB"), QStringLiteral("1 GB free \u00b7 90% used")},
        // Nothing left for users is full, however large the root reserve.
        {"below 10 GB the byte formatter writes", {9'999'999'999, 0, 5'000'000'000, std::nullopt},
            analyzeByteText(5'000'000'000) + QStringLiteral(" / ") + analyzeByteText(9'999'999'999),
            analyzeByteText(0) + QStringLiteral(" free \u00b7 100% used")},
        {"the share is of what users can fill", {270'553'174'016, 54'640'939'008, 48'104'341'504, std::nullopt},
            QStringLiteral("48 / 271 GB"), QStringLiteral("55 GB free \u00b7 47% used")},
        {"no capacity counts 0% used", {0, 0, 0, std::nullopt},
            analyzeByteText(0) + QStringLiteral(" / ") + analyzeByteText(0),
            analyzeByteText(0) + QStringLiteral(" free \u00b7 0% used")},
    };
    for (const Case &c : cases) {
        const auto [figures, free] = AnalyzeSidebar::usageTexts(c.volume);
        EXPECT_EQ(figures, c.figures) << c.name;
        EXPECT_EQ(free, c.free) << c.name;
    }
}

} // namespace
} // namespace quarnvel::test
