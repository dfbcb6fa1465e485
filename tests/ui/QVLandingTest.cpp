#include "ui/QVLanding.h"

#include "ui/QVCleanLanding.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVOptimizeLanding.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVSkyActivity.h"
#include "ui/QVStyle.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

double clockStoppedAt500()
{
    return 500;
}

QPoint centreIn(QWidget *widget, QWidget *ancestor)
{
    return widget->mapTo(ancestor, widget->rect().center());
}

TEST(QVLanding, CompositionFollowsTheCanvasAndTheBottomEdge)
{
    struct Case {
        int height;
        int planetY, columnY;
    };
    const Case cases[] = {{760, 288, 485}, {660, 238, 435}};
    for (const Case &c : cases) {
        QVLanding landing(QVPlanet::Style::clean, nullptr, clockStoppedAt500);
        landing.setTitle("Clean up your Mac");
        landing.setFooter("Cleaned items go to the Trash first.");
        landing.setDetail(new QLabel("detail"));
        landing.setAction(new QVPrimaryButton("Scan your Mac"));
        landing.resize(988, c.height);
        landing.show();
        EXPECT_EQ(landing.planet()->size(), QSize(300, 202));
        EXPECT_NEAR(centreIn(landing.planet(), &landing).y(), c.planetY, 1) << c.height;
        EXPECT_NEAR(centreIn(landing.planet(), &landing).x(), 494, 1);
        EXPECT_NEAR(landing.column()->geometry().center().y(), c.columnY, 1) << c.height;
        EXPECT_EQ(landing.column()->width(), 988 - 48);
        EXPECT_EQ(landing.titleLabel()->height(), 35);
        EXPECT_NEAR(landing.footerLabel()->geometry().center().y(), c.height - 38, 1) << c.height;
        EXPECT_EQ(landing.sky()->geometry(), landing.rect());
        EXPECT_EQ(landing.titleLabel()->font().pixelSize(), 28);
        EXPECT_EQ(landing.titleLabel()->font().weight(), QFont::Medium);
    }

    QVLanding narrow(QVPlanet::Style::optimize, nullptr, clockStoppedAt500);
    narrow.resize(30, 760);
    narrow.show();
    EXPECT_EQ(narrow.column()->width(), 0);
}

TEST(QVLanding, ReducedMotionKeepsStarsAndPlanetStillWhileWorking)
{
    QVLanding landing(QVPlanet::Style::clean, nullptr, clockStoppedAt500);
    landing.resize(988, 760);
    landing.show();
    landing.setReduceMotion(true);
    landing.setWorking(true);
    EXPECT_FALSE(landing.sky()->timeline().isRunning());
    EXPECT_EQ(landing.sky()->layerOpacity(), 0);
    EXPECT_FALSE(landing.planet()->timeline().isRunning());
    landing.setReduceMotion(false);
    EXPECT_TRUE(landing.sky()->timeline().isRunning());
    EXPECT_TRUE(landing.planet()->timeline().isRunning());
}

struct CleanCalls {
    std::vector<std::string> calls;
    CleanLandingActions actions()
    {
        return {[this] { calls.push_back("startScan"); }, [this] { calls.push_back("cancelScan"); },
            [this] { calls.push_back("showResults"); }, [this] { calls.push_back("stopRemoval"); },
            [this] { calls.push_back("showRemovalDetails"); }};
    }
};

QString testBytes(std::int64_t bytes)
{
    return QString::number(bytes) + " B";
}

TEST(QVCleanLanding, EachPhaseShowsItsTextsAndOneButton)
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
        const char *click;
    };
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
        QVCleanLanding landing(calls.actions(), testBytes);
        landing.resize(988, 760);
        landing.show();
        CleanLandingState state;
        state.phase = c.phase;
        state.hasItems = c.hasItems;
        state.headline = "Headline";
        landing.setState(state);
        EXPECT_EQ(landing.landing()->titleLabel()->text(), c.title);
        EXPECT_EQ(landing.landing()->footerLabel()->text(), c.footer);

        auto *primary = landing.findChild<QVPrimaryButton *>();
        auto *secondary = landing.findChild<QVSecondaryButton *>();
        EXPECT_EQ(primary->isVisible(), c.primary != nullptr) << c.title;
        EXPECT_EQ(secondary->isVisible(), c.secondary != nullptr) << c.title;
        QAbstractButton *shown = c.primary ? static_cast<QAbstractButton *>(primary) : secondary;
        if (!c.identifier)
            continue;
        EXPECT_EQ(shown->text(), c.primary ? c.primary : c.secondary);
        EXPECT_EQ(landing.findChild<QAbstractButton *>(c.identifier), shown);
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->rect().center());
        EXPECT_EQ(calls.calls, std::vector<std::string> {c.click}) << c.identifier;
    }
}

TEST(QVCleanLanding, FooterFollowsTheCacheRemovalSetting)
{
    CleanLandingState state;
    state.removalMode = CleanLandingState::RemovalMode::permanent;
    EXPECT_EQ(QVCleanLanding::footer(state),
        "Cleaned items are deleted permanently. Change this in Settings › When cleaning.");
    state.phase = CleanLandingState::Phase::scanning;
    EXPECT_EQ(QVCleanLanding::footer(state), "Scanning does not change your files.");
}

TEST(QVCleanLanding, ProgressLineJoinsItsParts)
{
    using Category = CleanLandingState::Category;
    struct Case {
        std::optional<Category> category;
        std::int64_t entries, bytes;
        QLocale locale;
        const char *expected;
    };
    const Case cases[] = {
        {std::nullopt, 1234567, 5000, QLocale("en"), "1,234,567 files · 5000 B checked"},
        {Category::appCachesAndLogs, 12, 7, QLocale("en"), "App caches & logs · 12 files · 7 B checked"},
        {Category::systemData, 0, -40, QLocale("en"), "System Data · 0 files · 0 B checked"},
        {Category::uninstalledAppLeftovers, 1234567, 0, QLocale("de"),
            "Uninstalled app leftovers · 1.234.567 files · 0 B checked"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVCleanLanding::scanningDetail({c.category, c.entries, c.bytes}, c.locale, testBytes), c.expected);
}

TEST(QVCleanLanding, RemovalDetailShowsTheLastPathOrWaits)
{
    CleanCalls calls;
    QVCleanLanding landing(calls.actions(), testBytes);
    landing.resize(988, 760);
    landing.show();
    CleanLandingState state;
    state.phase = CleanLandingState::Phase::removing;
    landing.setState(state);
    EXPECT_EQ(landing.detail()->text(), "Checking the selected files");
    EXPECT_EQ(landing.detail()->font().pixelSize(), 13);
    EXPECT_EQ(landing.detail()->sizeHint().width(),
        landing.detail()->fontMetrics().horizontalAdvance("Checking the selected files") + 1);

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
    stop->click();
    EXPECT_TRUE(calls.calls.empty());

    state.phase = CleanLandingState::Phase::scanning;
    state.progress = {CleanLandingState::Category::aiTools, 3, 9};
    landing.setState(state);
    EXPECT_EQ(landing.detail()->accessibleName(), "Scan in progress");
    EXPECT_EQ(landing.detail()->accessibleDescription(), "AI tools · 3 files · 9 B checked");
    EXPECT_TRUE(landing.landing()->sky()->targetOpacity() == 0);
    state.isBusy = true;
    landing.setState(state);
    EXPECT_TRUE(landing.landing()->planet()->isActive());
}

TEST(QVCleanLanding, AClickWhoseActionPublishesTheNextPhaseRunsToItsEnd)
{
    // The controller publishes the next phase from inside the click, so the buttons get new
    // actions while one of them still runs.
    std::vector<std::string> calls;
    QVCleanLanding *published = nullptr;
    const std::string started = "startScan, then scanning" + std::string(40, '.'); // held by the action itself
    CleanLandingActions actions;
    actions.startScan = [&calls, &published, started] {
        CleanLandingState scanning;
        scanning.phase = CleanLandingState::Phase::scanning;
        published->setState(scanning);
        calls.push_back(started);
    };
    actions.cancelScan = [&calls] { calls.push_back("cancelScan"); };
    QVCleanLanding landing(actions, testBytes);
    published = &landing;
    landing.resize(988, 760);
    landing.show();
    landing.findChild<QAbstractButton *>("qv-clean-scan")->click();
    landing.findChild<QAbstractButton *>("qv-clean-cancel")->click();
    EXPECT_EQ(calls, (std::vector<std::string> {started, "cancelScan"}));
}

struct OptimizeCalls {
    std::vector<std::string> calls;
    OptimizeLandingActions actions()
    {
        return {[this] { calls.push_back("start"); }, [this] { calls.push_back("stop"); },
            [this] { calls.push_back("showDetails"); }, [this] { calls.push_back("resetToIdle"); }};
    }
};

TEST(QVOptimizeLanding, EachPhaseShowsItsTextsAndButtons)
{
    using Phase = OptimizeLandingState::Phase;
    struct Case {
        Phase phase;
        bool hasResult;
        const char *title;
        const char *footer;
        const char *detail;
        const char *primary;
        const char *secondary;
        bool secondaryEnabled;
        std::vector<std::string> primaryClick;
        std::vector<std::string> secondaryClick;
    };
    const Case cases[] = {
        {Phase::idle, false, "Speed up your computer", "Some tasks ask for your administrator password.",
            "Refresh stuck services and run routine maintenance.", "Optimize", nullptr, true, {"start"}, {}},
        {Phase::running, false, "Running", "You can keep working while maintenance runs.", "Now: task", nullptr,
            "Stop", true, {}, {"stop"}},
        {Phase::stopping, false, "Running", "You can keep working while maintenance runs.", "Now: task", nullptr,
            "Stopping…", false, {}, {}},
        {Phase::summary, true, "Running", "Some tasks ask for your administrator password.", "All done", "View details",
            "Done", true, {"showDetails"}, {"resetToIdle"}},
        {Phase::summary, false, "Running", "Some tasks ask for your administrator password.", "All done", "View details",
            "Done", true, {}, {"resetToIdle"}},
    };
    for (const Case &c : cases) {
        OptimizeCalls calls;
        QVOptimizeLanding landing(calls.actions());
        landing.resize(988, 760);
        landing.show();
        landing.setState({c.phase, "Running", "All done", "Now: task", c.hasResult});
        EXPECT_EQ(landing.landing()->titleLabel()->text(), c.title);
        EXPECT_EQ(landing.landing()->footerLabel()->text(), c.footer);
        // After a run the summary stands in the detail's place, on as many lines as it takes.
        const auto *summary = landing.findChild<QLabel *>("qv-optimize-summary");
        ASSERT_TRUE(summary);
        EXPECT_EQ(c.phase == Phase::summary ? summary->text() : landing.detail()->text(), c.detail);
        EXPECT_EQ(summary->isVisible(), c.phase == Phase::summary);

        auto *primary = landing.findChild<QVPrimaryButton *>();
        auto *secondary = landing.findChild<QVSecondaryButton *>();
        ASSERT_EQ(primary->isVisible(), c.primary != nullptr) << c.title;
        ASSERT_EQ(secondary->isVisible(), c.secondary != nullptr) << c.title;
        if (c.primary) {
            EXPECT_EQ(primary->text(), c.primary);
            EXPECT_EQ(
                primary->objectName(), c.phase == Phase::idle ? "qv-optimize-start" : "qv-optimize-summary-details");
            QTest::mouseClick(primary, Qt::LeftButton, {}, primary->rect().center());
        }
        EXPECT_EQ(calls.calls, c.primaryClick);
        calls.calls.clear();
        if (c.secondary) {
            EXPECT_EQ(secondary->text(), c.secondary);
            EXPECT_EQ(secondary->isEnabled(), c.secondaryEnabled);
            EXPECT_EQ(secondary->objectName(), c.phase == Phase::summary ? "qv-optimize-rest" : "qv-optimize-stop");
            QTest::mouseClick(secondary, Qt::LeftButton, {}, secondary->rect().center());
        }
        EXPECT_EQ(calls.calls, c.secondaryClick);
    }
}

TEST(QVOptimizeLanding, LongDetailsAreCutInTheMiddleWhileRunningAndWrappedWholeAfter)
{
    OptimizeCalls calls;
    QVOptimizeLanding landing(calls.actions());
    landing.resize(988, 760);
    landing.show();
    const QString longText = "start " + QString(400, 'y') + " finish";
    landing.setState({OptimizeLandingState::Phase::running, "Running", longText, longText, false});
    EXPECT_LE(landing.detail()->width(), 460);
    EXPECT_TRUE(landing.detail()->shownText().endsWith("finish"));
    const QString sentence = "start " + QStringLiteral("yy ").repeated(60) + "finish";
    landing.setState({OptimizeLandingState::Phase::summary, "Done", sentence, longText, true});
    const auto *summary = landing.findChild<QLabel *>("qv-optimize-summary");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), sentence);
    EXPECT_LE(summary->width(), 560);
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
    EXPECT_EQ(summary->font().pixelSize(), 13);
}

} // namespace
} // namespace quarnvel
