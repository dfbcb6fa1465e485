/*
 * Derives the results page's colours and fonts from QVStyle and the system's fixed font. Several
 * tones are the base text colour at different opacities, so they follow a change of that base;
 * nothing is cached between calls.
 */
#include "optimize/ui/OptimizeViewStyle.h"

#include "ui/QVStyle.h"

#include <QFontDatabase>

namespace quarnvel {

QColor OptimizeViewStyle::faded(QColor colour, double opacity)
{
    // Multiplies, so a colour already at 0.5 faded by 0.6 ends at 0.3. Keep the opacity between 0
    // and 1, or the product can leave the range alpha allows.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

QColor OptimizeViewStyle::secondary()
{
    return faded(QVStyle::text(), 0.6);
}

QColor OptimizeViewStyle::resultAccent()
{
    return QVStyle::success();
}

QColor OptimizeViewStyle::resultText()
{
    return faded(QVStyle::text(), 0.82);
}

QColor OptimizeViewStyle::skippedText()
{
    return faded(QVStyle::text(), 0.7);
}

QColor OptimizeViewStyle::warning()
{
    return QVStyle::warning();
}

QColor OptimizeViewStyle::separator()
{
    return faded(QVStyle::text(), 0.06);
}

QFont OptimizeViewStyle::sectionFont()
{
    return QVStyle::systemFont(12, QFont::Medium);
}

QFont OptimizeViewStyle::rowFont()
{
    return QVStyle::systemFont(12);
}

QFont OptimizeViewStyle::reasonFont()
{
    return QVStyle::systemFont(11);
}

QFont OptimizeViewStyle::countFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

QFont OptimizeViewStyle::symbolFont()
{
    return QVStyle::systemFont(12, QFont::Medium);
}

} // namespace quarnvel
