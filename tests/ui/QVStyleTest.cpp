#include "ui/QVStyle.h"

#include "ui/QVFonts.h"
#include "ui/QVSheetParts.h"
#include "ui/ReferenceStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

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

TEST(QVStyle, QtsOwnWidgetsMatchTheDarkKit)
{
    // The application carries its icon, alerts carry no clip-art, and Qt's buttons, check
    // boxes and scroll bars are drawn by the style sheet rather than in stock grey.
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    QWidget window;
    QMessageBox *alert = sheetAlert(QStringLiteral("Title"), QStringLiteral("Message"), &window);
    EXPECT_EQ(alert->icon(), QMessageBox::NoIcon);
    QPushButton *cancel = alert->addButton(QMessageBox::Cancel);
    EXPECT_TRUE(cancel->icon().isNull() || !alert->style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons));
    delete alert;

    QCheckBox box(QStringLiteral("Remind me"));
    box.resize(200, 24);
    const QImage unchecked = box.grab().toImage();
    // The empty indicator's outline is light on the dark background.
    int light = 0;
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < unchecked.height(); ++y)
            light += qGray(unchecked.pixel(x, y)) > 100;
    }
    EXPECT_GT(light, 10);
    EXPECT_TRUE(qApp->styleSheet().contains("QScrollBar"));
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
