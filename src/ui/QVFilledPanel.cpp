/*
 * Fills a widget's whole rectangle with one antialiased rounded shape, through a static painter
 * that the panel's own paint event uses too.
 */
#include "ui/QVFilledPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

QVFilledPanel::QVFilledPanel(const QColor &fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
{
}

void QVFilledPanel::paint(QWidget &widget, const QColor &fill, qreal radius)
{
    // The painter is local, so painting on the widget ends when this returns.
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget.rect()), radius, radius);
    painter.fillPath(path, fill);
}

void QVFilledPanel::paintEvent(QPaintEvent *)
{
    paint(*this, m_fill, m_radius);
}

} // namespace quarnvel
