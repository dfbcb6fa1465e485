/*
 * Checks where the landing page puts its parts at several canvas sizes, and how reduced motion and
 * the working state together decide whether the sky and planet animate. Pages are shown before
 * they are measured, and their clock stands still so that time does not affect the result.
 */
#include "ui/QVLanding.h"

#include "ui/QVPrimaryButton.h"
#include "ui/QVSkyActivity.h"
#include "ui/QVStyle.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

double clockStoppedAt500()
{
    return 500;
}

// Positions inside nested widgets are relative to their parent, so they are mapped to the page
// before being compared.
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
    // Planet and column keep their distance from the middle of the canvas: at 760 the middle is
    // 380, giving 380 - 92 = 288 and 380 + 105 = 485. A canvas 100 lower moves both up by 50.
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
        // The footer follows the bottom edge instead, 38 above it: 722 at height 760 and 622 at
        // 660.
        EXPECT_NEAR(landing.footerLabel()->geometry().center().y(), c.height - 38, 1) << c.height;
        EXPECT_EQ(landing.sky()->geometry(), landing.rect());
        EXPECT_EQ(landing.titleLabel()->font().pixelSize(), 28);
        EXPECT_EQ(landing.titleLabel()->font().weight(), QFont::Medium);
    }

    QVLanding narrow(QVPlanet::Style::optimize, nullptr, clockStoppedAt500);
    narrow.resize(30, 760);
    narrow.show();
    // The column is 48 narrower than the canvas, which would be -18 here; the width stops at 0.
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
    // The working state was kept while motion was reduced, so lifting the reduction starts both
    // animations without another call.
    landing.setReduceMotion(false);
    EXPECT_TRUE(landing.sky()->timeline().isRunning());
    EXPECT_TRUE(landing.planet()->timeline().isRunning());
}

} // namespace
} // namespace quarnvel
