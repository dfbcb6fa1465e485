/*
 * Computes the bars' rectangles apart from painting: setValues stores the percentages and asks for
 * a repaint, which runs bars() on the current size and fills the results.
 */
#include "status/ui/StatusCoreBars.h"

#include "status/ui/StatusStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quarnvel {

namespace {

constexpr double barGap = 3;
constexpr double busy = 80;
constexpr double lowest = 2;

} // namespace

StatusCoreBars::StatusCoreBars(QWidget *parent)
    : QWidget(parent)
{
}

void StatusCoreBars::setValues(std::vector<double> values)
{
    if (values == m_values)
        return;
    m_values = std::move(values);
    update();
}

std::vector<StatusCoreBars::Bar> StatusCoreBars::bars(const std::vector<double> &values, QSizeF size)
{
    std::vector<Bar> result;
    if (values.empty())
        return result;
    const auto count = static_cast<double>(values.size());
    // Eight bars in a width of 101 lose 21 to the gaps and get 10 each; when the gaps take more
    // than the width, bars are 0 wide rather than negative.
    const double width = std::max(0.0, (size.width() - barGap * (count - 1)) / count);
    for (std::size_t index = 0; index < values.size(); ++index) {
        const double value = values[index];
        // At a height of 30, a value of 50 gives 15 and 0 gives the lowest, 2. NaN is tested
        // apart, because std::max would hand it back as the height.
        const double height = std::isnan(value) ? lowest : std::max(value * size.height() / 100, lowest);
        const double x = static_cast<double>(index) * (width + barGap);
        result.push_back({QRectF(x, size.height() - height, width, height),
            value >= busy ? StatusStyle::amber() : QColor::fromRgbF(1, 1, 1, 0.8F)});
    }
    return result;
}

void StatusCoreBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Bar &bar : bars(m_values, size())) {
        QPainterPath path;
        path.addRoundedRect(bar.rect, 1.5, 1.5);
        painter.fillPath(path, bar.colour);
    }
}

} // namespace quarnvel
