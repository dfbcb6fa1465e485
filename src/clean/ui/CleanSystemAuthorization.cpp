#include "clean/ui/CleanSystemAuthorization.h"

#include "clean/controller/CleanController.h"
#include "clean/ui/CleanTextButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quarnvel {

CleanSystemAuthorization::CleanSystemAuthorization(CleanController &clean, QWidget *parent)
    : QWidget(parent)
    , m_clean(clean)
{
    setObjectName("qv-clean-system-unlock");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(plainLabel(tr("System Data needs your administrator password to clean."), QVStyle::systemFont(12),
                       QVStyle::secondaryText(), this),
        0, Qt::AlignVCenter);
    row->addStretch(1);
    QFont font = QVStyle::systemFont(12, QFont::Medium);
    font.setUnderline(true);
    m_button = cleanTextButton({}, "qv-clean-system-authorize", font, QVStyle::text(), this);
    connect(m_button, &QPushButton::clicked, this, [this] { m_clean.authorizeSystemData(); });
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    // The prompt may wait for ever (no one answers it, or it shows on another screen).
    m_cancel = cleanTextButton(tr("Cancel"), "qv-clean-system-cancel", QVStyle::systemFont(12), QVStyle::text(), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_clean.cancelOperation(); });
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    for (auto changed : {&CleanController::authorizingSystemDataChanged, &CleanController::phaseChanged})
        connect(&m_clean, changed, this, &CleanSystemAuthorization::refresh);
    refresh();
}

void CleanSystemAuthorization::refresh()
{
    m_button->setText(
        m_clean.authorizingSystemData() ? tr("Waiting for your password\u2026") : tr("Unlock System Data\u2026"));
    m_button->setEnabled(!m_clean.isBusy());
    // A hidden focus widget hands focus to the next control, and the list scrolls to show it:
    // the click that ended the prompt keeps focus here instead.
    if (!m_clean.authorizingSystemData() && m_cancel->hasFocus())
        m_button->setFocus(Qt::OtherFocusReason);
    m_cancel->setVisible(m_clean.authorizingSystemData());
}

} // namespace quarnvel
