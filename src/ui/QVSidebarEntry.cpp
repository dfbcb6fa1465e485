/*
 * Draws one page tile and passes its pointer events to the sidebar, which holds the hover state
 * and decides the selection. A click calls choose, while enter and leave update the hovered page;
 * the sidebar's refresh then sets the checked flag and schedules the repaint that reads both.
 */
#include "ui/QVSidebarEntry.h"

#include "ui/QVImages.h"
#include "ui/QVSidebar.h"
#include "ui/QVStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

namespace {

constexpr qreal cornerRadius = 14;

} // namespace

QVSidebarEntry::QVSidebarEntry(AppPage page, QVSidebar &sidebar)
    : QAbstractButton(&sidebar)
    , m_page(page)
    , m_sidebar(sidebar)
{
    setFixedSize(84, 56);
    setCheckable(true);
    setObjectName("qv-tab-" + toString(page));
    setText(QVSidebar::title(page));
    setAccessibleName(QVSidebar::title(page));
    setFont(QVStyle::systemFont(12));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { m_sidebar.choose(m_page); });
}

void QVSidebarEntry::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_sidebar.enter(m_page);
}

void QVSidebarEntry::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_sidebar.leave(m_page);
}

bool QVSidebarEntry::hitButton(const QPoint &position) const
{
    QPainterPath tile;
    // The same rounded shape as the painted tile, so a press in a cut-off corner misses.
    tile.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    return tile.contains(position);
}

void QVSidebarEntry::paintEvent(QPaintEvent *)
{
    const bool selected = isChecked();
    const bool hovered = m_sidebar.hovered() == m_page;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Selection wins over hover: a selected tile keeps its fill under the pointer.
    painter.fillPath(tile, selected ? QVStyle::navSelected() : hovered ? QVStyle::navHover() : QVStyle::navFill());
    if (selected) {
        QColor outline = Qt::white;
        outline.setAlphaF(0.12f);
        painter.setPen(QPen(outline, 1));
        // The half-pixel inset keeps the 1-pixel pen inside the widget, and the radius shrinks by
        // the same half to follow the fill's corner.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    }

    // Icon above title, 4 points apart, the pair centred in the tile.
    const QColor foreground = selected || hovered ? QVStyle::text() : QVStyle::navText();
    const QFontMetrics metrics(font());
    const qreal contentHeight = 20 + 4 + metrics.height();
    const qreal top = (height() - contentHeight) / 2;
    QVImages::shared()
        .icon(QVSidebar::iconName(m_page), QStringLiteral("qv-"))
        .paint(painter, QRectF((width() - 20) / 2.0, top, 20, 20), foreground);
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(QRectF(0, top + 24, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text());
}

} // namespace quarnvel
