/*
 * Pins down the numbers behind the animated backdrop and the conditions under which it moves.
 * Every test but the last calls functions that need no widget, so exact results can be compared.
 * The last one puts a sky and a planet in one window, gives both a clock that never advances, and
 * reads after each switch of work, visibility or reduced motion whether their timelines run. Its
 * steps build on one another, so their order matters.
 */
#include "ui/QVBackground.h"
#include "ui/QVOrbit.h"
#include "ui/QVPlanet.h"
#include "ui/QVSkyActivity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel {
namespace {

TEST(QVSkyActivity, TheStarTableIsTheSameOnEveryLaunch)
{
    const auto &stars = QVSkyActivity::stars();
    ASSERT_EQ(stars.size(), 70u);
    // The references have five decimals, and the tolerance is half of the last one.
    EXPECT_NEAR(stars[0].x, 0.17546, 5e-6);
    EXPECT_NEAR(stars[0].y, 0.53282, 5e-6);
    EXPECT_NEAR(stars[0].size, 2.35333, 5e-6);
    EXPECT_NEAR(stars[0].speed, 1.48319, 5e-6);
    EXPECT_NEAR(stars[0].phase, 1.36171, 5e-6);
    EXPECT_NEAR(stars[1].x, 0.39392, 5e-6);
    EXPECT_NEAR(stars[1].y, 0.77009, 5e-6);
    for (const auto &star : stars) {
        EXPECT_LT(star.y, 0.8);
        EXPECT_GE(star.size, 1.3);
        EXPECT_LT(star.size, 2.8);
    }
}

TEST(QVSkyActivity, GlowBreathesAndStarsFlash)
{
    // The samples are the middle, crest and trough of a sine with angular speed 0.7: 0.07, then
    // 0.07 + 0.05 and 0.07 - 0.05.
    EXPECT_NEAR(QVSkyActivity::glowOpacity(0), 0.07, 1e-12);
    EXPECT_NEAR(QVSkyActivity::glowOpacity(M_PI / 2 / 0.7), 0.12, 1e-12);
    EXPECT_NEAR(QVSkyActivity::glowOpacity(3 * M_PI / 2 / 0.7), 0.02, 1e-12);
    const QVSkyActivity::Star star {0.5, 0.5, 2, 1, 0};
    EXPECT_DOUBLE_EQ(QVSkyActivity::brightness(star, M_PI / 2), 1);
    EXPECT_DOUBLE_EQ(QVSkyActivity::brightness(star, 3 * M_PI / 2), 0);
}

TEST(QVPlanet, MotionIsAFunctionOfTheClock)
{
    struct Case {
        double t;
        bool active;
        double turn, spin, sweep, pulse;
    };
    // 2412 % 24 is 12, half of a full turn, hence 180 degrees; 2412 % 20 is 12 too, and 12 * 18
    // gives a spin of 216. Without activity the time is ignored, and the pulse rests at 1, not 0.
    const Case cases[] = {
        {24 * 100 + 12, true, 180, (2412 % 20) * 18.0, 0, 1 + 0.06 * std::sin(2.4 * 2412)},
        {60 * 7, true, 360 * std::fmod(420.0, 24) / 24, 0, 0, 1 + 0.06 * std::sin(2.4 * 420)},
        {1234.5, false, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(QVPlanet::cleanTurn(c.t, c.active), c.turn, 1e-9) << c.t;
        EXPECT_NEAR(QVPlanet::optimizeSpin(c.t, c.active), c.spin, 1e-9) << c.t;
        EXPECT_NEAR(QVPlanet::optimizeSweep(c.t, c.active), c.sweep, 1e-9) << c.t;
        EXPECT_NEAR(QVPlanet::optimizePulse(c.t, c.active), c.pulse, 1e-12) << c.t;
    }
    // The inner ring turns back one and a half times as fast: -270 degrees at half a turn.
    EXPECT_NEAR(-1.5 * QVPlanet::cleanTurn(24 * 5 + 12, true), -270, 1e-9);
}

TEST(QVOrbit, OpenFrontOfAFlatEllipse)
{
    const QPainterPath path = QVOrbit::path(QRectF(0, 0, 294, 37.6));
    ASSERT_EQ(path.elementCount(), 1 + 4 * 3);
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    EXPECT_NEAR(path.elementAt(0).x, 47.59, 1e-9);
    EXPECT_NEAR(path.elementAt(0).y, 1.32, 1e-9);
    // After the first move each cubic adds three elements, so element 6 ends the second of four
    // curves: the bottom of the ellipse, at half its width.
    EXPECT_NEAR(path.elementAt(6).x, 147, 1e-9);
    EXPECT_NEAR(path.elementAt(6).y, 37.11, 1e-9);
    const QPointF end = path.currentPosition();
    EXPECT_NEAR(end.x(), 247.11, 1e-9);
    EXPECT_NEAR(end.y(), 0.5, 1e-9);
    EXPECT_NE(end, QPointF(path.elementAt(0)));

    const QPainterPath scaled = QVOrbit::path(QRectF(10, 20, 588, 75.2));
    EXPECT_NEAR(scaled.elementAt(0).x, 10 + 2 * 47.59, 1e-9);
    EXPECT_NEAR(scaled.elementAt(0).y, 20 + 2 * 1.32, 1e-9);
}

TEST(QVBackground, ScaleCoversTheWindow)
{
    struct Case {
        QSizeF size;
        qreal scale;
    };
    // The larger of width / 1120 and height / 760 wins, so neither side is left uncovered: 560 by
    // 760 gives max(0.5, 1) = 1.
    const Case cases[]
        = {{{1120, 760}, 1}, {{2240, 760}, 2}, {{1120, 1520}, 2}, {{560, 760}, 1}, {{100, 100}, 100.0 / 760}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(QVBackground::fitScale(c.size), c.scale) << c.size.width() << "x" << c.size.height();
}

// The clock stands still in tests: motion is checked through the timer, never by waiting.
double clockStoppedAt1000()
{
    return 1000;
}

TEST(QVSkyActivity, TimerRunsOnlyWhileWorkingVisibleAndMotionIsAllowed)
{
    QWidget window;
    auto *sky = new QVSkyActivity(&window, clockStoppedAt1000);
    auto *planet = new QVPlanet(QVPlanet::Style::clean, &window, clockStoppedAt1000);
    window.resize(400, 300);
    window.show();
    EXPECT_FALSE(sky->timeline().isRunning());
    EXPECT_FALSE(planet->timeline().isRunning());
    EXPECT_EQ(sky->layerOpacity(), 0);

    sky->setWorking(true);
    planet->setWorking(true);
    EXPECT_TRUE(sky->timeline().isRunning());
    EXPECT_TRUE(planet->timeline().isRunning());
    EXPECT_EQ(sky->targetOpacity(), 1);

    // Hiding must not forget that work is on: showing the window again restarts both timelines
    // with no new setWorking call.
    window.hide();
    EXPECT_FALSE(sky->timeline().isRunning());
    EXPECT_FALSE(planet->timeline().isRunning());
    window.show();
    EXPECT_TRUE(sky->timeline().isRunning());
    EXPECT_TRUE(planet->timeline().isRunning());

    sky->setReduceMotion(true);
    planet->setReduceMotion(true);
    EXPECT_FALSE(sky->timeline().isRunning());
    EXPECT_FALSE(planet->timeline().isRunning());
    EXPECT_EQ(sky->layerOpacity(), 0);
    EXPECT_FALSE(planet->isActive());

    // Motion is allowed again first, so that the stopped timeline below is due to
    // setWorking(false) alone.
    sky->setReduceMotion(false);
    sky->setWorking(false);
    EXPECT_FALSE(sky->timeline().isRunning());
    EXPECT_EQ(sky->targetOpacity(), 0);
}

} // namespace
} // namespace quarnvel
