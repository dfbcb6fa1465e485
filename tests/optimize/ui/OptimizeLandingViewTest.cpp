#include "optimize/ui/OptimizeLandingView.h"

#include "ui/QVElidedLabel.h"
#include "ui/QVLanding.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnvel {
namespace {

struct OptimizeCalls {
    std::vector<std::string> calls;
    OptimizeLandingActions actions()
    {
        return {[this] { calls.push_back("start"); }, [this] { calls.push_back("stop"); },
            [this] { calls.push_back("showDetails"); }, [this] { calls.push_back("resetToIdle"); }};
    }
};

TEST(OptimizeLandingView, EachPhaseShowsItsTextsAndButtons)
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
        OptimizeLandingView landing(calls.actions());
        landing.resize(988, 760);
        landing.show();
        landing.setState({c.phase, "Running", "All done", "Now: task", c.hasResult});
        EXPECT_EQ(landing.landing()->titleLabel()->text(), c.title);
        EXPECT_EQ(landing.landing()->footerLabel()->text(), c.footer);
        // After a run the summary stands in the detail's place, on as many lines as it takes;
        // before one the detail says what the run moves to the Trash, as no review comes first.
        const auto *summary = landing.findChild<QLabel *>("qv-optimize-summary");
        const auto *lead = landing.findChild<QLabel *>("qv-optimize-idle-detail");
        const auto *notice = landing.findChild<QLabel *>("qv-optimize-notice");
        ASSERT_TRUE(summary && lead && notice);
        const QString shown = c.phase == Phase::summary ? summary->text()
            : c.phase == Phase::idle                    ? lead->text()
                                                        : landing.detail()->text();
        EXPECT_EQ(shown, c.detail);
        EXPECT_EQ(summary->isVisible(), c.phase == Phase::summary);
        EXPECT_EQ(lead->isVisible(), c.phase == Phase::idle);
        EXPECT_EQ(notice->isVisible(), c.phase == Phase::idle);
        EXPECT_EQ(notice->text(),
            "Removing background services whose app is gone moves their startup files to the Trash. Recover puts "
            "them back.");
        if (c.phase == Phase::idle) {
            EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "the notice is shown whole";
        }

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

TEST(OptimizeLandingView, LongDetailsAreCutInTheMiddleWhileRunningAndWrappedWholeAfter)
{
    OptimizeCalls calls;
    OptimizeLandingView landing(calls.actions());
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
