/*
 * Holds two buttons in a row and turns optional descriptions into their text, name, enabled state
 * and visibility. setButtons is the one entry for a change of buttons, and sizeHint then reports
 * the room the shown ones need.
 */
#include "ui/QVLandingActions.h"

#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"

#include <QAbstractButton>
#include <QHBoxLayout>

namespace quarnvel {

namespace {

void showAs(QAbstractButton *button, const std::optional<QVLandingActions::Button> &look)
{
    button->setVisible(look.has_value());
    // A hidden button keeps its former text and name until it is next shown.
    if (!look)
        return;
    button->setText(look->label);
    button->setObjectName(look->identifier);
    button->setEnabled(look->enabled);
    button->updateGeometry();
}

} // namespace

QVLandingActions::QVLandingActions(QWidget *parent)
    : QWidget(parent)
    , m_primary(new QVPrimaryButton({}, this))
    , m_secondary(new QVSecondaryButton({}, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_primary, 0, Qt::AlignVCenter);
    row->addWidget(m_secondary, 0, Qt::AlignVCenter);
}

void QVLandingActions::setButtons(const std::optional<Button> &primary, const std::optional<Button> &secondary)
{
    showAs(m_primary, primary);
    showAs(m_secondary, secondary);
    // This refreshes the hints only; a landing that places the area by hand takes up the new size
    // at its next relayout.
    layout()->invalidate();
    updateGeometry();
}

void QVLandingActions::setReduceMotion(bool reduceMotion)
{
    m_primary->setReduceMotion(reduceMotion);
}

QSize QVLandingActions::sizeHint() const
{
    // Hidden buttons take no room, and an empty area has no height.
    int width = 0;
    int height = 0;
    for (QWidget *button : {static_cast<QWidget *>(m_primary), static_cast<QWidget *>(m_secondary)}) {
        // isHidden tells whether the button itself was hidden, so the size is right even before
        // the window is shown.
        if (button->isHidden())
            continue;
        // The 12 must match the row's spacing: buttons 100 and 80 wide give 192, one alone gives
        // just its own width.
        width += (width ? 12 : 0) + button->sizeHint().width();
        height = std::max(height, button->sizeHint().height());
    }
    return {width, height};
}

} // namespace quarnvel
