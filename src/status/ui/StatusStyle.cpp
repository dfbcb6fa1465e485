/*
 * Supplies the page's colours, some taken from the shared QVStyle and the rest fixed here.
 */
#include "status/ui/StatusStyle.h"

#include "ui/QVStyle.h"

namespace quarnvel {

QColor StatusStyle::cardEdge()
{
    // White at 6 % opacity, so the shade seen depends on what lies beneath.
    return QColor::fromRgbF(1, 1, 1, 0.06F);
}

QColor StatusStyle::label()
{
    return QVStyle::navText();
}

QColor StatusStyle::value()
{
    return QVStyle::text();
}

QColor StatusStyle::green()
{
    return QVStyle::success();
}

QColor StatusStyle::amber()
{
    return QColor::fromRgbF(0.96F, 0.72F, 0.35F);
}

QColor StatusStyle::red()
{
    return QColor::fromRgbF(0.93F, 0.42F, 0.40F);
}

QColor StatusStyle::blue()
{
    return QColor::fromRgbF(1, 1, 1, 0.85F);
}

} // namespace quarnvel
