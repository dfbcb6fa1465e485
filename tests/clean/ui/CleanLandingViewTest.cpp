/*
 * Drives the landing page through its public state and checks what a user would read and click.
 * The widget tests build the view with callbacks that append to a vector, push a state with
 * setState, and compare labels, buttons and the recorded calls. The footer and progress line are
 * checked through static functions that need no widget. Byte counts go through a formatter passed
 * in from outside, so the expected strings don't depend on how real sizes are rounded.
 */
#include "clean/ui/CleanLandingView.h"

#include "ui/QVElidedLabel.h"
#include "ui/QVLanding.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVSkyActivity.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnvel {
namespace {

// Records which actions ran, in order. The lambdas capture this, so the object must outlive the
// view that holds them; declaring it before the view gives that order of destruction.
struct CleanCalls {
    std::vector<std::string> calls;
    CleanLandingActions actions()
    {
        // The braces fill the actions by position, so each recorded name must stay in the slot of
        // the action it stands for.
        return {[this] { calls.push_back("startScan"); }, [this] { calls.push_back("cancelScan"); },
            [this] { calls.push_back("showResults"); }, [this] { calls.push_back("stopRemoval"); },
            [this] { calls.push_back("showRemovalDetails"); }};
    }
};

// Leaves the number unrounded and ungrouped: 5000 becomes "5000 B".
QString testBytes(std::int64_t bytes)
{
    return QString::number(bytes) + " B";
}

TEST(CleanLandingView, EachPhaseShowsItsTextsAndOneButton)
{
    using Phase = CleanLandingState::Phase;
    struct Case {
        Phase phase;
        bool hasItems;
        const char *title;
        const char *footer;
        const char *primary; // label, or nullptr when hidden
        const char *secondary; // label, or nullptr when hidden
        const char *identifier;
        // The name CleanCalls records for the expected action. It is null just in the review row,
        // which has no button to click.
        const char *click;
    };
    // The two summary rows differ in hasItems alone: the same button and identifier then lead
    // either to the results or to a new scan.
    const Case cases[] = {
        {Phase::idle, false, "Clean up your computer", "Cleaned items go to the Trash first.", "Scan your computer", nullptr,
            "qv-clean-scan", "startScan"},
        {Phase::scanning, false, "Checking temporary files", "Scanning does not change your files.", nullptr,
            "Stop scan", "qv-clean-cancel", "cancelScan"},
        {Phase::summary, true, "Headline", "Cleaned items go to the Trash first.", "Review results", nullptr,
            "qv-clean-results", "showResults"},
        {Phase::summary, false, "Headline", "Cleaned items go to the Trash first.", "Scan again", nullptr,
            "qv-clean-results", "startScan"},
        {Phase::review, true, "Headline", "Cleaned items go to the Trash first.", nullptr, nullptr, nullptr, nullptr},
        {Phase::removing, true, "Headline", "Only the items you selected are cleaned.", nullptr, "Stop cleaning",
            "qv-clean-stop", "stopRemoval"},
        {Phase::finished, false, "Headline", "Cleaned items go to the Trash first.", "View details", nullptr,
            "qv-clean-results", "showRemovalDetails"},
        {Phase::failed, false, "Headline", "Cleaned items go to the Trash first.", "Try again", nullptr,
            "qv-clean-results", "startScan"},
    };
    for (const Case &c : cases) {
        CleanCalls calls;
        CleanLandingView landing(calls.actions(), testBytes);
        landing.resize(988, 760);
        // Child widgets report isVisible() as false until their window is shown, so the visibility
        // checks below depend on this.
        landing.show();
        CleanLandingState state;
        state.phase = c.phase;
        state.hasItems = c.hasItems;
        state.headline = "Headline";
        landing.setState(state);
        EXPECT_EQ(landing.landing()->titleLabel()->text(), c.title);
        EXPECT_EQ(landing.landing()->footerLabel()->text(), c.footer);

        // findChild also returns hidden children, so both buttons can be inspected whatever the
        // phase shows.
        auto *primary = landing.findChild<QVPrimaryButton *>();
        auto *secondary = landing.findChild<QVSecondaryButton *>();
        EXPECT_EQ(primary->isVisible(), c.primary != nullptr) << c.title;
        EXPECT_EQ(secondary->isVisible(), c.secondary != nullptr) << c.title;
        // In the review row this picks the hidden secondary button, but the loop moves on before
        // using it.
        QAbstractButton *shown = c.primary ? static_cast<QAbstractButton *>(primary) : secondary;
        if (!c.identifier)
            continue;
        EXPECT_EQ(shown->text(), c.primary ? c.primary : c.secondary);
        // The identifier belongs to the phase, not to the widget: the primary button answers to
        // qv-clean-scan when idle and to qv-clean-results in the summary.
        EXPECT_EQ(landing.findChild<QAbstractButton *>(c.identifier), shown);
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->rect().center());
        // Comparing the whole vector also catches an action that ran twice or a second action run
        // by the same click.
        EXPECT_EQ(calls.calls, std::vector<std::string> {c.click}) << c.identifier;
    }
}

TEST(CleanLandingView, FooterFollowsTheCacheRemovalSetting)
{
    CleanLandingState state;
    state.removalMode = CleanLandingState::RemovalMode::permanent;
    EXPECT_EQ(CleanLandingView::footer(state),
        "Cleaned items are deleted permanently. Change this in Settings › When cleaning.");
    // The mode is still permanent here, so this shows that the scanning text takes precedence over
    // it.
    state.phase = CleanLandingState::Phase::scanning;
    EXPECT_EQ(CleanLandingView::footer(state), "Scanning does not change your files.");
}

TEST(CleanLandingView, ProgressLineJoinsItsParts)
{
    using Category = CleanLandingState::Category;
    struct Case {
        std::optional<Category> category;
        std::int64_t entries, bytes;
        QLocale locale;
        const char *expected;
    };
    // Without a category its separator goes too. A negative count is raised to zero before
    // formatting, since testBytes would turn -40 into "-40 B". The locale groups the file count,
    // while the bytes are left to the formatter.
    const Case cases[] = {
        {std::nullopt, 1234567, 5000, QLocale("en"), "1,234,567 files · 5000 B checked"},
        {Category::appCachesAndLogs, 12, 7, QLocale("en"), "App caches & logs · 12 files · 7 B checked"},
        {Category::systemData, 0, -40, QLocale("en"), "System Data · 0 files · 0 B checked"},
        {Category::uninstalledAppLeftovers, 1234567, 0, QLocale("de"),
            "Uninstalled app leftovers · 1.234.567 files · 0 B checked"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanLandingView::scanningDetail({c.category, c.entries, c.bytes}, c.locale, testBytes), c.expected);
}

TEST(CleanLandingView, RemovalDetailShowsTheLastPathOrWaits)
{
    CleanCalls calls;
    CleanLandingView landing(calls.actions(), testBytes);
    landing.resize(988, 760);
    landing.show();
    CleanLandingState state;
    state.phase = CleanLandingState::Phase::removing;
    landing.setState(state);
    EXPECT_EQ(landing.detail()->text(), "Checking the selected files");
    EXPECT_EQ(landing.detail()->font().pixelSize(), 13);
    EXPECT_EQ(landing.detail()->sizeHint().width(),
        landing.detail()->fontMetrics().horizontalAdvance("Checking the selected files") + 1);

    // At 221 characters the path can't fit in 460 pixels, so it is cut in the middle and both ends
    // stay readable.
    state.lastRemovedPath = "~/Library/Caches/" + QString(200, 'x') + "/end";
    landing.setState(state);
    EXPECT_LE(landing.detail()->width(), 460);
    EXPECT_TRUE(landing.detail()->shownText().startsWith("~/Library"));
    EXPECT_TRUE(landing.detail()->shownText().endsWith("/end"));
    EXPECT_TRUE(landing.detail()->shownText().contains(QChar(0x2026)));

    // A stop clicked after the removal ended does nothing.
    auto *stop = landing.findChild<QAbstractButton *>("qv-clean-stop");
    state.phase = CleanLandingState::Phase::finished;
    landing.setState(state);
    // click() works on a hidden button too, so this reaches the stop button after the finished
    // phase has hidden it.
    stop->click();
    EXPECT_TRUE(calls.calls.empty());

    state.phase = CleanLandingState::Phase::scanning;
    state.progress = {CleanLandingState::Category::aiTools, 3, 9};
    landing.setState(state);
    EXPECT_EQ(landing.detail()->accessibleName(), "Scan in progress");
    EXPECT_EQ(landing.detail()->accessibleDescription(), "AI tools · 3 files · 9 B checked");
    EXPECT_TRUE(landing.landing()->sky()->targetOpacity() == 0);
    // The phase stays at scanning; the busy flag is the one thing that changes before the planet
    // is checked.
    state.isBusy = true;
    landing.setState(state);
    EXPECT_TRUE(landing.landing()->planet()->isActive());
}

TEST(CleanLandingView, AClickWhoseActionPublishesTheNextPhaseRunsToItsEnd)
{
    // The controller publishes the next phase from inside the click, so the buttons get new
    // actions while one of them still runs.
    std::vector<std::string> calls;
    // The action needs the view and the view needs the actions, so the lambda captures this
    // pointer by reference and it is filled in once the view exists.
    CleanLandingView *published = nullptr;
    // Its 64 characters exceed the usual small-string buffer, so the lambda's copy lives on the
    // heap and would be freed with the lambda.
    const std::string started = "startScan, then scanning" + std::string(40, '.'); // held by the action itself
    CleanLandingActions actions;
    actions.startScan = [&calls, &published, started] {
        CleanLandingState scanning;
        scanning.phase = CleanLandingState::Phase::scanning;
        published->setState(scanning);
        // Reads the captured copy after setState has replaced the buttons' actions, which works
        // only if the running action is kept alive until it returns.
        calls.push_back(started);
    };
    actions.cancelScan = [&calls] { calls.push_back("cancelScan"); };
    CleanLandingView landing(actions, testBytes);
    published = &landing;
    landing.resize(988, 760);
    landing.show();
    landing.findChild<QAbstractButton *>("qv-clean-scan")->click();
    landing.findChild<QAbstractButton *>("qv-clean-cancel")->click();
    EXPECT_EQ(calls, (std::vector<std::string> {started, "cancelScan"}));
}

} // namespace
} // namespace quarnvel
