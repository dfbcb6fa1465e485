#include "clean/ui/CleanCoverageFooter.h"

#include "clean/controller/CleanController.h"
#include "clean/ui/CleanTextButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

QFont footerFont()
{
    return QVStyle::systemFont(12);
}

} // namespace

CleanCoverageFooter::CleanCoverageFooter(CleanController &clean, QWidget *parent)
    : QWidget(parent)
    , m_clean(clean)
    , m_row(new QHBoxLayout(this))
{
    setObjectName("qv-clean-coverage");
    m_row->setContentsMargins(0, 12, 0, 0);
    m_row->setSpacing(12);
    for (auto changed : {&CleanController::resultChanged, &CleanController::projectSearchRootsChanged})
        connect(&m_clean, changed, this, &CleanCoverageFooter::rebuild);
    rebuild();
}

QPushButton *CleanCoverageFooter::addButton(const QString &text, const QString &identifier)
{
    QPushButton *button = cleanTextButton(text, identifier, footerFont(), QVStyle::navText(), this);
    m_row->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

void CleanCoverageFooter::addSeparator()
{
    m_row->addWidget(plainLabel(QStringLiteral("\u00b7"), footerFont(), QVStyle::navText(), this), 0, Qt::AlignVCenter);
}

QStringList CleanCoverageFooter::texts() const
{
    QStringList texts;
    for (int index = 0; index < m_row->count(); ++index) {
        QWidget *widget = m_row->itemAt(index)->widget();
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            texts << button->text();
    }
    return texts;
}

void CleanCoverageFooter::rebuild()
{
    while (QLayoutItem *item = m_row->takeAt(0)) {
        // Later: a button of this line may be delivering the click that changed it.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto &result = m_clean.result();
    m_whatsScanned = addButton(tr("What's scanned"), "qv-clean-whats-scanned");
    connect(m_whatsScanned, &QPushButton::clicked, this, &CleanCoverageFooter::toggleCoverage);
    if (result && !result->issues.empty()) {
        addSeparator();
        connect(addButton(tr("Skipped items (%1)").arg(result->issues.size()), "qv-clean-issues"),
            &QPushButton::clicked, this, [this] { m_clean.setShowingIssues(true); });
    }
    addSeparator();
    if (m_clean.wantsFullDiskAccess()) {
        connect(addButton(tr("Allow Full Disk Access"), "qv-clean-disk-access"), &QPushButton::clicked, this,
            [this] { m_clean.openDiskAccessSettings(); });
        addSeparator();
    }
    const auto &folders = m_clean.projectSearchRoots();
    QPushButton *choose = addButton(
        folders.empty() ? tr("Add project folders\u2026") : tr("Project folders (%1)\u2026").arg(folders.size()),
        "qv-clean-projects-choose");
    connect(choose, &QPushButton::clicked, this, [this] { m_clean.chooseDevelopmentFolders(); });
    if (!folders.empty()) {
        QPushButton *forget = addButton(tr("Forget"), "qv-clean-projects-forget");
        QStringList paths;
        for (const std::string &folder : folders)
            paths << QString::fromStdString(folder);
        forget->setToolTip(paths.join(QLatin1Char('\n')));
        connect(forget, &QPushButton::clicked, this, [this] { m_clean.forgetDevelopmentFolders(); });
    }
    m_row->addStretch(1);
}

void CleanCoverageFooter::toggleCoverage()
{
    if (m_coverage) {
        m_coverage->close();
        return;
    }
    auto *popover = new QWidget(this, Qt::Popup);
    popover->setObjectName("qv-clean-coverage-note");
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFixedWidth(popoverWidth);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(16, 16, 16, 16);
    const auto &result = m_clean.result();
    QLabel *note = plainLabel(
        result ? QString::fromStdString(result->catalogNote) : QString(), footerFont(), QVStyle::text(), popover);
    note->setWordWrap(true);
    column->addWidget(note);
    popover->setFixedHeight(column->totalHeightForWidth(popoverWidth));
    popover->move(m_whatsScanned->mapToGlobal(QPoint(0, -popover->height() - 6)));
    m_coverage = popover;
    popover->show();
}

} // namespace quarnvel
