/*
 * Draws a figure with an optional unit after it on one line, shrinking both to the width at hand.
 * Layout and drawing are separate: the size hint reports the unshrunk width, while fitted works
 * out the actual fonts and text from the current width each time it is called. Nothing fitted is
 * stored, so a resize needs no invalidation.
 */
#include "status/ui/StatusBigValue.h"

#include "status/ui/StatusStyle.h"
#include "ui/QVFonts.h"
#include "ui/QVStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace quarnvel {

namespace {

constexpr int spacing = 4;
constexpr double minimumScale = 0.6;

} // namespace

struct StatusBigValue::Fitted {
    QFont valueFont;
    QFont unitFont;
    QString value;
    double scale = 1;
};

StatusBigValue::StatusBigValue(QWidget *parent)
    : QWidget(parent)
    , m_valueFont(QVFonts::display(30, QFont::Medium))
    , m_unitFont(QVStyle::systemFont(12, QFont::Medium))
{
    // The layout ignores the width hint, so a long figure shrinks instead of widening its card.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Figures and units have no descenders: the line ends just below the baseline, so a
    // card keeps to its 150 pixels.
    setFixedHeight(QFontMetrics(m_valueFont).ascent() + 2);
}

void StatusBigValue::set(const QString &value, const QString &unit)
{
    if (value == m_value && unit == m_unit)
        return;
    m_value = value;
    m_unit = unit;
    // The size hint depends on the text, so the layout is told as well as the painter.
    updateGeometry();
    update();
}

StatusBigValue::Fitted StatusBigValue::fitted() const
{
    // Figure and unit shrink together, a pixel of the figure at a time.
    Fitted result;
    // Needs a font sized in pixels. For a 30-pixel figure the step is 1/30 and the sizes run 30,
    // 29, down to 18; the small tolerance keeps accumulated rounding from skipping that last one.
    for (double scale = 1; scale >= minimumScale - 1e-9; scale -= 1.0 / m_valueFont.pixelSize()) {
        QFont value = m_valueFont;
        value.setPixelSize(qRound(m_valueFont.pixelSize() * scale));
        QFont unit = m_unitFont;
        unit.setPixelSize(qMax(1, qRound(m_unitFont.pixelSize() * scale)));
        const int unitWidth = m_unit.isEmpty() ? 0 : spacing + QFontMetrics(unit).horizontalAdvance(m_unit);
        result = {value, unit, m_value, scale};
        if (QFontMetrics(value).horizontalAdvance(m_value) + unitWidth <= width())
            return result;
    }
    // Reached when even the smallest size is too wide. The result still holds that size's fonts,
    // and only the figure is elided; the unit stays whole.
    const int unitWidth = m_unit.isEmpty() ? 0 : spacing + QFontMetrics(result.unitFont).horizontalAdvance(m_unit);
    result.value = QFontMetrics(result.valueFont).elidedText(m_value, Qt::ElideRight, qMax(0, width() - unitWidth));
    return result;
}

double StatusBigValue::scale() const
{
    return fitted().scale;
}

QSize StatusBigValue::sizeHint() const
{
    const int unitWidth = m_unit.isEmpty() ? 0 : spacing + QFontMetrics(m_unitFont).horizontalAdvance(m_unit);
    return {QFontMetrics(m_valueFont).horizontalAdvance(m_value) + unitWidth, height()};
}

QSize StatusBigValue::minimumSizeHint() const
{
    return {0, height()};
}

void StatusBigValue::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Fitted fit = fitted();
    const QFontMetrics full(m_valueFont);
    // The baseline comes from the full-size font, so a shrunken figure stays on the same line as
    // its neighbours' figures.
    const int baseline = full.ascent();
    painter.setFont(fit.valueFont);
    painter.setPen(StatusStyle::value());
    painter.drawText(0, baseline, fit.value);
    if (m_unit.isEmpty())
        return;
    painter.setFont(fit.unitFont);
    painter.setPen(StatusStyle::label());
    // The offset measures the fitted text, which may be elided, so the unit follows what was
    // really drawn.
    painter.drawText(QFontMetrics(fit.valueFont).horizontalAdvance(fit.value) + spacing, baseline, m_unit);
}

} // namespace quarnvel
