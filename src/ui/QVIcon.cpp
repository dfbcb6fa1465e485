/*
 * Paints a named icon from the shared images at a fixed size, reading the palette at each paint so
 * the tint follows its current colour. Mouse events and focus pass it by.
 */
#include "ui/QVIcon.h"

#include "ui/QVImages.h"

#include <QPainter>

namespace quarnvel {

QVIcon::QVIcon(QString name, int size, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void QVIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QVImages::shared()
        .icon(m_name, QStringLiteral("tabler-"))
        .paint(painter, rect(), palette().color(foregroundRole()));
}

} // namespace quarnvel
