#include "ui/QVCard.h"

#include "ui/QVStyle.h"

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quarnvel {

namespace {

qreal deviceScale(const QPainter &painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// The card's shape at its size and scale, drawn by draw. Filling or stroking the rounded
// shape anew rasterises all of it, across worker threads, even when only a few rows of a
// card changed; a copy of the changed part costs a fraction of that.
template <class Draw> void keepPicture(QImage &picture, QSize size, qreal scale, Draw draw)
{
    const QSize pixels(
        static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(size.height() * scale)));
    if (picture.size() == pixels && picture.devicePixelRatio() == scale)
        return;
    picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
}

void drawPart(QPainter &painter, const QImage &picture, const QRect &part)
{
    const qreal scale = picture.devicePixelRatio();
    painter.drawImage(
        QRectF(part), picture, QRectF(part.x() * scale, part.y() * scale, part.width() * scale, part.height() * scale));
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
        keepPicture(m_picture, size(), deviceScale(painter), [this](QPainter &outline) {
            QColor colour = Qt::white;
            colour.setAlphaF(0.06f);
            outline.setPen(QPen(colour, 1));
            const qreal r = std::max<qreal>(m_radius - 0.5, 0);
            outline.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        });
        // Only the edges hold any outline: the corner rows and the two side columns, apart
        // so that no pixel is drawn twice.
        const int corner = std::min(static_cast<int>(std::ceil(m_radius)) + 1, height());
        const int bottom = std::max(corner, height() - corner);
        const int side = std::min(2, width() / 2);
        const QRect edges[] = {QRect(0, 0, width(), corner), QRect(0, bottom, width(), height() - bottom),
            QRect(0, corner, side, bottom - corner), QRect(width() - side, corner, side, bottom - corner)};
        for (const QRect &dirty : event->region()) {
            for (const QRect &edge : edges) {
                if (const QRect part = dirty & edge; !part.isEmpty())
                    drawPart(painter, m_picture, part);
            }
        }
    }

private:
    qreal m_radius;
    QImage m_picture;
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
    keepPicture(m_fill, size(), deviceScale(painter), [&](QPainter &fill) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        fill.fillPath(path, colour);
    });
    // Between the rounded ends the fill is a plain rectangle.
    const int corner = std::min(static_cast<int>(std::ceil(m_radius)), height());
    const int bottom = std::max(corner, height() - corner);
    const QRect ends[] = {QRect(0, 0, width(), corner), QRect(0, bottom, width(), height() - bottom)};
    const QRect middle(0, corner, width(), bottom - corner);
    for (const QRect &dirty : event->region()) {
        for (const QRect &end : ends) {
            if (const QRect part = dirty & end; !part.isEmpty())
                drawPart(painter, m_fill, part);
        }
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
