/*
 * Checks how the details page, its outcome rows, the landing and the conflict sheet present a
 * finished run. Most tests build a FinishedRun, which drives a real controller through an engine
 * with a canned result, so the views read their data from the controller as they would after a
 * real run. Views are then shown, resized or clicked, given time to settle, and searched by object
 * name. Folding is animated, so tests that unfold the quiet rows and then measure them wait for
 * the animation to disappear first. Some tests also save screenshots, which are not compared with
 * anything.
 */
#include "optimize/ui/OptimizeDetailsView.h"

#include "foundation/FriendlyMessage.h"
#include "foundation/OptimizePrivilegePreparation.h"
#include "optimize/controller/OptimizeController.h"
#include "optimize/ui/OptimizeLandingBinding.h"
#include "optimize/ui/OptimizeLandingView.h"
#include "optimize/ui/OptimizeOutcomeRow.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/AppOperationConflictView.h"
#include "ui/QVPrimaryButton.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using Status = OptimizeTaskStatus;
using Mode = OptimizeExecutionMode;

// Answers one result at once.
class AnswerEngine final : public OptimizeRunning {
public:
    explicit AnswerEngine(OptimizeRunResult answer)
        : m_answer(std::move(answer))
    {
    }
    // The tasks, the progress handler and the stop token are all ignored, so the outcomes shown
    // need not match the tasks the controller asked for.
    OptimizeRunResult run(const std::vector<TuneUpTask> &, const OptimizeProgressHandler &, std::stop_token) override
    {
        return m_answer;
    }

private:
    OptimizeRunResult m_answer;
};

// A controller that has finished one run with the given result and shows its details.
struct FinishedRun {
    OptimizeController controller;
    // The factory keeps its own copy of the result, and the single task in the list merely gives
    // the controller something to run.
    FinishedRun(Mode mode, OptimizeRunResult result)
        : controller(
            nullptr, [result](Mode) { return std::make_shared<AnswerEngine>(result); },
            [] { return std::vector {TuneUpTask::eraseDownloadLog}; })
    {
        controller.start(mode);
        // The run ends through the event loop, so the wait has to keep processing events. This is
        // an EXPECT because ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitFor([this] { return controller.phase() == OptimizePhase::summary; }, 20'000));
        controller.setPhase(OptimizePhase::details);
    }
};

// Builds outcomes by dealing out tasks in execution order: completed ones first, then failed, then
// skipped. For example, outcomes(1, 1, 0) gives the first task as completed and the second as
// failed. The three counts together must not exceed the number of tasks in the order, or at()
// throws.
std::vector<OptimizeTaskOutcome> outcomes(int completed, int failed, int skipped)
{
    const auto &order = tuneUpExecutionOrder();
    std::vector<OptimizeTaskOutcome> all;
    // Runs on across the three groups, so no task is dealt out twice.
    std::size_t next = 0;
    for (const auto &[count, status, reason] : {std::tuple {completed, Status::completed, ""},
             std::tuple {failed, Status::failed, "broken"}, std::tuple {skipped, Status::skipped, "Nothing to fix"}}) {
        for (int i = 0; i < count; ++i)
            all.push_back({order.at(next++), status, std::string(reason), 0});
    }
    return all;
}

// A root task that could not run and an audit that found something, after the given ones.
std::vector<OptimizeTaskOutcome> withAttention(std::vector<OptimizeTaskOutcome> given)
{
    // The list was taken by value, so these two are added to a copy and the caller's list stays as
    // it was.
    given.push_back({TuneUpTask::runSystemScripts, Status::notRun, "Your password wasn't entered", 0});
    given.push_back({TuneUpTask::removeOrphanLoginItems, Status::found,
        "1 stale login item found: Gone. Check the session's startup applications; nothing was changed.", 0});
    return given;
}

TEST(OptimizeDetailsView, SummaryLineAndSectionsFollowTheCounts)
{
    // A service refresh gets a section of its own but is not counted as a task: the mixed case has
    // five completed tasks and this refresh, and its line still says 5 completed.
    const QuickFixOutcome refreshed {QuickFixService::spotlight, QuickFixStatus::refreshed, "ok", 1, 0};
    // Each case pairs a result with the summary line and the section titles in the order they must
    // appear. Zero counts depend on the mix: with a failure the line still says 0 with nothing to
    // fix, while a run without failures doesn't mention failed tasks. A check puts its skipped
    // outcomes under Checked instead of Nothing to fix.
    struct Case {
        const char *name;
        Mode mode;
        OptimizeRunResult result;
        QString summary;
        QStringList sections;
    } cases[] = {
        {"mixed", Mode::executeUserScope, {outcomes(5, 1, 0), false, {refreshed}},
            "5 completed \u00b7 1 failed \u00b7 0 with nothing to fix", {"Service refreshes", "Completed", "Failed"}},
        {"quiet and completed", Mode::executeUserScope, {outcomes(2, 0, 3), false, {}},
            "2 completed \u00b7 3 with nothing to fix", {"Completed", "Nothing to fix"}},
        {"only quiet", Mode::executeUserScope, {outcomes(0, 0, 3), false, {}}, "Nothing needed fixing",
            {"Nothing to fix"}},
        {"one completed", Mode::executeUserScope, {outcomes(1, 0, 0), false, {}}, "1 task completed", {"Completed"}},
        {"nothing at all", Mode::executeUserScope, {{}, false, {}}, "0 tasks completed", {}},
        {"check", Mode::assessOnly, {outcomes(0, 0, 12), false, {}}, "Check complete \u2014 nothing was changed",
            {"Checked"}},
        {"stopped", Mode::executeUserScope, {outcomes(1, 1, 0), true, {}}, "Later tasks are cancelled.",
            {"Completed", "Failed"}},
        // Tasks that did not run and audits that found something are neither quiet nor hidden.
        {"not run and found", Mode::executeUserScope, {withAttention(outcomes(1, 0, 2)), false, {}},
            "1 completed \u00b7 1 didn't run \u00b7 1 found something to check \u00b7 2 with nothing to fix",
            {"Completed", "Didn't run", "Found", "Nothing to fix"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FinishedRun run(c.mode, c.result);
        if (QString(c.name) == "stopped")
            continue; // a stopped run's line is the controller's own summary, checked below
        OptimizeDetailsView view(run.controller);
        EXPECT_EQ(OptimizeDetailsView::resultSummary(run.controller), c.summary);
        EXPECT_EQ(view.sectionTitles(), c.sections);
    }
    // The expected text is taken from the controller itself, so this holds the two summaries equal
    // without fixing the wording.
    FinishedRun stopped(Mode::executeUserScope, {outcomes(1, 1, 0), true, {}});
    EXPECT_EQ(OptimizeDetailsView::resultSummary(stopped.controller), stopped.controller.summary());

    // Their rows show at once, each with its reason.
    FinishedRun attention(Mode::executeUserScope, {withAttention({}), false, {}});
    OptimizeDetailsView view(attention.controller);
    view.resize(900, 500);
    view.show();
    test::settleViews();
    // Calling withAttention again yields the same two outcomes the run was given, and both carry a
    // reason, so the dereference below is valid.
    for (const OptimizeTaskOutcome &outcome : withAttention({})) {
        // Rows are named after the task's id, which lets a test find one without knowing its place
        // on the page. No toggle has been clicked here, so a missing row would mean it was folded
        // away.
        const auto *row = view.findChild<OptimizeOutcomeRow *>(
            QStringLiteral("qv-optimize-result-") + QString::fromUtf8(toString(outcome.id)));
        ASSERT_TRUE(row) << toString(outcome.id);
        EXPECT_EQ(OptimizeOutcomeRow::reasonLine(outcome), QString::fromStdString(*outcome.reason));
    }
    test::saveScreenshot(view, "optimize-details-attention");
}

// A login item's name comes from another program's file: its row's tip shows it as it is.
TEST(OptimizeOutcomeRow, AFindingsNamesFromOutsideReadAsTheyAre)
{
    // The markup stands where a login item's name would, so a tip that passed it through would
    // lose the tag and show just the word Big.
    const std::string reason
        = "1 stale login item found: <font size=7 color=red>Big</font>. Check your startup applications; nothing "
          "was changed.";
    const OptimizeOutcomeRow row({TuneUpTask::removeOrphanLoginItems, Status::found, reason, 0});
    const QString tip = row.toolTip();
    ASSERT_TRUE(Qt::mightBeRichText(tip)) << "a tip holding a tag is shown as rich text";
    // Reads the tip the way a rich-text tip is displayed. Only if the name was escaped does the
    // plain text come back equal to the reason, tag included.
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText().toStdString(), reason);
}

// The files a repair names are shown by their names, whatever words those hold.
TEST(OptimizeOutcomeRow, FileNamesInAReasonReadAsTheyAre)
{
    // Both paths contain ordinary product words, such as Finder and Mac or Spotlight and macOS. If
    // those were reworded, the row would name a file that does not exist.
    const struct {
        TuneUpTask task;
        std::string reason;
    } cases[] = {
        {TuneUpTask::removeOrphanAgents,
            "Moved stale startup files to the Trash (~/Library/LaunchAgents/com.example.Finder Mac.plist); no service "
            "was stopped."},
        {TuneUpTask::replaceDamagedSettings,
            "Kept each damaged file in its folder under a new name: ~/Library/Preferences/Spotlight macOS.plist is now "
            "Spotlight macOS.plist.damaged-20261224T221950Z."},
    };
    // The outcomes are completed ones, whose reason a row can leave out, so equality also shows
    // that these two tasks keep theirs.
    for (const auto &c : cases)
        EXPECT_EQ(OptimizeOutcomeRow::reasonLine({c.task, Status::completed, c.reason, 1}).toStdString(), c.reason);
}

TEST(OptimizeDetailsView, RowsShowFriendlyReasonsAndKeepTheRawOnes)
{
    const std::string raw = "sqlite3_step failed: database is locked (SQLITE_BUSY) while reading row 1432";
    // Mixes the ways a reason can be present: none at all, one on a completed task, a raw
    // technical one on a failure, and a plain one on a skipped task. The later checks pick
    // outcomes by their index here: 1 is resetPreviews and 2 is the failed eraseDownloadLog.
    const OptimizeRunResult result {{{TuneUpTask::listOrphanCommandLinks, Status::completed, std::nullopt, 0},
                                        {TuneUpTask::resetPreviews, Status::completed, "ignored", 0},
                                        {TuneUpTask::eraseDownloadLog, Status::failed, raw, 0},
                                        {TuneUpTask::trimNotifications, Status::skipped, "Nothing to fix", 0},
                                        {TuneUpTask::ejectIdleImages, Status::skipped, std::nullopt, 0}},
        false,
        {{QuickFixService::inputMethod, QuickFixStatus::refreshed, "fine", 1, 0},
            {QuickFixService::spotlight, QuickFixStatus::failed, "spotlight refused", 0, 0}}};
    FinishedRun run(Mode::executeUserScope, result);
    OptimizeDetailsView view(run.controller);
    view.resize(900, 700);
    view.show();
    test::settleViews();

    const auto *failed = view.findChild<OptimizeOutcomeRow *>("qv-optimize-result-eraseDownloadLog");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->accessibleName(), "Erase the downloaded-files log, Failed");
    // The raw error stays available as the accessible description, while the visible line gets the
    // friendly wording.
    EXPECT_EQ(failed->accessibleDescription(), QString::fromStdString(raw));
    // Without this check the next one would also pass if the friendly text were simply the raw
    // text handed back.
    EXPECT_NE(OptimizeOutcomeRow::reasonLine(result.outcomes[2]), QString::fromStdString(raw));
    EXPECT_EQ(OptimizeOutcomeRow::reasonLine(result.outcomes[2]),
        QString::fromStdString(FriendlyMessage::text(raw, FriendlyMessage::Context::action)));
    EXPECT_TRUE(OptimizeOutcomeRow::reasonLine(result.outcomes[1]).isEmpty()); // a completion shows no reason
    // but the clean-up of background services names the files it moved to the Trash.
    const OptimizeTaskOutcome moved {TuneUpTask::removeOrphanAgents, Status::completed,
        "Moved stale user LaunchAgent plists to Trash (org.example.gone.plist); no service job was unloaded.", 1};
    // The same Completed status as resetPreviews above, but here the reason must come through, so
    // the choice depends on the task.
    EXPECT_EQ(OptimizeOutcomeRow::reasonLine(moved),
        "Moved stale user LaunchAgent plists to Trash (org.example.gone.plist); no service job was unloaded.");
    // A Trash that cannot take the next file reads as every mover says it.
    const OptimizeTaskOutcome full {TuneUpTask::removeOrphanAgents, Status::failed,
        "The disk is full, so nothing was moved. Free some space, then try again. Completed repairs are not rolled "
        "back.",
        1};
    EXPECT_EQ(OptimizeOutcomeRow::reasonLine(full), QString::fromStdString(*full.reason));
    // So do the repairs that set damaged files aside: each file and the name it has now.
    for (const TuneUpTask task : {TuneUpTask::replaceDamagedSettings, TuneUpTask::repairRecentLists}) {
        // Both tasks get the same sentence, and it must come back unchanged for each.
        const std::string kept = "Kept each damaged file in its folder under a new name: ~/Library/Preferences/"
                                 "org.example.plist is now org.example.plist.damaged-20261224T221950Z.";
        EXPECT_EQ(OptimizeOutcomeRow::reasonLine({task, Status::completed, kept, 1}), QString::fromStdString(kept))
            << toString(task);
    }
    // Completed rows follow the run's order, not the order they finished in.
    const auto rows = view.findChildren<OptimizeOutcomeRow *>();
    ASSERT_GE(rows.size(), 2);
    // The result lists listOrphanCommandLinks before resetPreviews, yet the first row is
    // resetPreviews, so the rows are not simply laid out in the order of the result.
    EXPECT_EQ(rows[0]->objectName(), "qv-optimize-result-resetPreviews");
    EXPECT_EQ(view.findChildren<QLabel *>("qv-optimize-details-group").size(), 2);
    // One refresh succeeded and one failed. The failed service has its own widget with the
    // service's message as its tip, and the normal summary must then be absent.
    const QWidget *glitch = view.findChild<QWidget *>("qv-optimize-glitch-spotlight");
    ASSERT_TRUE(glitch);
    EXPECT_EQ(glitch->toolTip(), "spotlight refused");
    EXPECT_FALSE(view.findChild<QWidget *>("qv-optimize-glitch-normal-summary"));

    // The quiet tasks unfold on demand; a new opening folds them again.
    EXPECT_FALSE(view.findChild<OptimizeOutcomeRow *>("qv-optimize-result-trimNotifications"));
    // Folded rows are absent rather than hidden: the lookup just above finds no widget, and the
    // same lookup after the click does.
    auto *toggle = view.findChild<QAbstractButton *>("qv-optimize-details-skipped-toggle");
    ASSERT_TRUE(toggle);
    // Counts the two skipped outcomes, trimNotifications and ejectIdleImages; the one without a
    // reason counts as well.
    EXPECT_EQ(toggle->text(), "2 checks found nothing that needed fixing");
    toggle->click();
    test::settleViews();
    EXPECT_TRUE(view.findChild<OptimizeOutcomeRow *>("qv-optimize-result-trimNotifications"));
    test::saveScreenshot(view, "optimize-details-wide");

    auto *close = view.findChild<QAbstractButton *>("qv-optimize-details-close");
    ASSERT_TRUE(close);
    close->click();
    EXPECT_EQ(run.controller.phase(), OptimizePhase::summary);
    // The same view object goes back to the details phase, so the folding has to be reset by the
    // phase change and not by building a new view.
    run.controller.setPhase(OptimizePhase::details);
    test::settleViews();
    EXPECT_FALSE(view.showingSkipped());
}

// The quiet rows open and close in an ease-out of 0.2 s.
TEST(OptimizeDetailsView, QuietRowsFoldInAnEaseOut)
{
    // One completed row and three quiet ones: four rows when unfolded, one when folded.
    FinishedRun run(Mode::executeUserScope, {outcomes(1, 0, 3), false, {}});
    OptimizeDetailsView view(run.controller);
    view.resize(900, 700);
    view.show();
    test::settleViews();
    auto *toggle = view.findChild<QAbstractButton *>("qv-optimize-details-skipped-toggle");
    ASSERT_TRUE(toggle);
    // The first pass opens and the second closes, each starting from the state the one before left
    // behind.
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening);
        toggle->click();
        QCoreApplication::processEvents(); // the click arrives queued
        // The animation can be found only while it runs. Its presence shows that the fold has
        // started, and its disappearance below shows that it is done.
        auto *fold = view.findChild<QPropertyAnimation *>("qv-optimize-details-skipped-fold");
        ASSERT_TRUE(fold);
        EXPECT_EQ(fold->duration(), 200);
        EXPECT_EQ(fold->easingCurve().type(), QEasingCurve::OutCubic);
        EXPECT_EQ(fold->propertyName(), "maximumHeight");
        // Opening must aim at some height above zero and closing at exactly zero; the actual
        // height depends on the rows and is not fixed here.
        EXPECT_EQ(fold->endValue().toInt() == 0, !opening);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !view.findChild<QPropertyAnimation *>("qv-optimize-details-skipped-fold"); }, 5'000));
        test::settleViews();
        // Counted only after the animation is gone, since the quiet rows may still exist while
        // they are closing.
        EXPECT_EQ(view.findChildren<OptimizeOutcomeRow *>().size(), opening ? 4 : 1);
        EXPECT_EQ(view.showingSkipped(), opening);
        // Looked up again after each fold, so the next pass does not rely on the old button having
        // survived.
        toggle = view.findChild<QAbstractButton *>("qv-optimize-details-skipped-toggle");
        ASSERT_TRUE(toggle);
    }
}

// What the screen shows after wheel scrolling the unfolded quiet rows is what a fresh paint
// of the page shows: no strip of an earlier frame stays behind.
TEST(OptimizeDetailsView, ScrollingTheUnfoldedRowsLeavesNothingBehind)
{
    // Sixteen rows in a window 420 high overflow the list once unfolded. The run is declared
    // before the window, so the controller outlives the view that refers to it.
    FinishedRun run(Mode::executeUserScope, {outcomes(2, 0, 14), false, {}});
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black); // as the main window's
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.resize(900, 420);
    // The window owns the view through Qt's parent link and deletes it.
    auto *view = new OptimizeDetailsView(run.controller, &window);
    view->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *toggle = view->findChild<QAbstractButton *>("qv-optimize-details-skipped-toggle");
    ASSERT_TRUE(toggle);
    toggle->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view->findChild<QPropertyAnimation *>("qv-optimize-details-skipped-fold"); }, 5'000));
    test::settleViews();
    auto *list = view->findChild<QScrollArea *>("qv-optimize-details-list");
    ASSERT_TRUE(list);
    // With nothing to scroll, the wheel events would change nothing and the comparison would pass
    // without testing anything.
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
    QWidget *viewport = list->viewport();
    const QPoint at = viewport->rect().center();
    // A step of 120 is one notch of a usual wheel, and negative values scroll down. Four notches
    // down and one up end three notches below the top, so both directions are exercised and the
    // list is still scrolled when it is compared.
    for (const int step : {-120, -120, -120, 120, -120}) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, {0, step}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        // Settling after each step lets every scroll paint on its own, where leftovers could
        // arise, instead of several steps merging into one repaint.
        test::settleViews();
    }
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    // This takes the pixels really on the screen, while the grab below renders the widgets anew.
    // Both are converted to one format without transparency, so that equal colours compare as
    // equal values.
    const QImage shown = window.windowHandle()->screen()->grabWindow(window.winId()).toImage().convertToFormat(
        QImage::Format_RGB32);
    const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The loops take their bounds from the fresh image but index both, so the sizes must agree
    // first.
    ASSERT_EQ(shown.size(), fresh.size());
    int differing = 0;
    for (int y = 0; y < fresh.height(); ++y) {
        for (int x = 0; x < fresh.width(); ++x)
            differing += shown.pixel(x, y) != fresh.pixel(x, y);
    }
    // The two images are written out only when they differ, so that a failure can be looked at.
    if (differing > 0) {
        shown.save(QStringLiteral("%1/optimize-details-scrolled-shown.png").arg(QUARNVEL_BUILD_DIR));
        fresh.save(QStringLiteral("%1/optimize-details-scrolled-fresh.png").arg(QUARNVEL_BUILD_DIR));
    }
    EXPECT_EQ(differing, 0);
    test::saveScreenshot(window, "optimize-details-scrolled");
}

// After a run in which every task failed, the landing still offers the details, which name
// each failure and its reason.
TEST(OptimizeLanding, AFailedRunKeepsItsDetailsReachable)
{
    FinishedRun run(Mode::executeUserScope, {outcomes(0, 2, 0), false, {}});
    // FinishedRun leaves the controller in the details phase, while the landing's result belongs
    // to the summary phase.
    run.controller.setPhase(OptimizePhase::summary);
    ASSERT_TRUE(run.controller.hasNativeFailure());
    // The actions are bound to the real controller, so the click below changes its phase directly.
    OptimizeLandingView landing(optimizeLandingActions(run.controller));
    landing.resize(988, 760);
    landing.show();
    landing.setState(optimizeLandingState(run.controller));
    auto *primary = landing.findChild<QVPrimaryButton *>();
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->text(), "View details");
    QTest::mouseClick(primary, Qt::LeftButton, {}, primary->rect().center());
    EXPECT_EQ(run.controller.phase(), OptimizePhase::details);
    EXPECT_FALSE(run.controller.isBusy()); // no new run was started
}

// Why a root task did not run is a long sentence: the landing shows it whole, wrapped.
TEST(OptimizeLanding, ALongSummaryIsShownWholeOnSeveralLines)
{
    FinishedRun run(Mode::executeUserScope,
        {{{TuneUpTask::runSystemScripts, Status::notRun, OptimizePrivilegePreparation::noPromptSentence, 0}}, false,
            {}});
    run.controller.setPhase(OptimizePhase::summary);
    OptimizeLandingView landing(optimizeLandingActions(run.controller));
    landing.resize(988, 760);
    landing.show();
    landing.setState(optimizeLandingState(run.controller));
    test::settleViews();
    auto *summary = landing.findChild<QLabel *>("qv-optimize-summary");
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
    EXPECT_EQ(summary->text(), run.controller.summary());
    // The label must be at least as high as its wrapped text needs at this width, or the last
    // lines would be cut off.
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
    // Taller than a single line of its font, which proves that the sentence really wrapped.
    EXPECT_GT(summary->height(), QFontMetrics(summary->font()).height());
    EXPECT_LE(summary->width(), landing.width() - 48);
    test::saveScreenshot(landing, "optimize-landing-long-summary");

    // A short summary leaves the one-line detail as it was.
    FinishedRun done(Mode::executeUserScope, {outcomes(2, 0, 0), false, {}});
    done.controller.setPhase(OptimizePhase::summary);
    // The same landing now takes its state from a second controller, so the label that held the
    // long text has to shrink again.
    landing.setState(optimizeLandingState(done.controller));
    test::settleViews();
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->text(), "2 tasks completed");
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
    // Needing less than two line heights means that the short summary fits on one line.
    EXPECT_LT(summary->heightForWidth(summary->width()), 2 * QFontMetrics(summary->font()).height());
}

TEST(OptimizeDetailsView, NarrowRowsPutTheReasonUnderTheTitle)
{
    // The outcome is skipped, so its row does not exist until the quiet rows are unfolded below.
    const OptimizeRunResult result {{{TuneUpTask::repairRecentLists, Status::skipped,
                                        "The shared list could not be repaired because the folder that holds it "
                                        "changed while it was being read; nothing was replaced.",
                                        0}},
        false, {}};
    FinishedRun run(Mode::executeUserScope, result);
    OptimizeDetailsView view(run.controller);
    view.resize(1100, 500);
    view.show();
    auto *toggle = view.findChild<QAbstractButton *>("qv-optimize-details-skipped-toggle");
    ASSERT_TRUE(toggle);
    toggle->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view.findChild<QPropertyAnimation *>("qv-optimize-details-skipped-fold"); }, 5'000));
    test::settleViews();
    // The pointer is kept across the resize: the same row has to change its layout when the view
    // narrows from 1100 to 420.
    auto *row = view.findChild<OptimizeOutcomeRow *>("qv-optimize-result-repairRecentLists");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isWide());
    view.resize(420, 500);
    test::settleViews();
    EXPECT_FALSE(row->isWide());
    // Whole, on as many lines as it takes.
    EXPECT_EQ(row->shownReason(), OptimizeOutcomeRow::reasonLine(result.outcomes.front()));
    auto *reason = row->findChild<QLabel *>("qv-optimize-result-reason");
    ASSERT_TRUE(reason);
    // Together these checks show that the reason is neither cut nor spilling over: the label is
    // high enough for its wrapped text, has more than one line, and ends inside the row.
    EXPECT_GE(reason->height(), reason->heightForWidth(reason->width()));
    EXPECT_GT(reason->height(), QFontMetrics(reason->font()).height());
    EXPECT_LE(reason->geometry().bottom(), row->height());
    EXPECT_GT(row->height(), 2 * QFontMetrics(row->font()).height());
    test::saveScreenshot(view, "optimize-details-narrow");
}

TEST(OptimizeDetailsView, ConflictSheetRendering)
{
    // Declared before the host, so the coordinator outlives the conflict view that is installed on
    // it.
    AppOperationCoordinator operations;
    QWidget host;
    host.resize(1120, 760);
    AppOperationConflictView::install(operations, &host);
    host.show();
    (void)operations.begin(AppOperationKind::cleanRemoval, AppOperationAccess::exclusive);
    (void)operations.begin(AppOperationKind::optimize, AppOperationAccess::exclusive);
    // Two exclusive operations of different kinds have been begun with no end between them, which
    // is the conflict the sheet is there to show.
    test::settleViews();
    auto *sheet = host.findChild<AppOperationConflictView *>();
    ASSERT_TRUE(sheet);
    test::saveScreenshot(*sheet, "operation-conflict");
}

} // namespace
} // namespace quarnvel
