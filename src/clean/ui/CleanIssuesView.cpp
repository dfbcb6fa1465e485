#include "clean/ui/CleanIssuesView.h"

#include "clean/controller/CleanController.h"
#include "clean/controller/CleanPresentation.h"
#include "foundation/FriendlyMessage.h"

namespace quarnvel {

CleanIssuesView::CleanIssuesView(CleanController &clean, QWidget *parent)
    : CleanListSheet(QStringLiteral("qv-clean-issues-sheet"), tr("Skipped items"), parent)
{
    addIntro(tr("These weren't counted and won't be cleaned."));
    const auto &result = clean.result();
    if (!result)
        return;
    for (const CleanScanIssue &issue : result->issues) {
        QVBoxLayout *row = addRow();
        addPathLine(row, CleanPresentation::path(issue.path, result->home));
        addMessageLine(row,
            QString::fromStdString(FriendlyMessage::text(issue.message, FriendlyMessage::Context::item)),
            QString::fromStdString(issue.message));
    }
}

} // namespace quarnvel
