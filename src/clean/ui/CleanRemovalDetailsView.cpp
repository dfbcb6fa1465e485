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
        return item.movedToTrash ? tr("Moved to Trash") : tr("Cleaned");
    }
    return {};
}

ReceiptRow CleanRemovalDetailsView::receiptRow(const CleanRemovalItemResult &item)
{
    const QString raw = QString::fromStdString(item.message);
    ReceiptRow row {.done = statusTitle(item),
        .item = FileTexts::path(item.path),
        .outcome = item.status == CleanRemovalStatus::removed ? raw : CleanPresentation::failureText(item.message),
        .outcomeToolTip = raw};
    if (item.movedToTrash)
        row.place = ReceiptPlace {.kind = ReceiptPlace::Kind::trash, .path = *item.movedToTrash};
    return row;
}

CleanRemovalDetailsView::CleanRemovalDetailsView(CleanController &clean, FolderOpener reveal, QWidget *parent)
    : CleanListSheet(QStringLiteral("qv-clean-details-sheet"), tr("Cleaning results"), std::move(reveal), parent)
    , m_clean(clean)
    , m_summary(addIntro({}))
    , m_trash(addIntro({}))
{
    m_summary->setObjectName("qv-clean-details-summary");
    m_trash->setObjectName("qv-clean-details-trash");
    for (auto changed : {&CleanController::removalResultChanged, &CleanController::removalProgressChanged})
        connect(&m_clean, changed, this, &CleanRemovalDetailsView::rebuild);
    rebuild();
}

void CleanRemovalDetailsView::rebuild()
{
    const auto &result = m_clean.removalResult();
    const std::int64_t freed = result ? result->estimatedRemovedBytes() : 0;
    const std::int64_t movedBytes = result ? result->movedToTrashBytes() : 0;
    const QString separator = QStringLiteral(" \u00b7 ");
    QString summary = QString::fromStdString(plural(result ? result->removedCount() : 0, "item")) + tr(" cleaned");
    if (movedBytes > 0)
        summary += separator + FileTexts::byteFormatter().string(movedBytes) + tr(" moved to the Trash");
    if (freed > 0 || movedBytes == 0)
        summary += separator + FileTexts::byteFormatter().string(freed) + tr(" freed");
    m_summary->setText(summary);
    const bool moved = result && result->movedToTrashCount() > 0;
    m_trash->setVisible(moved);
    if (moved) {
        QString text = QString::fromStdString(plural(result->movedToTrashCount(), "item"))
            + tr(" moved to the Trash. Recover files (top right) puts them back. Empty the Trash to free the space.");
        if (const auto missing = notInRecoverText(result->notInRecover))
            text += QStringLiteral("\n") + QString::fromStdString(*missing);
        m_trash->setText(text);
    }

    clearRows();
    for (const CleanRemovalItemResult &item : result ? result->items : m_clean.removalProgress())
        addRow(receiptRow(item));
}

} // namespace quarnvel
