/*
 * Lists what the last cleaning did to each item, under a line of totals and a line about the
 * Trash. rebuild runs when the removal result or its progress changes and writes all of it again,
 * taking rows from the result if there is one and otherwise from the receipts so far. receiptRow
 * turns an item into a row, using statusTitle for its status.
 */
#include "clean/ui/CleanRemovalDetailsView.h"

#include "clean/controller/CleanController.h"
#include "clean/controller/CleanPresentation.h"
#include "foundation/Plural.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/qt/FileTexts.h"

#include <QLabel>

namespace quarnvel {

QString CleanRemovalDetailsView::statusTitle(const CleanRemovalItemResult &item)
{
    switch (item.status) {
    case CleanRemovalStatus::skipped:
        return tr("Skipped");
    case CleanRemovalStatus::failed:
        return tr("Couldn't clean");
    case CleanRemovalStatus::removed:
        // putBack counts only together with a Trash location. A removed item without one was
        // deleted, so it reads "Cleaned".
        if (item.movedToTrash && item.putBack)
            return tr("Put back");
        return item.movedToTrash ? tr("Moved to Trash") : tr("Cleaned");
    }
    return {};
}

ReceiptRow CleanRemovalDetailsView::receiptRow(const CleanRemovalItemResult &item)
{
    const QString raw = QString::fromStdString(item.message);
    // A removed item shows its message as it is; a skipped or failed one shows the text from
    // failureText, with the raw message kept in the tooltip.
    ReceiptRow row {.done = statusTitle(item),
        .item = FileTexts::path(item.path),
        .outcome = item.status == CleanRemovalStatus::removed ? raw : CleanPresentation::failureText(item.message),
        .outcomeToolTip = raw};
    if (item.movedToTrash && item.putBack) {
        // The receipt of the move no longer holds: the item is where it was.
        row.outcome = tr("Recover files put it back where it was.");
        row.outcomeToolTip = {};
        // Points to the original path, because the location in the Trash is no longer where the
        // item lies.
        row.place = ReceiptPlace {.kind = ReceiptPlace::Kind::folder, .path = item.path};
    } else if (item.movedToTrash) {
        row.place = ReceiptPlace {.kind = ReceiptPlace::Kind::trash, .path = *item.movedToTrash};
    }
    return row;
}

CleanRemovalDetailsView::CleanRemovalDetailsView(CleanController &clean, FolderOpener reveal, QWidget *parent)
    : CleanListSheet(QStringLiteral("qv-clean-details-sheet"), tr("Cleaning results"), std::move(reveal), parent)
    , m_clean(clean)
    , m_summary(addIntro({}))
    , m_trash(addIntro({}))
{
    // Members are initialised in declaration order, so the summary's addIntro ran first and its
    // line stands above the Trash line.
    m_summary->setObjectName("qv-clean-details-summary");
    m_trash->setObjectName("qv-clean-details-trash");
    for (auto changed : {&CleanController::removalResultChanged, &CleanController::removalProgressChanged})
        connect(&m_clean, changed, this, &CleanRemovalDetailsView::rebuild);
    rebuild();
}

void CleanRemovalDetailsView::rebuild()
{
    const auto &result = m_clean.removalResult();
    // Without a result these totals are all zero, while the rows below can already come from the
    // receipts.
    const std::int64_t freed = result ? result->estimatedRemovedBytes() : 0;
    // Only what Recover has not put back since is in the Trash.
    const std::int64_t putBack = result ? result->putBackCount() : 0;
    const std::int64_t trashBytes = result ? result->inTrashBytes() : 0;
    const QString separator = QStringLiteral(" \u00b7 ");
    QString summary = QString::fromStdString(plural(result ? result->removedCount() : 0, "item")) + tr(" cleaned");
    if (trashBytes > 0)
        summary += separator + FileTexts::byteFormatter().string(trashBytes)
            + (putBack > 0 ? tr(" still in the Trash") : tr(" moved to the Trash"));
    // Left out only when something is in the Trash and nothing was freed. With neither, the zero
    // is still shown, so the count never stands alone.
    if (freed > 0 || trashBytes == 0)
        summary += separator + FileTexts::byteFormatter().string(freed) + tr(" freed");
    m_summary->setText(summary);
    // With 5 moved and 2 put back, 3 are left: the text names the 2, a semicolon, then the 3 still
    // in the Trash. With all 5 put back, only the first part appears, ending in a full stop.
    const std::int64_t inTrash = result ? result->movedToTrashCount() - putBack : 0;
    m_trash->setVisible(inTrash > 0 || putBack > 0);
    if (inTrash > 0 || putBack > 0) {
        QString text;
        if (putBack > 0)
            text = QString::fromStdString(plural(putBack, "item")) + tr(" put back from the Trash where ")
                + (putBack == 1 ? tr("it was") : tr("they were")) + (inTrash > 0 ? tr("; ") : tr("."));
        if (inTrash > 0)
            text += QString::fromStdString(plural(inTrash, "item"))
                + (putBack > 0 ? tr(" still in the Trash.") : tr(" moved to the Trash."))
                + tr(" Recover files (top right) puts them back. Empty the Trash to free the space.");
        // result holds a value inside this block, since without one both counts are zero.
        if (const auto missing = notInRecoverText(result->notInRecover))
            text += QStringLiteral("\n") + QString::fromStdString(*missing);
        m_trash->setText(text);
    }

    // Starting from an empty list lets an item that was put back meanwhile change its row too,
    // instead of only adding new ones.
    clearRows();
    for (const CleanRemovalItemResult &item : result ? result->items : m_clean.removalProgress())
        addRow(receiptRow(item));
}

} // namespace quarnvel
