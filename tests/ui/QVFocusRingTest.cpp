#include "ui/QVFocusRing.h"

#include "support/qt/ViewQueries.h"
#include "ui/QVBackButton.h"
#include "ui/QVCardDelegate.h"
#include "ui/QVCardList.h"
#include "ui/QVCheckbox.h"
#include "ui/QVIconButton.h"
#include "ui/QVLinkButton.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVSwitch.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringListModel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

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

// Where a straight walk into the ring crosses it: the pixels the ring changed, in the first
// run of them, the unchanged pixel two steps before that run, and the two just after it.
struct Crossing {
    QList<QColor> ring;
    QColor beyond;
    QColor inside[2];
};

std::optional<Crossing> crossRing(const QImage &with, const QImage &without, QPoint from, QPoint step, int steps)
{
    const auto changed = [&](QPoint at) { return with.valid(at) && with.pixel(at) != without.pixel(at); };
    int first = 0;
    while (first < steps && !changed(from + first * step))
        ++first;
    if (first == steps)
        return std::nullopt;
    Crossing crossing;
    int after = first;
    for (; after < steps && changed(from + after * step); ++after)
        crossing.ring << with.pixelColor(from + after * step);
    crossing.beyond = with.pixelColor(from + std::max(first - 2, 0) * step);
    crossing.inside[0] = with.pixelColor(from + after * step);
    crossing.inside[1] = with.pixelColor(from + (after + 1) * step);
    return crossing;
}

// The ring around surface's focused control is drawn whole: walking in from just outside
// the part of the ring its parent shows, at the middle of each side and from each corner
// along the diagonal, the ring is met, and some pixel of it stands out at 3:1 against the
// background before it and against the two pixels after it.
void expectWholeRing(QWidget &surface, QVFocusRing &ring, const std::string &where)
{
    const QImage with = surface.grab().toImage();
    ring.hide();
    const QImage without = surface.grab().toImage();
    ring.show();
    QWidget &holder = *ring.parentWidget();
    const QRect shown = QRect(holder.mapTo(&surface, (ring.geometry() & holder.rect()).topLeft()),
        (ring.geometry() & holder.rect()).size());
    const QRect start = shown.adjusted(-2, -2, 2, 2);
    struct Probe {
        const char *name;
        QPoint from;
        QPoint step;
    };
    const Probe probes[] = {
        {"top", {shown.center().x(), start.top()}, {0, 1}},
        {"bottom", {shown.center().x(), start.bottom()}, {0, -1}},
        {"left", {start.left(), shown.center().y()}, {1, 0}},
        {"right", {start.right(), shown.center().y()}, {-1, 0}},
        {"top-left corner", start.topLeft(), {1, 1}},
        {"top-right corner", start.topRight(), {-1, 1}},
        {"bottom-left corner", start.bottomLeft(), {1, -1}},
        {"bottom-right corner", start.bottomRight(), {-1, -1}},
    };
    const int steps = std::min(start.width(), start.height()) / 2;
    for (const Probe &probe : probes) {
        const std::optional<Crossing> crossing = crossRing(with, without, probe.from, probe.step, steps);
        ASSERT_TRUE(crossing) << where << ": no ring at the " << probe.name;
        const auto best = [&](const QColor &against) {
            double most = 0;
            for (const QColor &pixel : crossing->ring)
                most = std::max(most, contrast(pixel, against));
            return most;
        };
        EXPECT_GE(best(crossing->beyond), 3.0)
            << where << ", " << probe.name << ", background " << crossing->beyond.name().toStdString();
        for (const QColor &inside : crossing->inside)
            EXPECT_GE(best(inside), 3.0) << where << ", " << probe.name << ", inside " << inside.name().toStdString();
    }
}

// The ring keeps a contrast of at least 3:1 against the control it surrounds and against the
// background around it, for every button style on every surface the pages put them on: at
// the middle of each side, some pixel of the ring stands out against each of the control's
// outermost pixels and against the background just beyond the ring, and the ring is drawn
// whole round the corners too. A row that holds the control tightly does not cut the ring off.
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
        {"search field", [](QWidget *parent) { return new QLineEdit(parent); }},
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
            expectWholeRing(surface, ring, where);
        }
    }
}

// A card list that fills a scrolled page, as the pages sit in the window's scroll area, has
// no room for the ring outside it: the ring still shows whole, inside the list's edge.
TEST(QVFocusRing, IsWholeRoundACardListThatFillsAScrolledPage)
{
    QWidget surface;
    surface.setAutoFillBackground(true);
    QPalette palette = surface.palette();
    palette.setColor(QPalette::Window, QVStyle::navFill());
    surface.setPalette(palette);
    surface.resize(420, 320);
    auto *area = new QScrollArea(&surface);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setGeometry(20, 20, 380, 280);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    QStringListModel model(QStringList {QStringLiteral("Notes"), QStringLiteral("Sync")});
    struct Cards : QVCardDelegate {
        bool clickRow(const QModelIndex &, const QRect &, const QPoint &) override { return false; }
    } delegate;
    auto *list = new QVCardList(QStringLiteral("qv-test-list"), &model, &delegate, page);
    column->addWidget(list);
    area->setWidget(page);
    QVFocusRing ring;
    ring.setWidget(list);
    surface.show();
    ring.show();
    ring.raise();
    test::settleViews();
    ASSERT_EQ(ring.parentWidget(), area->viewport());
    expectWholeRing(surface, ring, "card list");
}

} // namespace
} // namespace quarnvel
