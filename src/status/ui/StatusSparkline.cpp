/*
 * Draws a list of values as one line across the widget's width. set() stores the values and
 * requests a repaint only when something changed; paintEvent() then builds the line with path(),
 * which depends on its arguments alone.
 */
#include "status/ui/StatusSparkline.h"

#include <QPainter>

#include <algorithm>

namespace quarnvel {

StatusSparkline::StatusSparkline(QColor colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
{
}

void StatusSparkline::set(std::vector<double> values, double maximum)
{
    if (values == m_values && maximum == m_maximum)
        return;
    m_values = std::move(values);
    m_maximum = maximum;
    update();
}

QPainterPath StatusSparkline::path(const std::vector<double> &values, double maximum, QSizeF size)
{
    QPainterPath line;
    // Written as a negation so that a NaN maximum is refused too.
    if (values.size() < 2 || !(maximum > 0))
        return line;
    // The values span one gap fewer than their count: 5 values across 100 pixels stand 25 apart.
    const double step = size.width() / static_cast<double>(values.size() - 1);
    for (std::size_t index = 0; index < values.size(); ++index) {
        // Above the maximum stays on the top edge; below zero is not limited.
        const QPointF point(
            static_cast<double>(index) * step, size.height() * (1 - std::min(maximum, values[index]) / maximum));
        if (index == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
    }
    // As y grows downwards, a value of 25 with maximum 100 and height 40 lies at y = 30.
    return line;
}

void StatusSparkline::paintEvent(QPaintEvent *)
{
    const QPainterPath line = path(m_values, m_maximum, size());
    if (line.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(line, QPen(m_colour, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

} // namespace quarnvel
