#include "ui/QVCard.h"

#include "ui/QVStyle.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

namespace {

class CardOutline : public QWidget {
public:
    CardOutline(qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = Qt::white;
        outline.setAlphaF(0.06f);
        painter.setPen(QPen(outline, 1));
        const qreal r = std::max<qreal>(m_radius - 0.5, 0);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }

private:
    qreal m_radius;
};

} // namespace

QVCard::QVCard(qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
{
    m_outline = new CardOutline(radius, this);
}

void QVCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = QVStyle::navFill();
    fill.setAlphaF(0.92f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, fill);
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
