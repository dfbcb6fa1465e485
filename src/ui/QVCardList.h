#pragma once

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QString;
class QWidget;

namespace quarnvel {

// A list whose delegate draws each row as a card on the page's own background: no frame, no
// selection, no focus, scrolled by the pixel with the scroll bar always shown.
QListView *cardList(const QString &name, QAbstractItemModel *model, QAbstractItemDelegate *delegate, QWidget *parent);

} // namespace quarnvel
