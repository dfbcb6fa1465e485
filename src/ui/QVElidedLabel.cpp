#include "ui/QVElidedLabel.h"

#include <QPainter>

namespace quarnvel {

QVElidedLabel::QVElidedLabel(QWidget *parent)
    : QWidget(parent)
    , m_colour(palette().color(QPalette::WindowText))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVElidedLabel::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

void QVElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

void QVElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void QVElidedLabel::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

void QVElidedLabel::setMaximumTextWidth(int width)
{
    m_maximumWidth = width;
    updateGeometry();
}

QString QVElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, m_mode, width());
}

QSize QVElidedLabel::sizeHint() const
{
    return {std::min(fontMetrics().horizontalAdvance(m_text) + 1, m_maximumWidth), fontMetrics().height()};
}

void QVElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.setFont(font());
    painter.drawText(rect(), m_alignment, shownText());
}

} // namespace quarnvel
