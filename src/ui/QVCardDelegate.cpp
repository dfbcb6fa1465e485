/*
 * Turns mouse releases into clickRow calls and draws card shapes, whole or row by row. Subclasses
 * supply clickRow and may override the two row actions, whose default answer of false means that
 * nothing was done.
 */
#include "ui/QVCardDelegate.h"

#include "ui/QVStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

namespace {

constexpr int radius = 16;

QColor outline()
{
    QColor colour = Qt::white;
    colour.setAlphaF(0.06F);
    return colour;
}

} // namespace

bool QVCardDelegate::toggleRow(const QModelIndex &)
{
    return false;
}

bool QVCardDelegate::activateRow(const QModelIndex &)
{
    return false;
}

bool QVCardDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The type is checked before the cast below, which holds only for mouse events.
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid())
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    return mouse->button() == Qt::LeftButton && clickRow(index, option.rect, mouse->position().toPoint());
}

void QVCardDelegate::paintCard(QPainter &painter, const QRect &card)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(card), radius, radius);
    painter.fillPath(path, QVStyle::navFill());
    painter.setPen(QPen(outline(), 1));
    painter.drawPath(path);
}

void QVCardDelegate::paintCardPart(QPainter &painter, const QRect &part, bool first, bool last)
{
    // The card's rounded rectangle reaches past a row that neither starts nor ends it, and the
    // row shows only its own band.
    QPainterPath path;
    // A middle row at y 100, 50 high, gives a shape from 84 to 166: its corners and end lines fall
    // outside the clip, leaving straight sides.
    const int top = first ? 0 : radius;
    const int bottom = last ? 0 : radius;
    path.addRoundedRect(QRectF(part.adjusted(0, -top, 0, bottom)), radius, radius);
    // Restored below, so the clip does not reach what is painted next.
    painter.save();
    painter.setClipRect(part);
    painter.fillPath(path, QVStyle::navFill());
    painter.setPen(QPen(outline(), 1));
    painter.drawPath(path);
    painter.restore();
}

} // namespace quarnvel
