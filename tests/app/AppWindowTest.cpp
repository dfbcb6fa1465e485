/*
 * Drives the main window through its navigation object and checks what then stands in front: a
 * page or the AI pane, the sheet of the current scope, the quitting banner. The fixture's tests
 * change AppNavigation and read the window back, so both must share that one object. Hooks on the
 * navigation count how often Escape gets as far as the page. The later tests need no window and
 * check sheet texts, version texts, the about view and the landing routes on their own.
 */
#include "app/AppWindow.h"

#include "app/AboutView.h"
#include "app/AppVersion.h"
#include "app/LandingRoute.h"
#include "app/ScopeSheet.h"
#include "optimize/engine/OptimizeUIHarness.h"
#include "ui/AppNavigation.h"
#include "ui/QVShell.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

class RootTest : public ::testing::Test {
protected:
    RootTest()
        : root(navigation)
    {
        // The hook reads the field when it is called, so a test can flip pendingPlan between two
        // key presses.
        navigation.hooks().hasPendingPlan = [this] { return pendingPlan; };
        navigation.hooks().exitCommand = [this] { ++exits; };
        // The geometry checks depend on this size: the page's 988 by 760 and the banner's centre
        // at 560, 380 follow from it.
        root.resize(1120, 760);
        root.show();
    }

    // Must stay above root, which is built from it and so has to be destroyed first.
    AppNavigation navigation;
    AppWindow root;
    bool pendingPlan = false;
    int exits = 0;
};

TEST_F(RootTest, ShowsThePageOrTheAiPane)
{
    EXPECT_EQ(root.currentPageView()->objectName(), "qv-page-clean");
    // The cast holds only while the page has no view of its own and a plain QLabel stands in for
    // it.
    EXPECT_EQ(static_cast<QLabel *>(root.currentPageView())->text(), "Clean");
    navigation.setPage(AppPage::oldFiles);
    EXPECT_EQ(root.currentPageView()->objectName(), "qv-page-oldFiles");
    EXPECT_EQ(static_cast<QLabel *>(root.currentPageView())->text(), "Old Files");

    navigation.setAiVisible(true);
    EXPECT_EQ(root.currentPageView()->objectName(), "qv-page-ai");
    // The AI pane covers the page without changing the selected one, so hiding it leads back to
    // Old Files.
    EXPECT_EQ(navigation.page(), AppPage::oldFiles);

    auto *pane = new QWidget;
    root.setAiPane(pane);
    EXPECT_EQ(root.currentPageView(), pane);
    navigation.setAiVisible(false);
    auto *files = new QWidget;
    // The page being shown is given a new view, which has to take the label's place at once,
    // without another page change.
    root.setPageView(AppPage::oldFiles, files);
    EXPECT_EQ(root.currentPageView(), files);
    // The geometry is relative to the parent, so it starts at 0, 0 although 1120 - 988 = 132
    // pixels of the window's width lie outside the page.
    EXPECT_EQ(files->geometry(), QRect(0, 0, 988, 760));
}

TEST_F(RootTest, EachTopicOpensItsSheetAndClosingClearsTheScope)
{
    struct Case {
        ScopeTopic topic;
        const char *identifier;
    };
    const Case cases[] = {{ScopeTopic::overview, "qv-tools-information"}, {ScopeTopic::ai, "qv-tools-information"},
        {ScopeTopic::about, "qv-about"}};
    for (const Case &c : cases) {
        navigation.setScope(c.topic);
        ASSERT_TRUE(root.openSheet());
        EXPECT_EQ(root.openSheet()->objectName(), c.identifier);
        EXPECT_TRUE(root.openSheet()->isVisible());
        EXPECT_EQ(root.openSheet()->windowModality(), Qt::WindowModal);
        // The sheet is closed from its own side, which tests the way back: closing has to clear
        // the scope in the navigation as well as the window's sheet.
        QTest::keyClick(root.openSheet(), Qt::Key_Escape);
        EXPECT_EQ(navigation.scope(), std::nullopt) << c.identifier;
        EXPECT_EQ(root.openSheet(), nullptr);
    }

    // A sheet of a feature not built yet shows its title, and another topic replaces it.
    navigation.setScope(ScopeTopic::diagnostics);
    QDialog *diagnostics = root.openSheet();
    ASSERT_TRUE(diagnostics);
    const QLabel *heading = diagnostics->findChild<QLabel *>("qv-sheet-heading");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), "Diagnostics");
    navigation.setScope(ScopeTopic::overview);
    ASSERT_TRUE(root.openSheet());
    EXPECT_NE(root.openSheet(), diagnostics);
    // Looked up without a name, so this relies on the first push button found in the sheet being
    // one that closes it.
    auto *close = root.openSheet()->findChild<QPushButton *>();
    ASSERT_TRUE(close);
    close->click();
    EXPECT_EQ(navigation.scope(), std::nullopt);

    // The desktop tools' sheets come only from the application: without them nothing opens.
    for (ScopeTopic topic : {ScopeTopic::hardware, ScopeTopic::wifi}) {
        navigation.setScope(topic);
        // A topic that opens nothing must not stay set either, or the navigation would claim a
        // sheet that isn't there.
        EXPECT_EQ(root.openSheet(), nullptr);
        EXPECT_EQ(navigation.scope(), std::nullopt);
    }

    // The factory is registered before the scope is set, and the window then shows the dialog it
    // returns.
    root.setSheet(ScopeTopic::recover, [](QWidget *parent) {
        auto *sheet = new QDialog(parent);
        sheet->setObjectName("qv-test-recover");
        return sheet;
    });
    navigation.setScope(ScopeTopic::recover);
    ASSERT_TRUE(root.openSheet());
    EXPECT_EQ(root.openSheet()->objectName(), "qv-test-recover");
}

TEST_F(RootTest, QuittingShowsTheBannerAndFreezesThePage)
{
    EXPECT_FALSE(root.quittingBanner()->isVisible());
    navigation.setQuitting(true);
    EXPECT_TRUE(root.quittingBanner()->isVisible());
    // Disabling the shell disables the widgets inside it too, which is what freezes the page.
    EXPECT_FALSE(root.shell()->isEnabled());
    // The middle of 1120 by 760 is 560, 380. One pixel is allowed because QRect::center rounds
    // down: a banner 200 wide at x 460 has its centre at 559.
    EXPECT_NEAR(root.quittingBanner()->geometry().center().x(), 560, 1);
    EXPECT_NEAR(root.quittingBanner()->geometry().center().y(), 380, 1);
    const QLabel *banner = root.quittingBanner()->findChild<QLabel *>();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->text(), "Stopping current tasks before quitting…");
    navigation.setQuitting(false);
    EXPECT_TRUE(root.shell()->isEnabled());
}

TEST_F(RootTest, EscapeReachesThePageOnlyWithoutSheetOrPendingPlan)
{
    QTest::keyClick(&root, Qt::Key_Escape);
    EXPECT_EQ(exits, 1);
    pendingPlan = true;
    // The hook now reports a pending plan, so the exit command is not called and the count stays
    // at 1.
    QTest::keyClick(&root, Qt::Key_Escape);
    EXPECT_EQ(exits, 1);
    pendingPlan = false;
    root.setSheet(ScopeTopic::settings, [](QWidget *parent) { return new QDialog(parent); });
    navigation.setScope(ScopeTopic::settings);
    // The key goes to the window, not to the sheet. With pendingPlan false again, the open sheet
    // alone has to hold it back.
    QTest::keyClick(&root, Qt::Key_Escape);
    EXPECT_EQ(exits, 1);
}

TEST(ScopeSheet, HeadingAndMessageByTopic)
{
    struct Case {
        ScopeTopic topic;
        const char *heading;
    };
    const Case cases[] = {{ScopeTopic::overview, "What Quarnvel does"}, {ScopeTopic::clean, "About this tool"},
        {ScopeTopic::optimize, "About this tool"}, {ScopeTopic::ai, "About this tool"}};
    for (const Case &c : cases) {
        ScopeSheet sheet(c.topic);
        const QLabel *heading = sheet.findChild<QLabel *>("qv-sheet-heading");
        ASSERT_TRUE(heading) << c.heading;
        EXPECT_EQ(heading->text(), c.heading);
        // The texts are collected because the checks only ask that the message and the promise
        // appear somewhere in the sheet.
        QStringList texts;
        for (QLabel *label : sheet.findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(message(c.topic)));
        EXPECT_TRUE(texts.contains("Nothing is removed until you review it and confirm."));
        EXPECT_EQ(sheet.width(), 460);
    }
}

TEST(AppVersion, ShortAndFullTexts)
{
    using Info = AppVersion::InfoDictionary;
    struct Case {
        Info info;
        const char *shortText;
        const char *fullText;
    };
    // An entry counts only if it is a string. The number 212 gives Unknown for the build while 2.0
    // beside it is still used, and a boolean gives Unknown for the version.
    const Case cases[] = {
        {Info {{"CFBundleShortVersionString", PlistValue("1.4")}, {"CFBundleVersion", PlistValue("212")}}, "1.4",
            "1.4 (212)"},
        {Info {}, "Unknown", "Unknown (Unknown)"},
        {Info {{"CFBundleShortVersionString", PlistValue("2.0")}, {"CFBundleVersion", PlistValue(212)}}, "2.0",
            "2.0 (Unknown)"},
        {Info {{"CFBundleShortVersionString", PlistValue(true)}}, "Unknown", "Unknown (Unknown)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AppVersion::shortVersion(c.info), c.shortText);
        EXPECT_EQ(AppVersion::fullVersion(c.info), c.fullText);
    }
    // Without an argument the version comes from the application's own dictionary, which has to
    // hold a real one.
    EXPECT_FALSE(AppVersion::shortVersion().isEmpty());
    EXPECT_NE(AppVersion::shortVersion(), "Unknown");
    // The dictionary compiled into an ordinary build names the application and never the QA switch.
    const auto identifier = AppVersion::mainInfo().find("CFBundleIdentifier");
    ASSERT_NE(identifier, AppVersion::mainInfo().end());
    EXPECT_EQ(*identifier->second.get<std::string>(), "com.quarnvel.app");
    EXPECT_FALSE(OptimizeUIHarness::enabled(AppVersion::mainInfo()));
}

TEST(AboutView, ShowsTheVersionAndEscapeActsLikeDone)
{
    int closes = 0;
    AboutView about([&] { ++closes; });
    about.show();
    EXPECT_EQ(about.width(), 540);
    const QLabel *version = about.findChild<QLabel *>("qv-about-version");
    const QLabel *heading = about.findChild<QLabel *>("qv-sheet-heading");
    ASSERT_TRUE(version && heading);
    EXPECT_EQ(version->text(), AppVersion::fullVersion());
    EXPECT_EQ(heading->text(), "Quarnvel");
    EXPECT_EQ(heading->font().pixelSize(), 20);
    // The view has to outlast Escape: the click that follows still reaches the callback, so the
    // count goes to 1 and then to 2.
    QTest::keyClick(&about, Qt::Key_Escape);
    about.doneButton()->click();
    EXPECT_EQ(closes, 2);
}

TEST(LandingRoute, ResultsOnlyInTheirPhase)
{
    auto *cleanResults = new QWidget;
    CleanRoute clean(new CleanLandingView({}, [](std::int64_t) { return QString(); }), cleanResults);
    // These six phases keep the landing in front, even though a results widget is already there.
    // Review, set below, brings that widget up.
    for (auto phase :
        {CleanLandingState::Phase::idle, CleanLandingState::Phase::scanning, CleanLandingState::Phase::summary,
            CleanLandingState::Phase::removing, CleanLandingState::Phase::finished, CleanLandingState::Phase::failed}) {
        CleanLandingState state;
        state.phase = phase;
        clean.setState(state);
        EXPECT_EQ(clean.currentWidget(), clean.landing());
    }
    CleanLandingState review;
    review.phase = CleanLandingState::Phase::review;
    clean.setState(review);
    EXPECT_EQ(clean.currentWidget(), cleanResults);

    auto *details = new QWidget;
    OptimizeRoute optimize(new OptimizeLandingView({}), details);
    EXPECT_EQ(optimize.currentWidget(), optimize.landing());
    // The route has to switch both ways: details replaces the landing, and summary brings it back.
    optimize.setState(OptimizeLandingState {.phase = OptimizeLandingState::Phase::details});
    EXPECT_EQ(optimize.currentWidget(), details);
    optimize.setState(OptimizeLandingState {.phase = OptimizeLandingState::Phase::summary});
    EXPECT_EQ(optimize.currentWidget(), optimize.landing());
}

} // namespace
} // namespace quarnvel
