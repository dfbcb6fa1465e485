/*
 * Turns removal receipts into rows of a scrolling, transparent list. Each receipt passes through
 * receiptRow, which picks the wording and the place to reveal. show compares the new receipts with
 * the copy kept from the last call, and either appends the tail or rebuilds the list.
 */
#include "aitools/ui/AIToolReceiptList.h"

#include "foundation/FriendlyMessage.h"
#include "foundation/qt/FileTexts.h"
#include "ui/QVStyle.h"

#include <algorithm>

namespace quarnvel {

AIToolReceiptList::AIToolReceiptList(
    FolderOpener reveal, std::string home, bool captionMessages, int spacing, QWidget *parent)
    : QScrollArea(parent)
    , m_list(new ReceiptList({.itemFont = QVStyle::systemFont(12),
                                 .outcomeFont = QVStyle::systemFont(captionMessages ? 11 : 12),
                                 .lineSpacing = 4,
                                 .itemInteraction = Qt::TextSelectableByMouse},
          std::move(reveal), spacing))
    , m_home(std::move(home))
{
    setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, which matters because the horizontal bar is off and
    // wider content could not be reached.
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_list);
    // Drawn over the window's sky, not on a filled panel (setWidget fills it).
    m_list->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
}

// A success keeps its message as it is, while a failure is reworded by FriendlyMessage. Without a
// destination the row's place stays unset.
ReceiptRow AIToolReceiptList::receiptRow(const AIToolReceipt &receipt, const std::string &home)
{
    ReceiptRow row {.item = FileTexts::path(receipt.source, home),
        .outcome = QString::fromStdString(receipt.succeeded()
                ? receipt.message
                : FriendlyMessage::text(receipt.message, FriendlyMessage::Context::action))};
    // An item moved into the Trash is no copy: the action says where it is.
    if (receipt.destination)
        row.place
            = ReceiptPlace {.kind = receipt.destinationIsCopy ? ReceiptPlace::Kind::folder : ReceiptPlace::Kind::trash,
                .path = *receipt.destination};
    return row;
}

void AIToolReceiptList::show(const std::vector<AIToolReceipt> &receipts)
{
    // The size test comes first because std::equal reads as many receipts as m_shown holds. With 3
    // rows shown, 5 receipts that start with the same 3 add 2 rows; 2 receipts, or a changed first
    // one, rebuild everything.
    const bool extends
        = receipts.size() >= m_shown.size() && std::equal(m_shown.begin(), m_shown.end(), receipts.begin());
    if (!extends) {
        m_list->clear();
        // Must be emptied with the list, since the loop below starts at its size.
        m_shown.clear();
    }
    for (std::size_t i = m_shown.size(); i < receipts.size(); ++i)
        m_list->add(receiptRow(receipts[i], m_home));
    m_shown = receipts;
}

} // namespace quarnvel
