/*
 * Remembers label heights for a few widths in a small ring of slots. heightForWidth first compares
 * the text and layout settings with those the slots were measured with; changes that comparison
 * cannot see, such as a new font, empty the slots through changeEvent.
 */
#include "desktoptools/ui/WrappingLabel.h"

#include <QEvent>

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
    // The slots are reused in turn: with four of them, a fifth new width overwrites the first.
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

} // namespace quarnvel
