/*
 * Draws a single line of text by deriving what is shown from the stored text on demand, so a
 * resize needs no cached string updated. Painting first settles the font for the current width,
 * then elides the text measured in that same font. Setters that change only the look ask for a
 * repaint, while those that change the preferred size also notify the layout.
 */
#include "ui/QVElidedLabel.h"

#include "ui/QVFittedFont.h"

#include <QFontMetrics>
#include <QPainter>

namespace quarnvel {

namespace {

// A name may hold line breaks, tabs and other controls; one line shows each as its control
// picture (U+2400 to U+241F, U+2421) rather than breaking or hiding it.
QString withVisibleControls(const QString &text)
{
    QString shown = text;
    // A tab (0x09) becomes U+2409, one visible glyph that can be measured like the rest.
    for (QChar &c : shown) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f)
            c = QChar(0x2421);
    }
    return shown;
}

} // namespace

QVElidedLabel::QVElidedLabel(QWidget *parent)
    : QWidget(parent)
    , m_colour(palette().color(QPalette::WindowText))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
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

void QVElidedLabel::setMinimumFontScale(double scale)
{
    m_minimumScale = scale;
    update();
}

QString QVElidedLabel::shownText() const
{
    return QFontMetrics(shownFont()).elidedText(withVisibleControls(m_text), m_mode, width());
}

QFont QVElidedLabel::shownFont() const
{
    if (m_minimumScale >= 1)
        return font();
    // Measured with the controls already replaced, so the fit is judged on the characters that are
    // drawn.
    return fittedFont(font(), withVisibleControls(m_text), width(), m_minimumScale);
}

QSize QVElidedLabel::sizeHint() const
{
    // Uses the full-size font rather than shownFont(), which depends on the width the layout is
    // still choosing.
    return {std::min(fontMetrics().horizontalAdvance(withVisibleControls(m_text)) + 1, m_maximumWidth),
        fontMetrics().height()};
}

void QVElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.setFont(shownFont());
    painter.drawText(rect(), m_alignment, shownText());
}

} // namespace quarnvel
