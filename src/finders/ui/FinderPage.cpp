#include "finders/ui/FinderPage.h"

#include "foundation/qt/ShownText.h"
#include "ui/QVFonts.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/SheetSync.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

namespace quarnvel {

FinderPage::FinderPage(const QString &name, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_title(title)
{
    setObjectName(QStringLiteral("qv-page-") + name);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(24, 22, 24, 20);
    m_stack->setSpacing(14);

    QLabel *heading = plainLabel(title, QVFonts::display(28, QFont::Medium), QVStyle::text(), this);
    heading->setObjectName(objectNameFor("title"));
    heading->setAccessibleDescription(QStringLiteral("heading"));
    m_stack->addWidget(heading);
    QLabel *description = plainLabel(subtitle, QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    description->setWordWrap(true);
    m_stack->addWidget(description);
}

QString FinderPage::objectNameFor(const char *part) const
{
    return QStringLiteral("qv-") + m_name + QLatin1Char('-') + QLatin1String(part);
}

QHBoxLayout *FinderPage::startControls()
{
    m_controls = new QWidget(this);
    auto *row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    return row;
}

void FinderPage::finishControls(QHBoxLayout *row, const QString &scanText)
{
    row->addStretch(1);
    m_stop = new QVSecondaryButton(tr("Stop"), m_controls);
    m_stop->setObjectName(objectNameFor("stop"));
    row->addWidget(m_stop);
    m_scan = new QVPrimaryButton(scanText, m_controls);
    m_scan->setObjectName(objectNameFor("scan"));
    row->addWidget(m_scan);
}

void FinderPage::addPhases(QWidget *idle, QWidget *scanning, QWidget *results)
{
    m_stack->addWidget(m_controls);
    m_phaseArea = new QStackedWidget(this);
    m_idle = idle;
    m_scanning = scanning;
    m_results = results;
    m_phaseArea->addWidget(idle);
    m_phaseArea->addWidget(scanning);
    m_phaseArea->addWidget(results);
    m_stack->addWidget(m_phaseArea, 1);

    m_message = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    m_message->setObjectName(objectNameFor("message"));
    m_message->setWordWrap(true);
    m_stack->addWidget(m_message);
    m_message->setVisible(false);
}

QProgressBar *FinderPage::makeRemovingBar(QWidget *parent)
{
    m_removing = new QProgressBar(parent);
    m_removing->setObjectName(objectNameFor("removing"));
    m_removing->setRange(0, 0);
    m_removing->setTextVisible(false);
    m_removing->setFixedSize(36, 6);
    return m_removing;
}

void FinderPage::showFrame(FinderPhase phase, const QString &scanText)
{
    const bool busy = phase == FinderPhase::scanning || phase == FinderPhase::removing;
    // While files move, Stop is the one control of the row that answers.
    for (QWidget *control : m_controls->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        control->setEnabled(phase != FinderPhase::removing || control == m_stop);
    m_stop->setVisible(busy);
    m_scan->setVisible(!busy);
    m_scan->setText(scanText);
    m_scan->updateGeometry();
    switch (phase) {
    case FinderPhase::idle:
        m_phaseArea->setCurrentWidget(m_idle);
        break;
    case FinderPhase::scanning:
        m_phaseArea->setCurrentWidget(m_scanning);
        break;
    case FinderPhase::done:
    case FinderPhase::removing:
        m_phaseArea->setCurrentWidget(m_results);
        break;
    }
    m_removing->setVisible(phase == FinderPhase::removing);
}

void FinderPage::showMessage(const std::optional<std::string> &message)
{
    m_message->setText(message ? shownText(*message) : QString());
    m_message->setVisible(message.has_value());
}

bool FinderPage::needsReview(bool confirming)
{
    if (!confirming) {
        if (m_sheet) {
            m_sheet->hide();
            m_sheet->deleteLater();
        }
        return false;
    }
    return !m_sheet;
}

void FinderPage::openReview(const QString &title, const QString &detail, const QStringList &paths,
    std::function<void()> confirm, std::function<void()> cancel)
{
    m_sheet
        = new ToolReviewSheet(title, detail, paths, tr("Move to Trash"), std::move(confirm), std::move(cancel), this);
    m_sheet->setObjectName(objectNameFor("review"));
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

void FinderPage::showAlert(const std::optional<std::string> &error, std::function<void()> dismissed)
{
    syncErrorAlert(m_alert, error, m_title, objectNameFor("alert"), this, std::move(dismissed));
}

} // namespace quarnvel
