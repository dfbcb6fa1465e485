/*
 * Paints a track and a proportional fill over it, from a fraction that is made valid when set so
 * painting needs no range checks.
 */
#include "ui/QVFractionBar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quarnvel {

namespace {

constexpr qreal barHeight = 8;

} // namespace

QVFractionBar::QVFractionBar(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(static_cast<int>(barHeight));
}

double QVFractionBar::clamped(double fraction)
{
    // NaN needs its own test because std::clamp would pass it through.
    return std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
}

void QVFractionBar::set(double fraction, QColor colour)
{
    const double drawn = clamped(fraction);
    // Compares the clamped value, so going from 1.0 to 1.5 causes no repaint.
    if (drawn == m_fraction && colour == m_colour)
        return;
    m_fraction = drawn;
    m_colour = colour;
    update();
}

void QVFractionBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the bar: a widget 20 pixels high has it start at 6.
    const qreal top = (height() - barHeight) / 2;
    QPainterPath track;
    track.addRoundedRect(QRectF(0, top, width(), barHeight), barHeight / 2, barHeight / 2);
    painter.fillPath(track, QColor::fromRgbF(1, 1, 1, 0.08F));
    if (m_fraction <= 0)
        return;
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, top, width() * m_fraction, barHeight), barHeight / 2, barHeight / 2);
    painter.fillPath(fill, m_colour);
}

} // namespace quarnvel
