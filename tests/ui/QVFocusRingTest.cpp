#include "ui/QVFocusRing.h"

#include "support/qt/ViewQueries.h"
#include "ui/QVBackButton.h"
#include "ui/QVCheckbox.h"
#include "ui/QVIconButton.h"
#include "ui/QVLinkButton.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVSwitch.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quarnvel {
namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

TEST(QVFocusRing, ContrastFormulaMatchesKnownPairs)
{
    EXPECT_NEAR(contrast(Qt::white, Qt::black), 21.0, 0.01);
    EXPECT_NEAR(contrast(QColor(118, 118, 118), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(contrast(QColor(16, 17, 17), QColor(16, 17, 17)), 1.0, 0.001);
}

// The ring keeps a contrast of at least 3:1 against the control it surrounds and against the
// background around it, for every button style on every surface the pages put them on: at
// the middle of each side, some pixel of the ring stands out against each of the control's
// outermost pixels and against the background just beyond the ring. A row that holds the
// control tightly does not cut the ring off.
TEST(QVFocusRing, StandsOutAgainstEveryButtonStyleAndItsBackground)
{
    struct Style {
        const char *name;
        std::function<QWidget *(QWidget *)> make;
    };
    const Style styles[] = {
        {"primary", [](QWidget *parent) { return new QVPrimaryButton(QStringLiteral("Scan"), parent); }},
        {"secondary", [](QWidget *parent) { return new QVSecondaryButton(QStringLiteral("Stop"), parent); }},
        {"push",
            [](QWidget *parent) {
                auto *button = new QPushButton(QStringLiteral("Cancel"), parent);
                button->setAutoDefault(false);
                return button;
            }},
        {"default push",
            [](QWidget *parent) {
                auto *button = new QPushButton(QStringLiteral("Done"), parent);
                button->setDefault(true);
                return button;
            }},
        {"icon", [](QWidget *parent) { return new QVIconButton(QStringLiteral("refresh"), 18, parent); }},
        {"link",
            [](QWidget *parent) {
                return new QVLinkButton(QStringLiteral("folder"), QStringLiteral("tabler-"), 14, 6,
                    QStringLiteral("Show in Folder"), parent);
            }},
        {"back", [](QWidget *parent) { return new QVBackButton(parent); }},
        {"switch", [](QWidget *parent) { return new QVSwitch(QStringLiteral("Stay awake"), parent); }},
        {"check box", [](QWidget *parent) { return new QVCheckbox(parent); }},
    };
    const QColor backgrounds[] = {Qt::black, QVStyle::navFill(), QVStyle::navHover(), QColor(70, 74, 78)};
    for (const QColor &background : backgrounds) {
        for (const Style &style : styles) {
            const std::string where = std::string(style.name) + " on " + background.name().toStdString();
            QWidget surface;
            surface.setAutoFillBackground(true);
            QPalette palette = surface.palette();
            palette.setColor(QPalette::Window, background);
            surface.setPalette(palette);
            surface.resize(320, 140);
            // In a row exactly as tall and wide as the control, as toolbars hold them.
            auto *row = new QWidget(&surface);
            QWidget *control = style.make(row);
            control->resize(control->sizeHint());
            row->setGeometry(QRect(QPoint(40, 40), control->size()));
            QVFocusRing ring;
            ring.setWidget(control);
            surface.show();
            ring.show();
            ring.raise();
            test::settleViews();
            ASSERT_EQ(ring.parentWidget(), &surface) << where << ": the ring is cut off by the row";
            const QRect inner = QRect(control->mapTo(&surface, QPoint(0, 0)), control->size());
            const QRect outer = ring.geometry();
            ASSERT_TRUE(outer.contains(inner) && outer != inner) << where;
            const QImage drawn = surface.grab().toImage();

            // From the middle of each side outwards: (x, y) of the control's edge pixel and the step out.
            struct Side {
                QPoint edge;
                QPoint out;
                int ringWidth;
            };
            const Side sides[] = {
                {{inner.center().x(), inner.top()}, {0, -1}, inner.top() - outer.top()},
                {{inner.center().x(), inner.bottom()}, {0, 1}, outer.bottom() - inner.bottom()},
                {{inner.left(), inner.center().y()}, {-1, 0}, inner.left() - outer.left()},
                {{inner.right(), inner.center().y()}, {1, 0}, outer.right() - inner.right()},
            };
            for (const Side &side : sides) {
                QList<QColor> ringPixels;
                for (int step = 1; step <= side.ringWidth; ++step)
                    ringPixels << drawn.pixelColor(side.edge + step * side.out);
                ASSERT_FALSE(ringPixels.isEmpty()) << where;
                const auto best = [&](const QColor &against) {
                    double most = 0;
                    for (const QColor &pixel : ringPixels)
                        most = std::max(most, contrast(pixel, against));
                    return most;
                };
                // The control's outermost pixels, and the background a pixel beyond the ring.
                for (int depth = 0; depth < 2; ++depth) {
                    const QColor edge = drawn.pixelColor(side.edge - depth * side.out);
                    EXPECT_GE(best(edge), 3.0) << where << ", control pixel " << edge.name().toStdString();
                }
                const QColor beyond = drawn.pixelColor(side.edge + (side.ringWidth + 2) * side.out);
                EXPECT_GE(best(beyond), 3.0) << where << ", background " << beyond.name().toStdString();
            }
        }
    }
}

} // namespace
} // namespace quarnvel
