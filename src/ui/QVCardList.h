#pragma once

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QPainter;
class QRectF;
class QString;
class QStyleOptionViewItem;
class QWidget;

namespace quarnvel {

// A list whose delegate draws each row as a card on the page's own background: no frame, no
// selection, scrolled by the pixel with the scroll bar always shown. Tab reaches it where it
// stands on the page and the arrow keys move between its rows.
QListView *cardList(const QString &name, QAbstractItemModel *model, QAbstractItemDelegate *delegate, QWidget *parent);

// The outline of the row the keyboard acts on, drawn inside its card while the list has focus.
void paintRowFocus(QPainter &painter, const QStyleOptionViewItem &option, const QRectF &card, double radius);

} // namespace quarnvel
