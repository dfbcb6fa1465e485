/*
 * Checks the small parts the status cards are built from: the geometry of core bars, sparkline and
 * card grid as plain calculations, and cards, badges, big values and pills as real widgets. The
 * calculations take values and a size and return rectangles, a path or column widths, so they are
 * compared without showing anything. The widget checks resize or show the widget first, because
 * what it draws depends on the size it was given.
 */
#include "status/ui/StatusBigValue.h"
#include "status/ui/StatusCard.h"
#include "status/ui/StatusCardGrid.h"
#include "status/ui/StatusCoreBars.h"
#include "status/ui/StatusPillButton.h"
#include "status/ui/StatusSparkline.h"
#include "status/ui/StatusStyle.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVFonts.h"
#include "ui/QVStyle.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel {
namespace {

TEST(StatusBuildingBlocks, CoreBars)
{
    // The values lie on either side of the busy mark, at both ends of the range and outside it:
    // 79.99 is not yet amber, 80 is, and a NaN is drawn like an idle core, 2 pixels high.
    const auto bars = StatusCoreBars::bars({0, 79.99, 80, 100, std::nan("")}, QSizeF(100, 30));
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_DOUBLE_EQ(bars[0].rect.height(), 2) << "an idle core is still drawn";
    EXPECT_DOUBLE_EQ(bars[0].rect.bottom(), 30);
    EXPECT_NE(bars[1].colour, StatusStyle::amber());
    EXPECT_EQ(bars[2].colour, StatusStyle::amber()) << "exactly 80 is busy";
    EXPECT_DOUBLE_EQ(bars[3].rect.height(), 30);
    EXPECT_DOUBLE_EQ(bars[3].rect.top(), 0);
    EXPECT_DOUBLE_EQ(bars[4].rect.height(), 2);
    // Five bars and four 3-pixel gaps share the width.
    EXPECT_DOUBLE_EQ(bars[0].rect.width(), (100 - 12) / 5.0);
    // Each bar is 17.6 wide, so the fifth starts at 4 * (17.6 + 3) = 82.4 and ends exactly at the
    // right edge.
    EXPECT_DOUBLE_EQ(bars[4].rect.right(), 100);
    EXPECT_TRUE(StatusCoreBars::bars({}, QSizeF(100, 30)).empty());
}

TEST(StatusBuildingBlocks, Sparkline)
{
    const QSizeF size(90, 30);
    EXPECT_TRUE(StatusSparkline::path({}, 100, size).isEmpty());
    EXPECT_TRUE(StatusSparkline::path({50}, 100, size).isEmpty()) << "one value draws nothing";
    EXPECT_TRUE(StatusSparkline::path({50, 60}, 0, size).isEmpty()) << "no maximum draws nothing";
    EXPECT_TRUE(StatusSparkline::path({50, 60}, std::nan(""), size).isEmpty());

    // Four points leave three steps of 30 across the width of 90. Heights run downwards from the
    // bottom edge: 50 of 100 gives 30 - 15 = 15, 250 is limited to the top at 0, and -100 lands at
    // 30 + 30 = 60, below the drawing area.
    const QPainterPath line = StatusSparkline::path({0, 50, 250, -100}, 100, size);
    ASSERT_EQ(line.elementCount(), 4);
    EXPECT_EQ(QPointF(line.elementAt(0)), QPointF(0, 30));
    EXPECT_EQ(QPointF(line.elementAt(1)), QPointF(30, 15));
    EXPECT_EQ(QPointF(line.elementAt(2)), QPointF(60, 0)) << "above the maximum stays on the top edge";
    EXPECT_EQ(QPointF(line.elementAt(3)), QPointF(90, 60)) << "below zero is not limited";
}

TEST(StatusBuildingBlocks, CardHeightBadgesAndBigValue)
{
    QWidget host;
    host.resize(900, 400);
    auto *card = new StatusCard("cpu", "CPU", new QLabel, new QLabel, StatusCard::middleHeight, &host);
    card->bigValue().set("43", "%");
    card->setGeometry(0, 0, 300, card->sizeHint().height());
    host.show();
    test::settleViews();
    EXPECT_GE(card->sizeHint().height(), StatusCard::minimumHeight);
    EXPECT_GE(card->minimumSizeHint().height(), StatusCard::minimumHeight);

    // Badges are replaced, not added to; showing them does not move the value below.
    const int valueTop = card->bigValue().y();
    card->setBadges({"first"}, std::nullopt);
    test::settleViews();
    EXPECT_EQ(card->bigValue().y(), valueTop);
    card->setBadges({"Memory low", "54°C"}, StatusStyle::amber());
    test::settleViews();
    // This finds hidden children too, so the badge of the first call must be gone and not merely
    // out of sight.
    const QList<StatusBadge *> badges = card->findChildren<StatusBadge *>();
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->text(), "Memory low");

    // A long badge shrinks to 80 % before it is elided.
    StatusBadge badge("AMD Ryzen 7 5800X 8-Core Processor", std::nullopt);
    const int natural = badge.sizeHint().width();
    // At 88 % of its natural width the badge still shows its whole text, in a font of 9 or 10
    // pixels. At half the width the font stops at 9 pixels and the text loses its end instead.
    badge.resize(static_cast<int>(natural * 0.88), badge.sizeHint().height());
    EXPECT_LT(badge.drawn().font.pixelSize(), 11);
    EXPECT_GE(badge.drawn().font.pixelSize(), 9);
    EXPECT_EQ(badge.drawn().text, badge.text());
    badge.resize(natural / 2, badge.sizeHint().height());
    EXPECT_EQ(badge.drawn().font.pixelSize(), 9);
    EXPECT_TRUE(badge.drawn().text.endsWith(QStringLiteral("…")));

    StatusBigValue value;
    value.set("2400", "RPM");
    value.resize(value.sizeHint());
    EXPECT_DOUBLE_EQ(value.scale(), 1);
    // Three quarters of the wanted width makes the value shrink, but not below its smallest scale
    // of 0.6.
    value.resize(value.sizeHint().width() * 3 / 4, value.height());
    EXPECT_LT(value.scale(), 1);
    EXPECT_GE(value.scale(), 0.6);
    // The fallback to the system font can be seen only while the application's own fonts are not
    // registered.
    if (!QVFonts::registered()) {
        EXPECT_EQ(value.valueFont().family(), QVStyle::systemFont(30).family());
    }
    test::saveScreenshot(host, "status-card");
}

TEST(StatusBuildingBlocks, GridColumns)
{
    // One wide and three narrow columns share what 36 pixels of gaps leave: of 964 pixels the wide
    // one takes 298.84 and each narrow one 221.72.
    const auto [wide, narrow] = StatusCardGrid::columns(1000);
    EXPECT_DOUBLE_EQ(wide, (1000 - 36) * 0.31);
    EXPECT_DOUBLE_EQ(narrow, (1000 - 36 - wide) / 3);
}

TEST(StatusBuildingBlocks, PillSelection)
{
    StatusPillButton pill("Cool");
    pill.resize(pill.sizeHint());
    const QImage plain = pill.grab().toImage();
    pill.setSelected(true);
    const QImage selected = pill.grab().toImage();
    // Halfway across but just 2 pixels below the top edge, to read the pill's fill rather than its
    // label.
    const QPoint middle(pill.width() / 2, 2);
    EXPECT_EQ(QColor(selected.pixel(middle)), QColor(Qt::white));
    EXPECT_NE(QColor(plain.pixel(middle)), QColor(Qt::white));
}

} // namespace
} // namespace quarnvel
