/*
 * Puts windows, landing screens, sheets and controls into fixed sample states, shows them and
 * hands each to save, which grabs the picture and checks both the file and the widgets expected in
 * it. Each test sets the state before the save, because what is on screen at that moment is what
 * gets drawn and searched. The landing tests go through Window, a fresh shell for each picture, so
 * no state carries over from one case to the next. Where the text matters, shownTexts collects the
 * visible labels for a further check.
 */
#include "app/AboutView.h"
#include "app/AppWindow.h"
#include "app/LandingRoute.h"
#include "app/RootScopeSheet.h"
#include "support/qt/ViewQueries.h"
#include "ui/AppNavigation.h"
#include "ui/QVBackButton.h"
#include "ui/QVCard.h"
#include "ui/QVCheckbox.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

// Draws every landing screen and sheet offscreen into the build folder, so anyone can look
// at them: build/test/screenshots/*.png.
namespace quarnvel {
namespace {

// The macro must be a string literal, since it is joined to the next one at compile time. The
// closing slash matters because save appends the bare name.
const QString folder = QStringLiteral(QUARNVEL_BUILD_DIR "/screenshots/");

// Writes the widget's picture and checks what a look at it would: the PNG is on disk, reads
// back at the widget's size, shows more than the background, and holds the named widgets.
void save(QWidget &widget, const QString &name, const QStringList &named = {})
{
    // The ASSERT checks below return from save alone; the calling test goes on to its next
    // picture, and this trace names the one that failed.
    SCOPED_TRACE(name.toStdString());
    QDir().mkpath(folder);
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString file = folder + name + ".png";
    // Clears the picture of an earlier run, so the size and read-back checks below can only see
    // the one written now.
    QFile::remove(file);
    ASSERT_TRUE(image.save(file));
    EXPECT_GT(QFileInfo(file).size(), 0);
    const QImage written(file);
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), image.size());
    // grab draws in device pixels while size() is in logical ones: at a ratio of 2, the 1120 x 760
    // window must give a 2240 x 1520 picture.
    EXPECT_EQ(written.size(), widget.size() * widget.devicePixelRatio());
    bool varied = false;
    // Compares every seventh pixel of every seventh row with the top left one and stops at the
    // first difference. A single-colour 1120 x 760 picture costs the full 160 x 109 reads and
    // fails.
    for (int y = 0; y < written.height() && !varied; y += 7)
        for (int x = 0; x < written.width() && !varied; x += 7)
            varied = written.pixel(x, y) != written.pixel(0, 0);
    EXPECT_TRUE(varied);
    for (const QString &identifier : named)
        EXPECT_FALSE(test::shown<QWidget>(widget, identifier).isEmpty()) << identifier.toStdString() << " not shown";
}

// The texts of the labels shown inside widget.
QStringList shownTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>()) {
        // isVisibleTo asks whether the label would show if widget did, so a label inside a hidden
        // panel is left out even though it was not hidden itself.
        if (label->isVisibleTo(&widget) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// Formatter handed to CleanLandingView. The fixed English locale keeps the text the same on every
// machine, and SI units count in thousands: 1843000000 gives "1.8 GB".
QString bytes(std::int64_t count)
{
    return QLocale("en").formattedDataSize(count, 1, QLocale::DataSizeSIFormat);
}

// The main window at its fixed size, with a page view of the test's choosing.
struct Window {
    Window() { root.setFixedSize(1120, 760); }
    // Must stay above root, which is built from it: members are constructed in this order and
    // destroyed in reverse, so navigation outlives the window using it.
    AppNavigation navigation;
    AppWindow root {navigation};
};

TEST(Screenshots, EveryPageInTheShell)
{
    for (AppPage page : allAppPages) {
        Window window;
        window.navigation.setPage(page);
        window.root.show();
        save(window.root, "page-" + toString(page), {"qv-page-" + toString(page)});
    }
    // The AI page and the quitting banner are switched on by navigation flags of their own rather
    // than by setPage, so they are drawn apart from the loop.
    Window ai;
    ai.navigation.setAiVisible(true);
    ai.root.show();
    save(ai.root, "page-ai", {QStringLiteral("qv-page-ai")});

    Window quitting;
    quitting.navigation.setQuitting(true);
    quitting.root.show();
    save(quitting.root, "quitting", {QStringLiteral("qv-quitting-banner")});
}

TEST(Screenshots, CleanLandingInEveryPhase)
{
    using Phase = CleanLandingState::Phase;
    struct Case {
        const char *name;
        CleanLandingState state;
        const char *action; // the button the phase offers
    };
    CleanLandingState idle;
    CleanLandingState scanning {.phase = Phase::scanning,
        .isBusy = true,
        .progress = {CleanLandingState::Category::developerTools, 48213, 1843000000}};
    CleanLandingState summary {.phase = Phase::summary,
        .hasItems = true,
        .headline = "4.2 GB can be cleaned",
        .summaryDetail = "Caches, logs and leftovers of 31 apps"};
    // The 60 repeated letters make a path long enough to show how the screen copes with one.
    CleanLandingState removing {.phase = Phase::removing,
        .isBusy = true,
        .lastRemovedPath = "~/Library/Caches/com.example.editor/" + QString(60, 'x') + "/blob",
        .headline = "Cleaning 132 items"};
    CleanLandingState finished {
        .phase = Phase::finished, .headline = "Cleaned 4.2 GB", .summaryDetail = "132 items went to the Trash"};
    CleanLandingState failed {.phase = Phase::failed,
        .removalMode = CleanLandingState::RemovalMode::permanent,
        .headline = "The scan could not finish",
        .summaryDetail = "Try again in a moment"};
    const Case cases[] = {{"clean-idle", idle, "qv-clean-scan"}, {"clean-scanning", scanning, "qv-clean-cancel"},
        {"clean-summary", summary, "qv-clean-results"}, {"clean-removing", removing, "qv-clean-stop"},
        {"clean-finished", finished, "qv-clean-results"}, {"clean-failed", failed, "qv-clean-results"}};
    for (const Case &c : cases) {
        Window window;
        auto *landing = new CleanLandingView({}, bytes);
        auto *route = new CleanRoute(landing, new QWidget);
        route->setState(c.state);
        // Nothing here calls setPage, unlike the optimize test, so the widget checks hold only if
        // the clean page is current once its view is set.
        window.root.setPageView(AppPage::clean, route);
        window.root.show();
        save(window.root, c.name, {QString::fromLatin1(c.action), QStringLiteral("qv-clean-detail")});
        // Compares whole label texts, not parts of them: one visible label must equal the title
        // the view gives for this state.
        EXPECT_TRUE(shownTexts(window.root).contains(CleanLandingView::title(c.state))) << c.name;
    }
}

TEST(Screenshots, OptimizeLandingInEveryPhase)
{
    using Phase = OptimizeLandingState::Phase;
    struct Case {
        const char *name;
        OptimizeLandingState state;
        QStringList named; // the buttons and lines the phase shows
    };
    // The first case is a default state; the second accepts every task name, so the task rows
    // appear too. Counts such as "2 / 21" are plain sample text, not computed here. The elapsed
    // line is expected only in the case that sets currentTask.
    const Case cases[] = {
        {"optimize-idle", {}, {"qv-optimize-start"}},
        {"optimize-idle-tasks", {.tasks = executionOrderOnThisMac([](std::string_view) { return true; })},
            {"qv-optimize-start", "qv-optimize-task-removeOrphanAgents", "qv-optimize-task-runSystemScripts"}},
        {"optimize-running-scripts",
            {.phase = Phase::running,
                .headline = "Tuning up",
                .runningDetail = "Run the built-in daily, weekly and monthly scripts \u00b7 21 / 21",
                .currentTask = TuneUpTask::runSystemScripts},
            {"qv-optimize-stop", "qv-optimize-running-step", "qv-optimize-running-elapsed"}},
        {"optimize-running",
            {.phase = Phase::running, .headline = "Tuning up", .runningDetail = "Refreshing Spotlight \u00b7 2 / 21"},
            {"qv-optimize-stop", "qv-optimize-running-step"}},
        {"optimize-stopping",
            {.phase = Phase::stopping,
                .headline = "Stopping maintenance",
                .runningDetail = "Clearing old notifications. This may take a moment. \u00b7 12 / 21"},
            {"qv-optimize-stop", "qv-optimize-running-step"}},
        {"optimize-summary",
            {.phase = Phase::summary,
                .headline = "Tune-up finished",
                .summary = "5 tasks completed",
                .hasResult = true},
            {"qv-optimize-summary-details", "qv-optimize-rest", "qv-optimize-summary"}},
    };
    for (const Case &c : cases) {
        Window window;
        window.navigation.setPage(AppPage::optimize);
        auto *route = new OptimizeRoute(new OptimizeLandingView({}), new QWidget);
        route->setState(c.state);
        window.root.setPageView(AppPage::optimize, route);
        window.root.show();
        save(window.root, c.name, c.named);
    }
}

TEST(Screenshots, EverySheet)
{
    AppNavigation navigation;
    for (ScopeTopic topic : allScopeTopics) {
        // Made without a parent, so the unique_ptr is the sheet's only owner and frees it before
        // the next topic.
        std::unique_ptr<QDialog> sheet(makeRootScopeSheet(topic, navigation, nullptr));
        if (!sheet)
            continue; // the desktop tools' sheets have their own renderings
        sheet->show();
        save(*sheet, "sheet-" + toString(topic));
        EXPECT_FALSE(shownTexts(*sheet).isEmpty()) << toString(topic).toStdString();
    }
    ToolReviewSheet review(
        "Move 3 items to the Trash?",
        "These files are moved to the Trash. You can put them back from Recover files until the "
        "Trash is emptied.",
        {"~/Library/Caches/com.example.browser", "~/Library/Logs/example.log", "~/Downloads/old.zip"}, "Move to Trash",
        [] {}, [] {});
    review.show();
    save(review, "sheet-tool-review");
    EXPECT_TRUE(shownTexts(review).contains("Move 3 items to the Trash?"));
    // The same line is listed twice, so the picture shows how the sheet draws repeated entries.
    ToolDetailsSheet details("Skipped items",
        {"~/Library/Caches/busy — in use", "~/Library/Logs/locked — protected", "~/Library/Logs/locked — protected"});
    details.show();
    save(details, "sheet-tool-details");
    EXPECT_TRUE(shownTexts(details).contains("Skipped items"));
}

TEST(Screenshots, KitControls)
{
    QWidget board;
    board.setAutoFillBackground(true);
    auto *grid = new QGridLayout(&board);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(18);
    auto *primary = new QVPrimaryButton("Scan your Mac");
    auto *disabled = new QVPrimaryButton("Scan your Mac");
    disabled->setEnabled(false);
    auto *pressed = new QVPrimaryButton("Scan your Mac");
    pressed->setReduceMotion(true);
    grid->addWidget(primary, 0, 0);
    grid->addWidget(disabled, 0, 1);
    grid->addWidget(pressed, 0, 2);
    auto *secondary = new QVSecondaryButton("Stop scan");
    auto *secondaryPressed = new QVSecondaryButton("Stop scan");
    grid->addWidget(secondary, 1, 0);
    grid->addWidget(secondaryPressed, 1, 1);
    grid->addWidget(new QVBackButton, 1, 2);
    // Five of the eight combinations of setState's three flags: the second is set only together
    // with the first and without the third.
    const bool states[][3]
        = {{false, false, false}, {false, false, true}, {true, false, false}, {true, true, false}, {true, false, true}};
    auto *boxes = new QWidget;
    auto *row = new QHBoxLayout(boxes);
    for (const auto &state : states) {
        auto *box = new QVCheckbox;
        box->setState(state[0], state[1], state[2]);
        row->addWidget(box);
    }
    grid->addWidget(boxes, 2, 0, 1, 2);
    auto *card = new QVCard(14);
    card->setFixedSize(200, 80);
    new QLabel("  A card", card);
    grid->addWidget(card, 2, 2);
    board.show();
    // Pressed without a release, so both buttons are still down when save grabs the board. This
    // has to follow show and come before save.
    QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->rect().center());
    QTest::mousePress(secondaryPressed, Qt::LeftButton, {}, secondaryPressed->rect().center());
    save(board, "kit-controls");
    // The list type is spelled out because the pointers have different classes, from which no
    // common type would be deduced.
    for (QWidget *control : std::initializer_list<QWidget *> {primary, disabled, pressed, secondary, card})
        EXPECT_TRUE(control->isVisible());
    // Checked after the save: a button still down now was drawn in its pressed look.
    EXPECT_TRUE(pressed->isDown());
    EXPECT_TRUE(secondaryPressed->isDown());
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->rect().center());
    QTest::mouseRelease(secondaryPressed, Qt::LeftButton, {}, secondaryPressed->rect().center());
}

} // namespace
} // namespace quarnvel
