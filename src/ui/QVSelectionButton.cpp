/*
 * A button that leaves its drawing to a child glyph; setState gives the glyph, the enabled flag
 * and the accessible text the same values.
 */
#include "ui/QVSelectionButton.h"

#include "ui/QVCheckbox.h"

namespace quarnvel {

QString QVSelectionButton::value(bool selected, bool mixed, bool locked)
{
    // Locked outranks mixed, and mixed outranks selected.
    if (locked)
        return tr("Unavailable");
    if (mixed)
        return tr("Mixed");
    return selected ? tr("Selected") : tr("Unselected");
}

QVSelectionButton::QVSelectionButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(new QVCheckbox(this))
{
    // The hint is the glyph's size, so the glyph must already exist.
    setFixedSize(sizeHint());
    m_glyph->move(0, 0);
}

void QVSelectionButton::setState(bool selected, bool mixed, bool locked, const QString &label)
{
    m_glyph->setState(selected, mixed, locked);
    setEnabled(!locked);
    setAccessibleName(label);
    setAccessibleDescription(value(selected, mixed, locked));
}

QSize QVSelectionButton::sizeHint() const
{
    return m_glyph->size();
}

void QVSelectionButton::paintEvent(QPaintEvent *)
{
    // The glyph draws everything.
}

} // namespace quarnvel
