/*
 * Sets up the list view and routes row keys to the delegate. A key press is sorted by rowKey,
 * offered to the delegate for the current row, and passed on to QListView when nothing came of it,
 * which keeps arrow keys and the like working.
 */
#include "ui/QVCardList.h"

#include "ui/QVCardDelegate.h"
#include "ui/QVKeyboardFocus.h"
#include "ui/QVRowKey.h"
#include "ui/QVRowMenuKeys.h"
#include "ui/QVStyle.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace quarnvel {

QVCardList::QVCardList(const QString &name, QAbstractItemModel *model, QVCardDelegate *delegate, QWidget *parent)
    : QListView(parent)
    , m_delegate(delegate)
{
    setObjectName(name);
    setModel(model);
    // Qt views take ownership of neither model nor delegate, so both must outlive their use here.
    setItemDelegate(delegate);
    // Rows may differ in height, so Qt must not take the first row's size for all.
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    QVRowMenuKeys::install(*this);
}

void QVCardList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    bool done = false;
    // With no current row every key counts as none, so the delegate is not handed an invalid
    // index.
    switch (current.isValid() ? rowKey(*event) : RowKey::none) {
    case RowKey::toggle:
        done = m_delegate->toggleRow(current);
        break;
    case RowKey::activate:
        done = m_delegate->activateRow(current);
        break;
    case RowKey::menu: // opened by the row menu keys before the list sees the key
    case RowKey::none:
        break;
    }
    if (!done)
        QListView::keyPressEvent(event);
}

void paintRowFocus(QPainter &painter, const QStyleOptionViewItem &option, const QRectF &card, double radius)
{
    // A click shows no outline, as it shows no ring round a button: the keys the row takes show it.
    if (!(option.state & QStyle::State_HasFocus) || !QVKeyboardFocus::keyboardInUse())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QVStyle::secondaryText(), 1.5));
    painter.setBrush(Qt::NoBrush);
    // The inset is half the 1.5 pen: on a card 100 wide the line covers 0 to 1.5 and 98.5 to 100,
    // inside the card.
    painter.drawRoundedRect(card.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

} // namespace quarnvel
