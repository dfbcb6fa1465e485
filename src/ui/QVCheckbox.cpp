/*
 * Works out the glyph's appearance from three flags and draws it in two separate steps. The widget
 * runs both in paintEvent, while a list can call the static look and paint itself without creating
 * a widget, so both give the same picture.
 */
#include "ui/QVCheckbox.h"

#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

QVCheckbox::Look QVCheckbox::look(bool selected, bool mixed, bool locked)
{
    Look look;
    // The fill follows selected alone: a locked, selected box is white with a lock, a locked,
    // unselected one only the lock. Mixed without selected shows an empty outlined box.
    look.filled = selected;
    // A lock alone, with no box around it: a box reads as one the user may tick.
    look.outlineOpacity = selected || locked ? 0 : 0.4;
    // The lock wins over the tick; mixed counts only for a selected box.
    if (locked) {
        look.mark = QStringLiteral("lock");
        look.markSize = 11;
        look.markColour = QVStyle::navText();
    } else if (selected) {
        look.mark = mixed ? QStringLiteral("minus") : QStringLiteral("check");
        look.markSize = 13;
        look.markColour = Qt::black;
    }
    return look;
}

QVCheckbox::QVCheckbox(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVCheckbox::setState(bool selected, bool mixed, bool locked)
{
    m_selected = selected;
    m_mixed = mixed;
    m_locked = locked;
    // Schedules a repaint; the look is worked out then, from the flags just stored.
    update();
}

void QVCheckbox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, 18, 18), currentLook());
}

void QVCheckbox::paint(QPainter &painter, const QRectF &box, const Look &shown)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (shown.filled) {
        QPainterPath path;
        path.addRoundedRect(box, 5, 5);
        painter.fillPath(path, Qt::white);
    }
    if (shown.outlineOpacity > 0) {
        QColor outline = Qt::white;
        outline.setAlphaF(static_cast<float>(shown.outlineOpacity));
        painter.setPen(QPen(outline, 1));
        // The line runs half a pixel inside the box, so its radius is half a pixel less than the
        // fill's 5.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
    }
    if (!shown.mark.isEmpty()) {
        // Centres the mark: a 13 tick in an 18 box leaves 2.5 on each side, an 11 lock 3.5.
        const qreal inset = (box.width() - shown.markSize) / 2.0;
        QVImages::shared()
            .icon(shown.mark, QStringLiteral("tabler-"))
            .paint(painter, box.adjusted(inset, inset, -inset, -inset), shown.markColour);
    }
    painter.restore();
}

} // namespace quarnvel
