/*
 * Drives the Clean page through its controller and checks the words shown on the landing view and
 * in the sheets for skipped items and cleaning results. Scans and removals are calls that the test
 * itself answers: it starts one, waits until the call has arrived, hands over a prepared result
 * and waits for the controller's phase to change. Texts are read after settleViews(), so that the
 * widgets have caught up with the controller. The receipts are invented, so a path in the Trash
 * stands for an outcome and not for a file on disk.
 */
#include "CleanViewsFixture.h"
#include "clean/controller/CleanPresentation.h"
#include "clean/system/CleanSystemSnapshot.h"
#include "clean/ui/CleanLandingDetail.h"
#include "clean/ui/CleanLandingHeadline.h"
#include "clean/ui/CleanLandingView.h"
#include "clean/ui/CleanListSheet.h"
#include "foundation/RecoveryEntry.h"
#include "foundation/TrashFailure.h"
#include "foundation/qt/FileTexts.h"
#include "ui/QVLanding.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::cleanItem;
using test::only;
using test::settleViews;

// Makes the outcome of one item. For a removed item, a trashed path means it went to the Trash;
// without one it counts as deleted, and bytes is the space that freed.
CleanRemovalItemResult receipt(const std::string &path, CleanRemovalStatus status, std::int64_t bytes = 0,
    std::optional<std::string> trashed = std::nullopt, std::string message = "Done.")
{
    return {"appCachesAndLogs:" + path, path, status, std::move(message), bytes, std::move(trashed)};
}

// A page with its controller, plus the readings and the complete cleaning run that several tests
// share. Each object brings a page of its own, so table cases start fresh and cannot affect one
// another.
struct Landing : test::CleanViewsFixture {
    enum class Open { now, later }; // later: the test changes dependencies first
    // A test that passes later has to call open() itself before it uses the page.
    explicit Landing(Open when = Open::now)
    {
        if (when == Open::now)
            open();
    }

    [[nodiscard]] QString headline() const { return page->landing()->landing()->titleLabel()->text(); }
    [[nodiscard]] QStringList detail() const
    {
        // A missing widget is recorded as a failure and gives an empty list, because ASSERT cannot
        // be used in a function that returns a value.
        const auto *shown = page->findChild<CleanLandingDetail *>();
        EXPECT_TRUE(shown);
        return shown ? shown->texts() : QStringList();
    }

    // Scans items, confirms all of them and ends the removal with receipts.
    bool cleanTo(std::vector<CleanItem> items, CleanRemovalResult result)
    {
        // this-> is needed because the parameter named result hides the fixture's method of the
        // same name.
        if (!scanTo(this->result(std::move(items))))
            return false;
        controller().setSelectedIDs(controller().selectableIDs());
        controller().requestRemoval();
        // Without a pending plan there is nothing to confirm, and the dereference below would have
        // no value to read.
        if (!controller().pendingPlan())
            return false;
        // The count before confirming is the index the new call will get. Waiting until the count
        // has passed it makes sure that the answer has a call to go to.
        const std::size_t call = removals.count();
        controller().confirmRemoval(*controller().pendingPlan());
        if (!test::waitUntil([&] { return removals.count() > call; }))
            return false;
        removals.answer(call, std::move(result));
        // The result is true only if the controller reached the finished phase, so callers can
        // assert on the whole run at once.
        const bool done = test::waitUntil([&] { return controller().phase() == CleanPhase::finished; });
        settleViews();
        return done;
    }
};

TEST(CleanLanding, SummaryLinesAndHeadlines)
{
    struct Case {
        const char *name;
        std::vector<CleanItem> items;
        std::vector<CleanScanIssue> issues;
        QString headline;
        QStringList detail;
    };
    // Opened only for its home path, from which the paths in the cases are built.
    Landing probe;
    const std::string home = probe.layout.home;
    // Neither case has an item, so both headlines read All clean; a skipped entry changes only the
    // detail texts, which gain two further choices.
    const Case cases[] = {
        {"nothing found", {}, {}, "All clean", {"All clean", "·", "Scan again"}},
        {"skipped entries only", {}, {{home + "/x", "Operation not permitted", 1}}, "All clean",
            {"Some items were skipped", "Skipped items", "Allow Folder access", "·", "Scan again"}},
    };
    for (const Case &c : cases) {
        Landing l;
        CleanScanResult scan = l.result(c.items);
        scan.issues = c.issues;
        ASSERT_TRUE(l.scanTo(scan)) << c.name;
        settleViews();
        EXPECT_EQ(l.controller().phase(), CleanPhase::summary) << c.name;
        EXPECT_EQ(l.headline(), c.headline) << c.name;
        EXPECT_EQ(l.detail(), c.detail) << c.name;
    }

    // Items, then back to the summary from the review list.
    Landing l;
    ASSERT_TRUE(l.scanTo(l.result({cleanItem(home + "/Library/Caches/a", 1'240'000'000)})));
    l.controller().showSummary();
    settleViews();
    // Sizes use decimal units, so 1,240,000,000 bytes read as 1.24 GB.
    EXPECT_EQ(l.headline(), "1.24 GB found");
    EXPECT_EQ(l.detail(), QStringList({"Ready to clean", "·", "Scan again"}));
    auto *rescan = only<QPushButton>(*l.page, "qv-clean-landing-rescan");
    ASSERT_TRUE(rescan);
    QTest::mouseClick(rescan, Qt::LeftButton);
    // The phase is read without waiting, so the click has to start the scan at once.
    EXPECT_EQ(l.controller().phase(), CleanPhase::scanning);
}

// While cleaning, the headline says what happens now: home-folder items go to the Trash
// first, then the System Data after them is deleted.
TEST(CleanLanding, TheRemovingHeadlineSaysWhatHappensNow)
{
    using Source = CleanSystemSourceID;
    struct Case {
        const char *name;
        bool homeItem;
        std::vector<Source> sources;
        QStringList headlines; // at the start, then after each item
    };
    // Log files and the journal are both called old logs, and core dumps are joined to them with
    // "and". After the last item the headline stays as it was, which is why the final two texts of
    // each case are equal. Each case needs one headline more than it has items.
    const Case cases[] = {
        {"home only", true, {}, {"Moving files to the Trash", "Moving files to the Trash"}},
        {"core dumps only", false, {Source::diagnosticPipeline}, {"Deleting core dumps", "Deleting core dumps"}},
        {"home, then logs", true, {Source::systemLogs},
            {"Moving files to the Trash", "Deleting old logs", "Deleting old logs"}},
        {"home, then the journal and core dumps", true, {Source::unifiedLogs, Source::diagnosticPipeline},
            {"Moving files to the Trash", "Deleting old logs and core dumps", "Deleting old logs and core dumps",
                "Deleting old logs and core dumps"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Landing l(Landing::Open::later);
        std::vector<CleanItem> items;
        if (c.homeItem)
            items.push_back(cleanItem(l.layout.home + "/Library/Caches/a", 100));
        std::vector<CleanSystemRemovalPlan::Entry> entries;
        // Each source contributes one item at the source's own folder and one system entry that
        // points to it. An empty snapshot is enough, because the test reports the outcomes itself.
        for (const Source source : c.sources) {
            const CleanItem item = cleanItem(std::string(cleanSystemSource(source).folder), 100, CleanCategory::systemData);
            items.push_back(item);
            entries.push_back({item, std::make_shared<const CleanSystemRemovalRequest>(source, CleanSystemSnapshot {})});
        }
        // Wraps the fixture's plan maker and adds the system entries to the plan it returns. The
        // old function is copied into the capture before the assignment replaces it; calling the
        // member from inside the lambda would make it call itself without end. This has to happen
        // before open().
        l.dependencies.makePlan = [plan = l.dependencies.makePlan, entries](const CleanScanConfiguration &configuration,
                                      const CleanScanResult &result, const std::set<std::string> &ids) {
            auto made = plan(configuration, result, ids);
            // A plan that could not be made is passed on unchanged, without system entries.
            if (made)
                made->systemPlan = CleanSystemRemovalPlan {Uuid::random(), made->scanID, entries};
            return made;
        };
        l.open();
        CleanScanResult scanned = l.result(items);
        scanned.systemScan = CleanSystemScanResult {};
        ASSERT_TRUE(l.scanTo(scanned));
        l.controller().setSelectedIDs(l.controller().selectableIDs());
        l.controller().requestRemoval();
        ASSERT_TRUE(l.controller().pendingPlan());
        // The loop below reports one receipt for each item and reads a headline for each, so the
        // plan must hold exactly these items.
        ASSERT_EQ(l.controller().pendingPlan()->items.size(), items.size());
        const std::size_t call = l.removals.count();
        l.controller().confirmRemoval(*l.controller().pendingPlan());
        ASSERT_TRUE(test::waitUntil([&] { return l.removals.count() > call; }));
        settleViews();
        EXPECT_EQ(l.headline(), c.headlines[0]);
        // Receipts are reported one at a time with the home item first, and the headline is read
        // only once the progress holds them. In "home, then logs" the report at index 0 finishes
        // the home item, so the headline changes from "Moving files to the Trash" to "Deleting old
        // logs"; the report at index 1 leaves it there.
        for (std::size_t index = 0; index < items.size(); ++index) {
            l.removals.report(call, receipt(items[index].url, CleanRemovalStatus::removed));
            ASSERT_TRUE(test::waitUntil([&] { return l.controller().removalProgress().size() == index + 1; }));
            settleViews();
            EXPECT_EQ(l.headline(), c.headlines[static_cast<qsizetype>(index + 1)]) << index;
            // Taken just after the home item is done, when the headline has changed to the System
            // Data that is still to come.
            if (index == 0 && c.sources.size() == 2)
                test::saveScreenshot(*l.page, "clean-removing-system-data");
        }
        // The removal has received reports but no final answer. The pending call is released and
        // the phase awaited, so the page is not destroyed while a removal is still running.
        l.removals.releaseAll();
        ASSERT_TRUE(test::waitUntil([&] { return l.controller().phase() != CleanPhase::removing; }));
    }
}

TEST(CleanLanding, FinishedAndFailedLines)
{
    struct Case {
        const char *name;
        CleanRemovalResult result;
        QString headline;
        QStringList detail;
        QString footer;
    };
    // The footer depends on where the removed items went: this sentence when none was removed, the
    // next when some went to the Trash and some did not, and the last when none has a path in the
    // Trash.
    const QString toTrash = "Cleaned items go to the Trash first.";
    const QString someDeleted = "Some cleaned items were deleted permanently; the others went to the Trash.";
    const QString deleted = "Cleaned items were deleted permanently.";
    Landing probe;
    const std::string a = probe.layout.home + "/Library/Caches/a";
    const std::string b = probe.layout.home + "/Library/Caches/b";
    // Any item in the Trash makes the headline count the items there, even if another one freed
    // 5,000 bytes. Otherwise it gives the freed space: 812,000,000 bytes read as 812 MB, 10 bytes
    // as 1 KB and none as 0 KB. The true after the receipts marks a run that was stopped, which
    // changes the detail line.
    const Case cases[] = {
        {"moved to the Trash",
            {{receipt(a, CleanRemovalStatus::removed, 0, "/t/a"), receipt(b, CleanRemovalStatus::removed, 5000)}},
            "1 item moved to Trash", {"2 items cleaned", "·", "Scan again"}, someDeleted},
        {"deleted without a size", {{receipt(a, CleanRemovalStatus::removed), receipt(b, CleanRemovalStatus::removed)}},
            "0 KB cleaned", {"2 items cleaned", "·", "Scan again"}, deleted},
        {"deleted with a size",
            {{receipt(a, CleanRemovalStatus::removed, 812'000'000),
                receipt(b, CleanRemovalStatus::skipped, 0, std::nullopt, "Changed.")}},
            "812 MB cleaned",
            {"1 item cleaned, 1 skipped: It changed after the scan. Scan again, then try again.", "·", "Scan again"},
            deleted},
        {"stopped before anything", {{}, true}, "0 KB cleaned",
            {"Cleaning stopped. Nothing was changed.", "·", "Scan again"}, toTrash},
        {"stopped midway", {{receipt(a, CleanRemovalStatus::removed, 10)}, true}, "1 KB cleaned",
            {"Cleaning stopped.", "·", "Scan again"}, deleted},
    };
    for (const Case &c : cases) {
        Landing l;
        ASSERT_TRUE(l.cleanTo({cleanItem(a, 100), cleanItem(b, 100)}, c.result)) << c.name;
        EXPECT_EQ(l.headline(), c.headline) << c.name;
        EXPECT_EQ(l.detail(), c.detail) << c.name;
        EXPECT_EQ(l.page->landing()->landing()->footerLabel()->text(), c.footer) << c.name;
    }

    // What is wrong with the Trash is said once, beside what else was skipped, and shown whole.
    Landing refused;
    const std::string readable = trashReadableSentence("~/.local/share/Trash/files");
    ASSERT_TRUE(refused.cleanTo({cleanItem(a, 100), cleanItem(b, 100)},
        {{receipt(a, CleanRemovalStatus::skipped, 0, std::nullopt, "Changed."),
            receipt(b, CleanRemovalStatus::skipped, 0, std::nullopt, readable)}}));
    // Both skipped items are counted, but only the sentence about the Trash is spelled out; the
    // other reason, "Changed.", does not appear.
    const QString line = QString::fromStdString("0 items cleaned, 2 skipped. " + readable);
    EXPECT_EQ(refused.detail(), (QStringList {line, "·", "Scan again"}));
    const QLabel *shown = nullptr;
    // The label is looked up by its complete text, so a line that was shortened or split over
    // several labels would not be found.
    for (const QLabel *label : refused.page->findChild<CleanLandingDetail *>()->findChildren<QLabel *>()) {
        if (label->text() == line)
            shown = label;
    }
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->width(), 500);
    // At no more than 500 pixels wide, a long sentence has to wrap. heightForWidth gives the
    // height the wrapped text needs at the actual width, and a lower label would hide its last
    // line.
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << "no line cut off";

    // A failed scan shows its friendly sentence, or the fallback.
    Landing failed;
    const std::size_t call = failed.scans.count();
    failed.controller().startScan();
    ASSERT_TRUE(test::waitUntil([&] { return failed.scans.count() > call; }));
    failed.scans.answer(call, std::unexpected(CleanEngineError::filesystem("The disk went away")));
    ASSERT_TRUE(test::waitUntil([&] { return failed.controller().phase() == CleanPhase::failed; }));
    settleViews();
    EXPECT_EQ(failed.headline(), "Couldn't finish");
    // A failed scan shows a single text, without the separator and "Scan again". Its exact wording
    // is left open; it only must not be empty.
    ASSERT_EQ(failed.detail().size(), 1);
    EXPECT_FALSE(failed.detail().front().isEmpty());
}

// Recover files puts items back behind the page's back; the result stops saying they are in the Trash.
TEST(CleanLanding, ItemsPutBackFromRecoverAreNoLongerInTheTrash)
{
    Landing l;
    const std::string home = l.layout.home;
    const std::string trash = home + "/.local/share/Trash/files/Quarnvel-Clean-1/";
    CleanRemovalResult result;
    std::vector<CleanItem> items;
    for (const char *name : {"a", "b", "c"}) {
        const std::string path = home + "/Library/Caches/" + name;
        items.push_back(cleanItem(path, 100));
        result.items.push_back(receipt(path, CleanRemovalStatus::removed, 0, trash + name));
        // Three items of 2,000 bytes make the 6 KB in the summary below; after one is put back 4
        // KB remain in the Trash.
        result.items.back().movedToTrashBytes = 2000;
    }
    ASSERT_TRUE(l.cleanTo(items, result));
    // The sheet is opened once, before anything is put back, and stays open through all steps, so
    // its texts have to change in place.
    l.controller().setShowingRemovalDetails(true);
    settleViews();
    auto *details = static_cast<CleanListSheet *>(l.page->detailsSheet());
    ASSERT_TRUE(details);
    // Makes the record of one item put back. With no folder given, its Trash path is the one from
    // this test's own cleanup.
    const auto entry = [&](const char *name, std::string feature = "Clean", std::string folder = "") {
        RecoveryEntry made;
        made.original = home + "/Library/Caches/" + name;
        made.trashed = (folder.empty() ? trash : folder) + name;
        made.feature = std::move(feature);
        return made;
    };
    struct Step {
        const char *name;
        std::vector<RecoveryEntry> putBack;
        QString headline;
        QString line;
        QString summary;
        QString trash;
    };
    const QString recover = " Recover files (top right) puts them back. Empty the Trash to free the space.";
    // The steps run on the same controller and add up. An entry counts only if both its feature
    // and its path in the Trash belong to this cleanup, so the second step changes nothing
    // although its original paths match. The last step reports item a a second time, and the total
    // still has to be three rather than four.
    const Step steps[] = {
        {"nothing put back yet", {}, "3 items moved to Trash", "3 items cleaned",
            "3 items cleaned · 6 KB moved to the Trash", "3 items moved to the Trash." + recover},
        {"another feature's item, and an earlier cleanup's of the same place",
            {entry("a", "Apps"), entry("a", "Clean", home + "/.local/share/Trash/files/Quarnvel-Clean-0/")},
            "3 items moved to Trash", "3 items cleaned", "3 items cleaned · 6 KB moved to the Trash",
            "3 items moved to the Trash." + recover},
        {"one put back", {entry("a")}, "2 items still in Trash", "3 items cleaned, 1 put back from the Trash",
            "3 items cleaned · 4 KB still in the Trash",
            "1 item put back from the Trash where it was; 2 items still in the Trash." + recover},
        {"all put back", {entry("a"), entry("b"), entry("c")}, "3 items put back",
            "3 items cleaned, 3 put back from the Trash", "3 items cleaned · 0 KB freed",
            "3 items put back from the Trash where they were."},
    };
    for (const Step &step : steps) {
        for (const RecoveryEntry &back : step.putBack)
            l.controller().entryPutBack(back);
        settleViews();
        EXPECT_EQ(l.headline(), step.headline) << step.name;
        EXPECT_EQ(l.detail(), QStringList({step.line, "·", "Scan again"})) << step.name;
        // The line changed in view and takes the room its new texts need.
        const auto *line = l.page->findChild<CleanLandingDetail *>();
        ASSERT_TRUE(line);
        // A line that kept its old width after its texts grew would be cut off. The next check
        // keeps this one from passing merely because the size hint is zero.
        EXPECT_GE(line->width(), line->sizeHint().width()) << step.name;
        EXPECT_GT(line->sizeHint().width(), 0) << step.name;
        EXPECT_EQ(test::textOf(*details, "qv-clean-details-summary"), step.summary) << step.name;
        EXPECT_EQ(test::textOf(*details, "qv-clean-details-trash"), step.trash) << step.name;
    }
    const auto rows = details->rowTexts();
    ASSERT_EQ(rows.size(), 3);
    // The item has left the Trash, so its row offers its folder instead of a place in the Trash.
    EXPECT_EQ(rows[0],
        QStringList({"Put back · " + FileTexts::path(home + "/Library/Caches/a"),
            "Recover files put it back where it was.", "Show in Folder"}));
}

TEST(CleanSheets, SkippedItemsAndCleaningResults)
{
    Landing l;
    const std::string home = l.layout.home;
    CleanScanResult scan
        = l.result({cleanItem(home + "/Library/Caches/a", 100), cleanItem(home + "/Library/Caches/b", 100)});
    // One path lies inside the home folder and one outside, because the sheet shortens only the
    // first to a path that starts with ~.
    scan.issues
        = {{home + "/Library/Caches/locked", "Weird engine text", std::nullopt}, {"/srv/elsewhere", "Other", 2}};
    ASSERT_TRUE(l.scanTo(scan));
    settleViews();
    ASSERT_TRUE(test::clickWhenEnabled(only<QPushButton>(*l.page, "qv-clean-issues")));
    settleViews();
    QDialog *issues = l.page->issuesSheet();
    ASSERT_TRUE(issues);
    EXPECT_EQ(issues->size(), QSize(550, 400));
    EXPECT_EQ(issues->windowModality(), Qt::WindowModal);
    const auto rows = static_cast<CleanListSheet *>(issues)->rowTexts();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], QStringList({"~/Library/Caches/locked", "Weird engine text"}));
    EXPECT_EQ(rows[1].front(), "/srv/elsewhere");
    QTest::keyClick(issues, Qt::Key_Escape);
    settleViews();
    // Closing the sheet from the keyboard has to reach the controller as well, so both its state
    // and the page's sheet are checked.
    EXPECT_FALSE(l.controller().showingIssues());
    EXPECT_FALSE(l.page->issuesSheet());

    // The results sheet, from the landing's View details.
    CleanRemovalResult result {{receipt(home + "/Library/Caches/a", CleanRemovalStatus::removed, 0,
                                    home + "/.local/share/Trash/files/Quarnvel-Clean-1/a"),
        receipt(home + "/Library/Caches/b", CleanRemovalStatus::skipped, 0, std::nullopt,
            "It changed after the scan. Nothing was removed. Internal detail."),
        receipt("/var/log/journal", CleanRemovalStatus::failed, 0, std::nullopt,
            "Journal erase did not finish with a verified command result. Reclaimed bytes are unknown.")}};
    // The steps of cleanTo() are written out from here because that method would start a new scan.
    // The receipts cover one removed, one skipped and one failed item; the failed path is not
    // among the scanned items, yet it must get a row too.
    l.controller().showResults();
    settleViews();
    l.controller().setSelectedIDs(l.controller().selectableIDs());
    l.controller().requestRemoval();
    const std::size_t call = l.removals.count();
    l.controller().confirmRemoval(*l.controller().pendingPlan());
    ASSERT_TRUE(test::waitUntil([&] { return l.removals.count() > call; }));
    l.removals.answer(call, result);
    ASSERT_TRUE(test::waitUntil([&] { return l.controller().phase() == CleanPhase::finished; }));
    settleViews();
    ASSERT_TRUE(test::clickWhenEnabled(only<QAbstractButton>(*l.page, "qv-clean-results")));
    settleViews();
    auto *details = static_cast<CleanListSheet *>(l.page->detailsSheet());
    ASSERT_TRUE(details);
    // An item in the Trash still takes up its space, so it counts as cleaned but frees nothing.
    EXPECT_EQ(test::textOf(*details, "qv-clean-details-summary"), "1 item cleaned · 0 KB freed");
    EXPECT_EQ(test::textOf(*details, "qv-clean-details-trash"),
        "1 item moved to the Trash. Recover files (top right) puts them back. Empty the Trash to free the space.");
    const auto lines = details->rowTexts();
    ASSERT_EQ(lines.size(), 3);
    // A row holds its title, its message and, for an item in the Trash, the text of its button.
    EXPECT_EQ(lines[0],
        QStringList(
            {"Moved to Trash · " + FileTexts::path(home + "/Library/Caches/a"), "Done.", "Show in Trash"}));
    EXPECT_TRUE(lines[1][0].startsWith("Skipped · "));
    // Two texts mean that there is no button, since a skipped item has no place in the Trash to
    // show.
    EXPECT_EQ(lines[1].size(), 2);
    // The expected text comes from failureText() itself. The check is that the sheet passes the
    // engine's message through it, and the wording may change without breaking this test.
    EXPECT_EQ(lines[1][1],
        CleanPresentation::failureText("It changed after the scan. Nothing was removed. Internal detail."));
    // The log store is the systemd journal here, in the line and in its full text alike.
    ASSERT_EQ(lines[2].size(), 2);
    for (const QString &line : lines[2])
        EXPECT_FALSE(line.contains("Unified log")) << line.toStdString();
    EXPECT_TRUE(lines[2][1].contains("Journal")) << lines[2][1].toStdString();
    // Only the first row has a button, so the name finds a single one. The fixture records the
    // path the page asks to open, and it has to be the item's own path in the Trash.
    ASSERT_TRUE(test::clickWhenEnabled(only<QPushButton>(*details, "qv-receipt-show")));
    EXPECT_EQ(l.openedFolders, std::vector<std::string> {home + "/.local/share/Trash/files/Quarnvel-Clean-1/a"});
    QTest::mouseClick(details->doneButton(), Qt::LeftButton);
    settleViews();
    // The Done button must clear the controller's state too, as Escape did for the other sheet.
    EXPECT_FALSE(l.controller().showingRemovalDetails());
}

} // namespace
} // namespace quarnvel
