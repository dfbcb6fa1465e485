#include "analyze/ui/AnalyzeWindowInset.h"
#include "support/qt/ViewQueries.h"
#include "AnalyzePageFixture.h"

#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <limits>

namespace quarnvel::test {
namespace {

TEST(AnalyzeWindowInsetTest, TopInsetOfTwoRectangles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QRectF view, layout;
        bool flipped;
        double inset;
    };
    const Case cases[] = {
        {"content 52 below the top", {0, 0, 800, 600}, {0, 52, 800, 548}, true, 52},
        {"content above the view", {0, 0, 800, 600}, {0, -10, 800, 610}, true, 0},
        {"capped", {0, 0, 800, 600}, {0, 300, 800, 300}, true, 128},
        {"empty view", {0, 0, 0, 600}, {0, 52, 800, 548}, true, 32},
        {"not a number", {0, nan, 800, 600}, {0, 52, 800, 548}, true, 32},
        {"layout of negative size", {0, 0, 800, 600}, {0, 52, 800, -1}, true, 32},
        {"unflipped", {0, 0, 800, 600}, {0, 0, 800, 572}, false, 28},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnalyzeWindowLayout::topInset(c.view, c.layout, c.flipped), c.inset) << c.name;
}

// A view laid over a main window with a menu bar learns the menu bar's height, once per
// turn of the event loop however often it changes meanwhile.
TEST(AnalyzeWindowInsetTest, ReportsEachNewInsetOnce)
{
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.setCentralWidget(new QWidget);
    auto *view = new QWidget(&window);
    std::vector<double> reported;
    auto *observer = new AnalyzeWindowInsetObserver(*view);
    window.resize(600, 400);
    window.show();
    settleViews();
    EXPECT_TRUE(reported.empty()) << "nothing is measured without a report";

    observer->setReport([&](double inset) { reported.push_back(inset); });
    for (int height : {200, 210, 220})
        view->setGeometry(0, 0, 300, height);
    settleViews();
    const double menuBar = window.centralWidget()->geometry().top();
    ASSERT_GT(menuBar, 0);
    EXPECT_EQ(reported, std::vector<double> {menuBar});

    view->setGeometry(0, 0, 300, 230); // the same inset again
    settleViews();
    EXPECT_EQ(reported.size(), 1u);
    view->setGeometry(0, 10, 300, 230);
    settleViews();
    EXPECT_EQ(reported, (std::vector<double> {menuBar, menuBar - 10}));
}

// The page keeps its content below what the window draws above it: nothing in the content
// area, the menu bar's height when laid over it.
TEST(AnalyzeWindowInsetTest, ThePageFollowsTheInset)
{
    QMainWindow window; // outlives the page, which the fixture deletes
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.setCentralWidget(new QWidget);
    window.resize(1120, 760);
    window.show();
    AnalyzePageFixture f;
    f.make();
    AnalyzePage &page = f.open();
    page.setParent(window.centralWidget());
    page.setGeometry(0, 0, 988, 700);
    page.show();
    settleViews();
    EXPECT_EQ(page.layout()->contentsMargins().top(), 22);

    page.setParent(&window);
    page.setGeometry(0, 0, 988, 700);
    page.show();
    settleViews();
    const int menuBar = window.centralWidget()->geometry().top();
    ASSERT_GT(menuBar, 0);
    EXPECT_EQ(page.layout()->contentsMargins().top(), 22 + menuBar);
}

} // namespace
} // namespace quarnvel::test
