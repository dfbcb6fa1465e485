#include "clean/ui/CleanLandingDetail.h"

#include "clean/controller/CleanController.h"
#include "clean/controller/CleanPresentation.h"
#include "clean/ui/CleanTextButton.h"
#include "foundation/FriendlyMessage.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quarnvel {

namespace {

QFont lineFont()
{
    return QVStyle::systemFont(13);
}

} // namespace

CleanLandingDetail::CleanLandingDetail(CleanController &clean, QWidget *parent)
    : QWidget(parent)
    , m_clean(clean)
    , m_row(new QHBoxLayout(this))
{
    setObjectName("qv-clean-landing-detail");
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(5);
    for (auto changed : {&CleanController::phaseChanged, &CleanController::resultChanged,
             &CleanController::removalResultChanged, &CleanController::errorMessageChanged})
        connect(&m_clean, changed, this, &CleanLandingDetail::rebuild);
    rebuild();
}

QSize CleanLandingDetail::sizeHint() const
{
    return m_row->sizeHint();
}

QStringList CleanLandingDetail::texts() const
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

void CleanLandingDetail::addText(const QString &text)
{
    QLabel *label = plainLabel(text, lineFont(), QVStyle::secondaryText(), this);
    m_row->addWidget(label, 0, Qt::AlignVCenter);
}

void CleanLandingDetail::addButton(const QString &text, const QString &identifier, const std::function<void()> &action)
{
    QPushButton *button = cleanTextButton(text, identifier, lineFont(), QVStyle::text(), this);
    connect(button, &QPushButton::clicked, this, action);
    m_row->addWidget(button, 0, Qt::AlignVCenter);
}

void CleanLandingDetail::rebuild()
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
    const bool hasIssues = result && !result->issues.empty();
    switch (m_clean.phase()) {
    case CleanPhase::summary:
        addText(hasIssues                  ? tr("Some items were skipped")
                : !m_clean.items().empty() ? tr("Ready to clean")
                                           : tr("All clean"));
        if (hasIssues)
            addButton(tr("Skipped items"), "qv-clean-landing-issues", [this] { m_clean.setShowingIssues(true); });
        if (m_clean.wantsFullDiskAccess())
            addButton(tr("Allow Full Disk Access"), "qv-clean-landing-disk-access",
                [this] { m_clean.openDiskAccessSettings(); });
        addText(QStringLiteral("\u00b7"));
        addButton(tr("Scan again"), "qv-clean-landing-rescan", [this] { m_clean.startScan(); });
        break;
    case CleanPhase::finished: {
        const auto &removal = m_clean.removalResult();
        if (removal && removal->cancelled)
            addText(removal->items.empty() ? tr("Cleaning stopped. Nothing was changed.") : tr("Cleaning stopped."));
        else
            addText(CleanPresentation::removalSummary(removal));
        addText(QStringLiteral("\u00b7"));
        addButton(tr("Scan again"), "qv-clean-landing-rescan", [this] { m_clean.startScan(); });
        break;
    }
    case CleanPhase::failed: {
        const auto &error = m_clean.errorMessage();
        QLabel *text
            = plainLabel(error ? QString::fromStdString(FriendlyMessage::text(*error, FriendlyMessage::Context::action))
                               : tr("Scan again to try again."),
                lineFont(), QVStyle::secondaryText(), this);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // At most 500 points wide and two lines high.
        const QFontMetrics metrics = text->fontMetrics();
        const int width = std::min(500, metrics.horizontalAdvance(text->text()) + 1);
        text->setFixedSize(width, std::min(text->heightForWidth(width), 2 * metrics.lineSpacing()));
        m_row->addWidget(text);
        break;
    }
    default:
        break;
    }
    updateGeometry();
}

} // namespace quarnvel
