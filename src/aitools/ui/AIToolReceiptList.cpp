#include "aitools/ui/AIToolReceiptList.h"

#include "foundation/FriendlyMessage.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quarnvel {

AIToolReceiptList::AIToolReceiptList(FolderOpener reveal, bool captionMessages, int spacing, QWidget *parent)
    : QScrollArea(parent)
    , m_reveal(std::move(reveal))
    , m_captionMessages(captionMessages)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);
    m_column->addStretch(1);
    setWidget(content);
    // Drawn over the window's sky, not on a filled panel (setWidget fills it).
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
}

void AIToolReceiptList::show(const std::vector<AIToolReceipt> &receipts)
{
    const bool extends
        = receipts.size() >= m_shown.size() && std::equal(m_shown.begin(), m_shown.end(), receipts.begin());
    if (!extends) {
        while (m_column->count() > 1)
            delete m_column->takeAt(0)->widget();
        m_shown.clear();
    }
    for (std::size_t i = m_shown.size(); i < receipts.size(); ++i)
        m_column->insertWidget(m_column->count() - 1, row(receipts[i]));
    m_shown = receipts;
}

QWidget *AIToolReceiptList::row(const AIToolReceipt &receipt)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("qv-ai-receipt-") + QString::fromStdString(receipt.id));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *source
        = plainLabel(QString::fromStdString(receipt.source), QVStyle::systemFont(12), QVStyle::text(), block);
    source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source->setWordWrap(true);
    column->addWidget(source);
    const std::string message = receipt.succeeded()
        ? receipt.message
        : FriendlyMessage::text(receipt.message, FriendlyMessage::Context::action);
    QLabel *said = plainLabel(QString::fromStdString(message),
        m_captionMessages ? QVStyle::systemFont(11) : QVStyle::systemFont(12), QVStyle::secondaryText(), block);
    said->setObjectName(QStringLiteral("qv-ai-receipt-message"));
    said->setWordWrap(true);
    column->addWidget(said);
    if (receipt.destination) {
        // An item moved into the Trash is no copy: the button says where it is.
        auto *reveal
            = new QPushButton(receipt.destinationIsCopy ? tr("Reveal recovery copy") : tr("Show in Trash"), block);
        reveal->setObjectName(QStringLiteral("qv-ai-reveal-recovery"));
        connect(
            reveal, &QPushButton::clicked, this, [this, destination = *receipt.destination] { m_reveal(destination); });
        column->addWidget(reveal, 0, Qt::AlignLeft);
    }
    return block;
}

} // namespace quarnvel
