/*
 * Fills a list sheet from the scan result present at construction, one row per issue; it connects
 * to no signal, so a later result needs a new sheet.
 */
#include "clean/ui/CleanIssuesView.h"

#include "clean/controller/CleanController.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/FileTexts.h"
#include "ui/ReceiptList.h"

namespace quarnvel {

CleanIssuesView::CleanIssuesView(CleanController &clean, QWidget *parent)
    : CleanListSheet(QStringLiteral("qv-clean-issues-sheet"), tr("Skipped items"), {}, parent)
{
    addIntro(tr("These weren't counted and won't be cleaned."));
    const auto &result = clean.result();
    // Without a result the sheet keeps just its intro.
    if (!result)
        return;
    // The row shows the friendlier wording, while the tooltip keeps the issue's message unchanged.
    for (const CleanScanIssue &issue : result->issues)
        addRow({.item = FileTexts::path(issue.path, result->home),
            .outcome = QString::fromStdString(FriendlyMessage::text(issue.message, FriendlyMessage::Context::item)),
            .outcomeToolTip = QString::fromStdString(issue.message)});
}

} // namespace quarnvel
