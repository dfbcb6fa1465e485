#include "ui/QVCard.h"

#include "ui/QVImage.h"
#include "ui/QVStyle.h"

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quarnvel {

namespace {

void drawPart(QPainter &painter, const QImage &picture, const QRect &part, int shift)
{
    if (part.isEmpty())
        return;
    const qreal scale = picture.devicePixelRatio();
    painter.drawImage(QRectF(part), picture,
        QRectF(part.x() * scale, (part.y() - shift) * scale, part.width() * scale, part.height() * scale));
}

// Paints the top and bottom rows of a rounded shape, as many as ends, from a picture of the
// shape drawn by draw at the card's width and just tall enough for both; returns the rows
// between them, where the shape is plain and the caller draws it. Filling or stroking the
// whole rounded shape anew rasterises all of it, across worker threads, even when a few
// rows of a card changed.
template <class Draw>
QRect paintEnds(QPainter &painter, QImage &picture, const QRegion &dirty, QSize size, int ends, Draw draw)
{
    const qreal scale = QVImage::deviceScale(painter);
    const QSize box(size.width(), std::min(2 * ends, size.height()));
    const QSize pixels(
        static_cast<int>(std::ceil(box.width() * scale)), static_cast<int>(std::ceil(box.height() * scale)));
    if (picture.size() != pixels || picture.devicePixelRatio() != scale) {
        picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter shape(&picture);
        shape.setRenderHint(QPainter::Antialiasing);
        draw(shape, QRectF(QPointF(0, 0), box));
    }
    const int top = std::min(ends, size.height());
    const int bottom = std::max(top, size.height() - ends);
    for (const QRect &part : dirty) {
        drawPart(painter, picture, part & QRect(0, 0, size.width(), top), 0);
        drawPart(painter, picture, part & QRect(0, bottom, size.width(), size.height() - bottom),
            size.height() - box.height());
    }
    return {0, top, size.width(), bottom - top};
}

class CardOutline : public QWidget {
public:
    CardOutline(qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        QColor colour = Qt::white;
        colour.setAlphaF(0.06f);
        const int ends = static_cast<int>(std::ceil(m_radius)) + 1;
        const QRect middle
            = paintEnds(painter, m_ends, event->region(), size(), ends, [&](QPainter &outline, QRectF box) {
                  outline.setPen(QPen(colour, 1));
                  const qreal r = std::max<qreal>(m_radius - 0.5, 0);
                  outline.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
              });
        // Between the ends the outline is its two side columns.
        const QRect sides[]
            = {QRect(0, middle.top(), 1, middle.height()), QRect(width() - 1, middle.top(), 1, middle.height())};
        for (const QRect &dirty : event->region()) {
            for (const QRect &side : sides) {
                if (const QRect part = dirty & side; !part.isEmpty())
                    painter.fillRect(part, colour);
            }
        }
    }

private:
    qreal m_radius;
    QImage m_ends;
};

} // namespace

QVCard::QVCard(qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
{
    m_outline = new CardOutline(radius, this);
}

void QVCard::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QColor colour = QVStyle::navFill();
    colour.setAlphaF(0.92f);
    const int ends = static_cast<int>(std::ceil(m_radius));
    const QRect middle = paintEnds(painter, m_ends, event->region(), size(), ends, [&](QPainter &fill, QRectF box) {
        QPainterPath path;
        path.addRoundedRect(box, m_radius, m_radius);
        fill.fillPath(path, colour);
    });
    for (const QRect &dirty : event->region()) {
        if (const QRect part = dirty & middle; !part.isEmpty())
            painter.fillRect(part, colour);
    }
}

void QVCard::resizeEvent(QResizeEvent *)
{
    m_outline->setGeometry(rect());
    m_outline->raise();
}

void QVCard::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // Keep the outline over children added later.
    if (event->added() && m_outline && event->child() != m_outline)
        m_outline->raise();
}

} // namespace quarnvel
