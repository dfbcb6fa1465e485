#include "ui/QVRowMenuKeys.h"

#include "ui/QVRowKey.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QKeyEvent>

namespace quarnvel {

namespace {

// Where the row's menu opens, in the coordinates its menu request uses (a list's viewport);
// none when the list has no current row.
std::optional<QPoint> rowCentre(QWidget &row)
{
    auto *list = qobject_cast<QAbstractItemView *>(&row);
    if (!list)
        return row.rect().center();
    const QModelIndex current = list->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    return list->visualRect(current).center();
}

} // namespace

void QVRowMenuKeys::install(QWidget &row)
{
    row.installEventFilter(new QVRowMenuKeys(&row));
}

bool QVRowMenuKeys::eventFilter(QObject *watched, QEvent *event)
{
    auto *row = qobject_cast<QWidget *>(watched);
    const bool asked = (event->type() == QEvent::ContextMenu
                           && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard)
        || (event->type() == QEvent::KeyPress && rowKey(*static_cast<QKeyEvent *>(event)) == RowKey::menu);
    if (!asked || !row || row->contextMenuPolicy() != Qt::CustomContextMenu)
        return QObject::eventFilter(watched, event);
    if (const std::optional<QPoint> at = rowCentre(*row))
        emit row->customContextMenuRequested(*at);
    event->accept();
    return true;
}

} // namespace quarnvel
