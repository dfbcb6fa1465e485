/*
 * Supplies the sheet colours, some fixed here and others taken from QVStyle, so a change there
 * shows here too.
 */
#include "ui/ReferenceStyle.h"

#include "ui/QVStyle.h"

namespace quarnvel {

QColor ReferenceStyle::primaryText()
{
    return QColor(237, 236, 238);
}
QColor ReferenceStyle::text()
{
    QColor colour = primaryText();
    // The same colour at 80% opacity, so the background shows through slightly.
    colour.setAlphaF(0.8f);
    return colour;
}
QColor ReferenceStyle::warningText()
{
    return QVStyle::warning();
}
QColor ReferenceStyle::navFill()
{
    return QVStyle::navFill();
}
QColor ReferenceStyle::backgroundBase()
{
    return Qt::black;
}

} // namespace quarnvel
