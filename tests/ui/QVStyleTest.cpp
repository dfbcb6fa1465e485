#include "ui/QVStyle.h"

#include "ui/QVFonts.h"
#include "ui/ReferenceStyle.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(QVStyle, PaletteValuesAndSharedColours)
{
    EXPECT_EQ(QVStyle::text(), QColor(Qt::white));
    EXPECT_NEAR(QVStyle::secondaryText().alphaF(), 0.72, 1e-3);
    EXPECT_EQ(QVStyle::navText(), QColor(164, 166, 168));
    EXPECT_EQ(QVStyle::navFill(), QColor(16, 17, 17));
    EXPECT_EQ(QVStyle::navHover(), QColor(26, 27, 28));
    EXPECT_EQ(QVStyle::navSelected().rgb(), QColor(225, 233, 239).rgb());
    EXPECT_NEAR(QVStyle::navSelected().alphaF(), 0.2, 1e-3);

    EXPECT_EQ(ReferenceStyle::warningText(), QVStyle::warning());
    EXPECT_EQ(ReferenceStyle::navFill(), QVStyle::navFill());
    EXPECT_EQ(ReferenceStyle::text().rgb(), QColor(237, 236, 238).rgb());
    EXPECT_NEAR(ReferenceStyle::text().alphaF(), 0.8, 1e-3);
    EXPECT_NE(ReferenceStyle::text(), QColor(Qt::white));
    EXPECT_EQ(ReferenceStyle::backgroundBase(), QColor(Qt::black));
}

TEST(QVFonts, HeadingsFallBackToTheSystemFontAtTheSameSizeAndWeight)
{
    const QFont fallback = QVFonts::display(std::nullopt, 20, QFont::Medium);
    EXPECT_EQ(fallback.family(), QVStyle::systemFont(20).family());
    EXPECT_EQ(fallback.pixelSize(), 20);
    EXPECT_EQ(fallback.weight(), QFont::Medium);

    // The shipped font registers at launch and then names the headings.
    ASSERT_TRUE(QVFonts::registered());
    const QFont display = QVFonts::display(28);
    EXPECT_EQ(display.pixelSize(), 28);
    EXPECT_EQ(display.weight(), QFont::Medium);
    EXPECT_EQ(QFontInfo(display).family(), QStringLiteral("Inter Display"));
}

} // namespace
} // namespace quarnvel
