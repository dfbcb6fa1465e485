#pragma once

#include "clean/ui/CleanListSheet.h"
#include "ui/DesktopFolder.h"
#include "ui/ReceiptList.h"

class QLabel;

namespace quarnvel {

class CleanController;
struct CleanRemovalItemResult;

// What the last cleaning did to each item; follows the running removal's receipts until
// its result is published.
class CleanRemovalDetailsView : public CleanListSheet {
    Q_OBJECT
public:
    // reveal shows an item moved to the Trash where it now lies.
    CleanRemovalDetailsView(CleanController &clean, FolderOpener reveal, QWidget *parent = nullptr);

    [[nodiscard]] static QString statusTitle(const CleanRemovalItemResult &item);
    [[nodiscard]] static ReceiptRow receiptRow(const CleanRemovalItemResult &item);

private:
    void rebuild();

    CleanController &m_clean;
    QLabel *m_summary;
    QLabel *m_trash;
};

} // namespace quarnvel
