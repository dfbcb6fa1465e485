#include "ui/QVCardList.h"

#include "ui/QVCardDelegate.h"
#include "ui/QVKeyboardFocus.h"
#include "ui/QVRowKey.h"
#include "ui/QVStyle.h"

#include <QContextMenuEvent>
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
    setItemDelegate(delegate);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

bool QVCardList::event(QEvent *event)
{
    // The desktop turns the menu key into a request for the focused widget's menu; it opens
    // at the current row, as Shift+F10 does, and the key that follows goes to the menu.
    if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        openRowMenu();
        return true;
    }
    return QListView::event(event);
}

void QVCardList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    bool done = false;
    switch (current.isValid() ? rowKey(*event) : RowKey::none) {
    case RowKey::toggle:
        done = m_delegate->toggleRow(current);
        break;
    case RowKey::activate:
        done = m_delegate->activateRow(current);
        break;
    case RowKey::menu:
        done = contextMenuPolicy() == Qt::CustomContextMenu;
        if (done)
            openRowMenu();
        break;
    case RowKey::none:
        break;
    }
    if (!done)
        QListView::keyPressEvent(event);
}

void QVCardList::openRowMenu()
{
    const QModelIndex current = currentIndex();
    if (current.isValid())
        emit customContextMenuRequested(visualRect(current).center());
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
    painter.drawRoundedRect(card.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

} // namespace quarnvel
