/*
 * Checks the look and the mouse behaviour of the buttons, the check box, the card and the switch.
 * Looks are tested in two ways: as values, by comparing a computed look with a table of states,
 * and as pixels, by grabbing or rendering a widget into an image. Behaviour is driven by simulated
 * presses and clicks, with signal spies counting what the control reports. Several tests reuse one
 * widget through a series of states, so a later check also proves that nothing of the earlier
 * state lingers.
 */
#include "ui/QVBackButton.h"
#include "ui/QVCard.h"
#include "ui/QVCheckbox.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVSwitch.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(QVPrimaryButton, LookByEnabledPressedAndReducedMotion)
{
    struct Case {
        bool enabled, pressed, reduceMotion;
        QVPrimaryButton::Look look;
    };
    // Each look is an opacity and a scale. Disabled wins over everything at 0.35 and full size;
    // otherwise a press dims to 0.85 and also shrinks to 0.97, but only while motion is allowed.
    const Case cases[] = {
        {true, false, false, {1, 1}},
        {true, true, false, {0.85, 0.97}},
        {true, true, true, {0.85, 1}},
        {false, false, false, {0.35, 1}},
        {false, true, false, {0.35, 1}},
        {false, true, true, {0.35, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVPrimaryButton::look(c.enabled, c.pressed, c.reduceMotion), c.look)
            << c.enabled << c.pressed << c.reduceMotion;
}

TEST(QVPrimaryButton, PressingAnimatesUnlessMotionIsReduced)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *moving = new QVPrimaryButton("Scan your Mac");
    moving->setObjectName("qv-test-moving");
    auto *still = new QVPrimaryButton("Scan your Mac");
    still->setObjectName("qv-test-still");
    still->setReduceMotion(true);
    layout->addWidget(moving);
    layout->addWidget(still);
    window.show();

    // findChild searches descendants only, so this also shows that adding the button to the layout
    // made it a child of the window, which then owns it.
    auto *found = window.findChild<QVPrimaryButton *>("qv-test-still");
    ASSERT_EQ(found, still);
    // The button is held down for the next two checks: with reduced motion the pressed look must
    // be there at once, with no animation leading to it.
    QTest::mousePress(still, Qt::LeftButton, {}, still->rect().center());
    EXPECT_FALSE(still->isAnimating());
    EXPECT_EQ(still->currentLook(), (QVPrimaryButton::Look {0.85, 1}));
    QTest::mouseRelease(still, Qt::LeftButton, {}, still->rect().center());
    EXPECT_EQ(still->currentLook(), (QVPrimaryButton::Look {1, 1}));

    QTest::mousePress(moving, Qt::LeftButton, {}, moving->rect().center());
    EXPECT_TRUE(moving->isAnimating());
    QTest::mouseRelease(moving, Qt::LeftButton, {}, moving->rect().center());

    // Disabled: dimmed and never scaled, whatever the press state.
    moving->setEnabled(false);
    // A press has just started an animation on this button, so the disabled look has to take over
    // at once instead of waiting for it to finish.
    EXPECT_EQ(moving->currentLook(), (QVPrimaryButton::Look {0.35, 1}));
}

TEST(QVButtons, SizesAndHitAreaFollowTheCapsule)
{
    QVPrimaryButton primary("Optimize");
    QVSecondaryButton secondary("Stop");
    // The expected widths are measured in the system font at 14, so they hold only while the
    // buttons size themselves with that same font.
    const QFontMetrics metrics(QVStyle::systemFont(14));
    EXPECT_EQ(primary.sizeHint(), QSize(metrics.horizontalAdvance("Optimize") + 48, 46));
    EXPECT_EQ(secondary.sizeHint(), QSize(metrics.horizontalAdvance("Stop") + 44, 44));

    primary.resize(primary.sizeHint());
    QSignalSpy clicks(&primary, &QAbstractButton::clicked);
    // With a height of 46 the end has a radius of 23 around (23, 23), and (1, 1) is about 31 away
    // from there.
    QTest::mouseClick(&primary, Qt::LeftButton, {}, QPoint(1, 1)); // outside the capsule's round end
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&primary, Qt::LeftButton, {}, primary.rect().center());
    EXPECT_EQ(clicks.count(), 1);
}

TEST(QVSecondaryButton, DisabledLooksTheSameButDoesNotAct)
{
    QVSecondaryButton button("Done");
    button.resize(button.sizeHint());
    button.show();
    const QImage enabled = button.grab().toImage();
    button.setEnabled(false);
    // The images are compared pixel by pixel, so any dimming of the disabled button fails here.
    EXPECT_EQ(button.grab().toImage(), enabled);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_DOUBLE_EQ(QVSecondaryButton::outlineOpacity(false), 0.85);
    EXPECT_DOUBLE_EQ(QVSecondaryButton::outlineOpacity(true), 0.5);
}

TEST(QVCheckbox, StatesByTheTable)
{
    struct Case {
        bool selected, mixed, locked;
        bool filled;
        double outline;
        const char *mark;
        int markSize;
    };
    // A lock hides any other mark, and the minus needs both selected and mixed: mixed alone looks
    // like an empty box. The fill follows selected, and the outline is drawn only when the box is
    // neither selected nor locked.
    const Case cases[] = {
        {false, false, false, false, 0.4, "", 0},
        {false, true, false, false, 0.4, "", 0},
        {false, false, true, false, 0, "lock", 11},
        {true, false, false, true, 0, "check", 13},
        {true, true, false, true, 0, "minus", 13},
        {true, false, true, true, 0, "lock", 11},
        {true, true, true, true, 0, "lock", 11},
    };
    QWidget row;
    auto *box = new QVCheckbox(&row);
    box->setObjectName("qv-test-checkbox");
    for (const Case &c : cases) {
        auto *found = row.findChild<QVCheckbox *>("qv-test-checkbox");
        ASSERT_EQ(found, box);
        found->setState(c.selected, c.mixed, c.locked);
        const QVCheckbox::Look look = found->currentLook();
        EXPECT_EQ(look.filled, c.filled) << c.selected << c.mixed << c.locked;
        EXPECT_DOUBLE_EQ(look.outlineOpacity, c.outline) << c.selected << c.mixed << c.locked;
        EXPECT_EQ(look.mark, QString(c.mark)) << c.selected << c.mixed << c.locked;
        EXPECT_EQ(look.markSize, c.markSize);
        // The colour is checked only where a mark exists; the first two rows have none and take
        // neither branch.
        if (c.locked) {
            EXPECT_EQ(look.markColour, QVStyle::navText());
        } else if (c.selected) {
            EXPECT_EQ(look.markColour, QColor(Qt::black));
        }
    }
    EXPECT_EQ(box->size(), QSize(18, 18));
    // Clicks pass through the box to the widget beneath it, so the row has to handle them.
    EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(QVCheckbox, DrawsTheTickOrTheLockOnWhite)
{
    QVCheckbox box;
    box.setState(true, false, false);
    const QImage tick = box.grab().toImage();
    box.setState(true, false, true);
    const QImage lock = box.grab().toImage();
    // The fill is white in both; the mark in the middle differs.
    EXPECT_EQ(tick.pixelColor(2, 9).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(lock.pixelColor(2, 9).rgb(), QColor(Qt::white).rgb());
    EXPECT_NE(tick, lock);
}

TEST(QVBackButton, CircleTakesTheClick)
{
    QVBackButton back;
    EXPECT_EQ(back.size(), QSize(32, 32));
    QSignalSpy clicks(&back, &QAbstractButton::clicked);
    // The circle has a radius of 16 around (16, 16); (1, 1) lies about 21 away, inside the
    // widget's square but outside the circle.
    QTest::mouseClick(&back, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&back, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(QVCard, FillBehindAndSquareCornersAtRadiusZero)
{
    for (qreal radius : {0.0, 16.0}) {
        QVCard card(radius);
        card.resize(100, 60);
        QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // corners that the last check expects to be clear.
        card.render(&image, {}, {}, QWidget::DrawChildren);
        const QColor centre = image.pixelColor(50, 30);
        EXPECT_NEAR(centre.red(), 16, 1);
        EXPECT_NEAR(centre.alphaF(), 0.92, 0.01);
        // A square card paints its very corner; a round one leaves it clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha() > 0, radius == 0) << radius;
    }
}

// A repaint of a few strips (the rows of a list that changed) leaves the same pixels as
// painting the whole card at once: the rounded ends, the sides and the outline, each once.
TEST(QVCard, PaintedInStripsAsWhole)
{
    for (qreal scale : {1.0, 2.0}) {
        QVCard card(16);
        card.resize(120, 90);
        // Renders the given parts of the card into one clear image. The image has device pixels,
        // 240 by 180 at scale 2, while the strips stay in the card's own coordinates. Each strip
        // is drawn at its own top left corner, since render would otherwise move it to the image's
        // origin.
        const auto painted = [&](const QList<QRect> &strips) {
            QImage image(card.size() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            for (const QRect &strip : strips)
                card.render(&image, strip.topLeft(), QRegion(strip), QWidget::DrawChildren);
            return image;
        };
        const QImage whole = painted({card.rect()});
        // The strips cover all 90 rows without gap or overlap (10 + 13 + 50 + 9 + 8). The cuts at
        // 10 and 82 go through the rounded ends, 16 high; those at 23 and 73 meet the straight
        // sides. Fill and outline are translucent, so a part painted twice would come out denser.
        const QImage strips = painted({QRect(0, 0, 120, 10), QRect(0, 10, 120, 13), QRect(0, 23, 120, 50),
            QRect(0, 73, 120, 9), QRect(0, 82, 120, 8)});
        EXPECT_EQ(strips, whole) << scale;
        // The shape as one rounded fill under one rounded outline.
        QImage drawn(whole.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(scale);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(card.rect()), 16, 16);
        QColor fill = QVStyle::navFill();
        fill.setAlphaF(0.92f);
        painter.fillPath(shape, fill);
        QColor outline = Qt::white;
        outline.setAlphaF(0.06f);
        painter.setPen(QPen(outline, 1));
        // A pen of width 1 straddles its path, so the path is moved in by half a pixel to keep the
        // outline inside the card, and the radius shrinks with it from 16 to 15.5.
        painter.drawRoundedRect(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
        painter.end();
        int furthest = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = whole.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                furthest = std::max({furthest, std::abs(qRed(a) - qRed(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        // Up to 2 of 255 levels are allowed for rounding, as the card need not paint its shape in
        // the same steps as this drawing.
        EXPECT_LE(furthest, 2) << scale;
        EXPECT_GT(whole.pixelColor(0, static_cast<int>(45 * scale)).alpha(), 0) << "the side is filled";
        EXPECT_EQ(whole.pixelColor(0, 0).alpha(), 0) << "the corner is round";
    }
}

TEST(QVSwitch, ClickTogglesUnlessDisabledAndTheKnobFollows)
{
    QVSwitch control(QStringLiteral("Launch at login"));
    EXPECT_EQ(control.accessibleName(), "Launch at login");
    QSignalSpy toggled(&control, &QVSwitch::toggled);
    control.show();
    const QImage off = control.grab().toImage();
    // Without a position the click lands in the middle of the control.
    QTest::mouseClick(&control, Qt::LeftButton);
    EXPECT_TRUE(control.isChecked());
    EXPECT_NE(control.grab().toImage(), off);
    control.setEnabled(false);
    QTest::mouseClick(&control, Qt::LeftButton);
    EXPECT_TRUE(control.isChecked());
    // One signal for two clicks: the one on the disabled switch neither changed its state nor
    // reported anything.
    EXPECT_EQ(toggled.count(), 1);
}

} // namespace
} // namespace quarnvel
