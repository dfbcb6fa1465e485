#pragma once

#include "aitools/engine/AIToolPlan.h"
#include "ui/DesktopFolder.h"
#include "ui/ReceiptList.h"

#include <QScrollArea>

#include <string>
#include <vector>

namespace quarnvel {

// The receipts of a removal, one row each: the source path (from "~" below home), what happened
// and, when the item went somewhere, the action that shows where. Used inline and in the results
// sheet.
class AIToolReceiptList : public QScrollArea {
    Q_OBJECT
public:
    AIToolReceiptList(
        FolderOpener reveal, std::string home, bool captionMessages, int spacing, QWidget *parent = nullptr);

    // Rows already shown stay; only new receipts are added.
    void show(const std::vector<AIToolReceipt> &receipts);

    [[nodiscard]] static ReceiptRow receiptRow(const AIToolReceipt &receipt, const std::string &home);

private:
    ReceiptList *m_list;
    std::string m_home;
    std::vector<AIToolReceipt> m_shown;
};

} // namespace quarnvel
