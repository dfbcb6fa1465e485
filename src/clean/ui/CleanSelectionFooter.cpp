/*
 * Shows the selection held by the controller and turns clicks into calls on it. The footer keeps
 * no selection of its own: the shortcuts replace the controller's whole id set and the clean
 * button asks it for removal, while refresh reads the state back into the texts and enabled flags.
 * Nothing here connects to a controller signal, so refresh has to be called from outside after the
 * selection changes.
 */
#include "clean/ui/CleanSelectionFooter.h"

#include "clean/controller/CleanController.h"
#include "clean/ui/CleanTextButton.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quarnvel {

CleanSelectionFooter::CleanSelectionFooter(CleanController &clean, ByteFormatter formatBytes, QWidget *parent)
    : QWidget(parent)
    , m_clean(clean)
    , m_formatBytes(std::move(formatBytes))
    , m_count(plainLabel({}, QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), this))
    , m_remove(new QVPrimaryButton({}, this))
{
    setObjectName("qv-clean-footer");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(13);
    m_count->setObjectName("qv-clean-selected-count");
    row->addWidget(m_count, 0, Qt::AlignVCenter);

    auto *shortcuts = new QHBoxLayout;
    shortcuts->setSpacing(3);
    const QFont font = QVStyle::systemFont(12);
    // Capturing by reference works because both helper lambdas run only inside this constructor.
    // The click handlers below outlive it, so they capture this alone.
    auto shortcut = [&](const QString &text, const char *identifier, const QString &label) {
        QPushButton *button = cleanTextButton(text, identifier, font, QVStyle::secondaryText(), this);
        button->setAccessibleName(label);
        shortcuts->addWidget(button);
        return button;
    };
    auto separator
        = [&] { shortcuts->addWidget(plainLabel(QStringLiteral("\u00b7"), font, QVStyle::secondaryText(), this)); };
    m_all = shortcut(tr("All"), "qv-clean-select-all", tr("Select all"));
    separator();
    m_none = shortcut(tr("None"), "qv-clean-select-none", tr("Clear selection"));
    separator();
    m_recommended = shortcut(tr("Recommended"), "qv-clean-select-recommended", tr("Select recommended items"));
    connect(m_all, &QPushButton::clicked, this, [this] { m_clean.setSelectedIDs(m_clean.selectableIDs()); });
    connect(m_none, &QPushButton::clicked, this, [this] { m_clean.setSelectedIDs({}); });
    connect(m_recommended, &QPushButton::clicked, this, [this] { m_clean.setSelectedIDs(m_clean.recommendedIDs()); });
    row->addLayout(shortcuts);
    row->addStretch(1);
    row->addSpacing(12);

    m_remove->setObjectName("qv-clean-remove");
    connect(m_remove, &QAbstractButton::clicked, this, [this] { m_clean.requestRemoval(); });
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    // Has to follow the creation of the buttons, since it writes to them and gives the count and
    // the clean button their first text.
    refresh();
}

void CleanSelectionFooter::refresh()
{
    const auto &selected = m_clean.selectedItems();
    m_count->setText(QStringLiteral("%1 selected").arg(selected.size()));
    // Whole sets are compared, so All is disabled once the selection equals the selectable ids,
    // including when both are empty.
    m_all->setEnabled(m_clean.selectedIDs() != m_clean.selectableIDs());
    m_none->setEnabled(!selected.empty());
    m_recommended->setEnabled(m_clean.selectedIDs() != m_clean.recommendedIDs());
    // A negative byte total is shown as zero.
    m_remove->setText(selected.empty() ? tr("Select items to clean")
                                       : QString::fromStdString(m_clean.actionTitle()) + QStringLiteral(" \u00b7 ")
                + m_formatBytes(std::max<std::int64_t>(m_clean.selectedBytes(), 0)));
    m_remove->setEnabled(!selected.empty());
}

} // namespace quarnvel
