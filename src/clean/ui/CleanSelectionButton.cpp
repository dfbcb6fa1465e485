/*
 * A fixed-size button whose look comes entirely from a child checkbox glyph. setState hands one
 * state to the glyph, the enabled flag and the accessible text together, so the three agree.
 */
#include "clean/ui/CleanSelectionButton.h"

#include "ui/QVCheckbox.h"

namespace quarnvel {

QString CleanSelectionButton::value(bool selected, bool mixed, bool locked)
{
    // Locked wins over mixed, and mixed over selected, so a partly selected group reads Mixed.
    if (locked)
        return tr("Unavailable");
    if (mixed)
        return tr("Mixed");
    return selected ? tr("Selected") : tr("Unselected");
}

CleanSelectionButton::CleanSelectionButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(new QVCheckbox(this))
{
    setFixedSize(sizeHint());
    m_glyph->move(0, 0);
}

void CleanSelectionButton::setState(bool selected, bool mixed, bool locked, const QString &label)
{
    m_glyph->setState(selected, mixed, locked);
    setEnabled(!locked);
    setAccessibleName(label);
    setAccessibleDescription(value(selected, mixed, locked));
}

QSize CleanSelectionButton::sizeHint() const
{
    return m_glyph->size();
}

void CleanSelectionButton::paintEvent(QPaintEvent *)
{
    // The glyph draws everything.
}

} // namespace quarnvel
