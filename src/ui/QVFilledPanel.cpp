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

void QVFilledPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, m_fill);
}

} // namespace quarnvel
