#include "desktoptools/ui/WrappingLabel.h"

#include <QEvent>
#include <QPainter>

namespace quarnvel {

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

WrappingLabel::Shape WrappingLabel::shape() const
{
    return {.text = text(), .alignment = alignment(), .margin = margin(), .indent = indent(), .wordWrap = wordWrap()};
}

int WrappingLabel::heightForWidth(int width) const
{
    Shape now = shape();
    if (now != m_measuredShape) {
        m_measuredShape = std::move(now);
        m_heights.fill({});
    }
    for (const Measured &measured : m_heights) {
        if (measured.width == width)
            return measured.height;
    }
    const int height = QLabel::heightForWidth(width);
    m_heights.at(m_nextSlot) = {width, height};
    m_nextSlot = (m_nextSlot + 1) % m_heights.size();
    return height;
}

void WrappingLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
        m_heights.fill({});
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void WrappingLabel::paintEvent(QPaintEvent *event)
{
    // Selectable text paints through the label's text control; an indent or a frame moves it.
    if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)
        || indent() > 0 || frameWidth() > 0) {
        QLabel::paintEvent(event);
        return;
    }
    if (text().isEmpty())
        return;
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    option.setTextDirection(layoutDirection());
    if (m_shown.text() != text() || m_shown.textWidth() != area.width()
        || m_shown.textOption().alignment() != option.alignment()
        || m_shown.textOption().wrapMode() != option.wrapMode()) {
        m_shown = QStaticText(text());
        m_shown.setTextFormat(Qt::PlainText);
        m_shown.setTextOption(option);
        m_shown.setTextWidth(area.width());
        m_shown.setPerformanceHint(QStaticText::AggressiveCaching);
    }
    QPainter painter(this);
    const QPalette::ColorGroup group
        = !isEnabled() ? QPalette::Disabled : (isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    painter.setPen(palette().color(group, foregroundRole()));
    qreal top = area.top();
    const qreal height = m_shown.size().height();
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - height;
    painter.drawStaticText(QPointF(area.left(), top), m_shown);
}

} // namespace quarnvel
