/*
 * Builds two widgets for finder rows, an elided text line and a small icon button, with font,
 * colour and size already set.
 */
#include "finders/ui/FinderRowParts.h"

#include "ui/QVElidedLabel.h"
#include "ui/QVIconButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

namespace quarnvel {

QVElidedLabel *elidedLine(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QVElidedLabel(parent);
    label->setText(text);
    label->setFont(font);
    label->setColour(colour);
    label->setElideMode(Qt::ElideMiddle);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Measured from the label's own font, so this has to come after setFont; earlier it would give
    // the default font's height.
    label->setFixedHeight(label->fontMetrics().height());
    return label;
}

QVIconButton *rowIconButton(const QString &icon, const QString &tip, const QString &accessibleName, QWidget *parent)
{
    auto *button = new QVIconButton(icon, 14, parent);
    button->setFixedSize(20, 20);
    setTextColour(button, QVStyle::secondaryText());
    button->setToolTip(tip);
    button->setAccessibleName(accessibleName);
    return button;
}

} // namespace quarnvel
