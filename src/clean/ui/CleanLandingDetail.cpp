#include "clean/ui/CleanLandingDetail.h"

#include "clean/controller/CleanController.h"
#include "clean/controller/CleanPresentation.h"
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
    : CleanButtonLine(5, lineFont(), QVStyle::secondaryText(), QVStyle::text(), parent)
    , m_clean(clean)
{
    setObjectName("qv-clean-landing-detail");
    for (auto changed : {&CleanController::phaseChanged, &CleanController::resultChanged,
             &CleanController::removalResultChanged, &CleanController::errorMessageChanged})
        connect(&m_clean, changed, this, &CleanLandingDetail::rebuild);
    rebuild();
}

void CleanLandingDetail::rebuild()
{
    clear();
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
            addButton(tr("Allow Folder access"), "qv-clean-landing-disk-access",
                [this] { m_clean.openDiskAccessSettings(); });
        addText(QStringLiteral("\u00b7"));
        addButton(tr("Scan again"), "qv-clean-landing-rescan", [this] { m_clean.startScan(); });
        break;
    case CleanPhase::finished: {
        const auto &removal = m_clean.removalResult();
        if (removal && removal->cancelled)
            addText(removal->items.empty() ? tr("Cleaning stopped. Nothing was changed.") : tr("Cleaning stopped."));
        else
            addText(CleanPresentation::removalLine(removal));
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
        row()->addWidget(text);
        break;
    }
    default:
        break;
    }
    updateGeometry();
}

} // namespace quarnvel
