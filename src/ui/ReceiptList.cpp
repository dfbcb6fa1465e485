/*
 * Builds a column of result rows, each a block of labels with an optional button that passes the
 * item's path to the callback given to the list. The column ends in a stretch that holds the rows
 * at the top; add() inserts before it and clear() takes away what precedes it. rowTexts() reads
 * the words back from the widgets themselves, so no second copy of the rows is kept.
 */
#include "ui/ReceiptList.h"

#include "foundation/qt/ShownText.h"
#include "ui/QVNameLabel.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

QLabel *line(
    const QString &text, const QFont &font, const QColor &colour, Qt::TextInteractionFlags interaction, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    // With no interaction asked for, the label keeps the flags plainLabel() gave it.
    if (interaction != Qt::NoTextInteraction)
        label->setTextInteractionFlags(interaction);
    return label;
}

QWidget *receiptRow(const ReceiptRow &receipt, const ReceiptLook &look, const FolderOpener &show)
{
    // Has no parent yet: the list's layout adopts it in add().
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("qv-receipt-row"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(look.lineSpacing);
    const QString item
        = receipt.done.isEmpty() ? receipt.item : receipt.done + QStringLiteral(" \u00b7 ") + receipt.item;
    if (receipt.outcome) {
        // The item's path on one line, cut in its middle where it is long.
        auto *path = new QVNameLabel(item, look.itemFont, block);
        setTextColour(path, QVStyle::text());
        path->setTextInteractionFlags(look.itemInteraction);
        column->addWidget(path);
    } else {
        // A note is one sentence in the message's font.
        column->addWidget(line(item, look.outcomeFont, QVStyle::text(), look.itemInteraction, block));
    }
    if (receipt.outcome) {
        QLabel *outcome
            = line(*receipt.outcome, look.outcomeFont, QVStyle::secondaryText(), look.outcomeInteraction, block);
        outcome->setObjectName(QStringLiteral("qv-receipt-outcome"));
        if (!receipt.outcomeToolTip.isEmpty())
            outcome->setToolTip(plainToolTip(receipt.outcomeToolTip));
        column->addWidget(outcome);
    }
    if (receipt.place) {
        auto *action = new QPushButton(ReceiptList::placeText(receipt.place->kind), block);
        action->setObjectName(QStringLiteral("qv-receipt-show"));
        // Keeps the Enter key in a surrounding dialog from pressing this button.
        action->setAutoDefault(false);
        // The callback and the path are copied, as the row passed in need not live until the
        // click.
        QObject::connect(action, &QPushButton::clicked, block, [show, path = receipt.place->path] { show(path); });
        column->addWidget(action, 0, Qt::AlignLeft);
    }
    return block;
}

} // namespace

ReceiptLook ReceiptLook::sheet()
{
    QFont path = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    path.setPixelSize(11);
    return {.itemFont = path, .outcomeFont = QVStyle::systemFont(12)};
}

ReceiptList::ReceiptList(ReceiptLook look, FolderOpener show, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_show(std::move(show))
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("qv-receipt-list"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);
    m_column->addStretch(1);
}

void ReceiptList::clear()
{
    // The last item is the stretch, which stays.
    while (m_column->count() > 1) {
        QLayoutItem *item = m_column->takeAt(0);
        // Later: a row's button may be delivering the click.
        if (QWidget *widget = item->widget()) {
            // Hidden at once, because the widget remains a child of the list until the event loop
            // deletes it.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own the widget.
        delete item;
    }
}

void ReceiptList::add(const ReceiptRow &row)
{
    // With two rows the count is 3, so the new row goes in at index 2, after them and before the
    // stretch.
    m_column->insertWidget(m_column->count() - 1, receiptRow(row, m_look, m_show));
}

QList<QStringList> ReceiptList::rowTexts() const
{
    QList<QStringList> rows;
    for (int index = 0; index < m_column->count(); ++index) {
        QWidget *row = m_column->itemAt(index)->widget();
        // The stretch has no widget.
        if (!row || row->isHidden())
            continue;
        QStringList lines;
        // Children come in the order receiptRow() made them, which is their order from top to
        // bottom.
        for (QObject *child : row->children()) {
            if (auto *label = qobject_cast<QLabel *>(child))
                lines << label->text();
            else if (auto *button = qobject_cast<QPushButton *>(child))
                lines << button->text();
        }
        rows << lines;
    }
    return rows;
}

QString ReceiptList::placeText(ReceiptPlace::Kind kind)
{
    return kind == ReceiptPlace::Kind::trash ? tr("Show in Trash") : tr("Show in Folder");
}

} // namespace quarnvel
