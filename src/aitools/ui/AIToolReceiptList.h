#pragma once

#include "aitools/engine/AIToolPlan.h"
#include "ui/DesktopFolder.h"

#include <QScrollArea>

#include <vector>

class QVBoxLayout;

namespace quarnvel {

// The receipts of a removal, one block each: the full source path, what happened and, when
// the item went somewhere, "Show in Trash" or "Reveal recovery copy". Used inline and in the
// results sheet.
class AIToolReceiptList : public QScrollArea {
    Q_OBJECT
public:
    AIToolReceiptList(FolderOpener reveal, bool captionMessages, int spacing, QWidget *parent = nullptr);

    // Rows already shown stay; only new receipts are added.
    void show(const std::vector<AIToolReceipt> &receipts);

private:
    [[nodiscard]] QWidget *row(const AIToolReceipt &receipt);

    FolderOpener m_reveal;
    bool m_captionMessages;
    QVBoxLayout *m_column;
    std::vector<AIToolReceipt> m_shown;
};

} // namespace quarnvel
