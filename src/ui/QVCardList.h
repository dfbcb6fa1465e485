#pragma once

#include <QListView>

class QPainter;
class QRectF;
class QStyleOptionViewItem;

namespace quarnvel {

class QVCardDelegate;

// A list whose delegate draws each row as a card on the page's own background: no frame, no
// selection, scrolled by the pixel with the scroll bar always shown. Tab reaches it where it
// stands on the page, the arrow keys move between its rows, and the row keys act on the
// current row: Space and Return through the delegate, the menu key and Shift+F10 open the
// row's menu where the list asks for a custom one.
class QVCardList : public QListView {
    Q_OBJECT
public:
    QVCardList(const QString &name, QAbstractItemModel *model, QVCardDelegate *delegate, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QVCardDelegate *m_delegate;
};

// The outline of the row the keyboard acts on, drawn inside its card while the list has focus
// and the keyboard is in use.
void paintRowFocus(QPainter &painter, const QStyleOptionViewItem &option, const QRectF &card, double radius);

} // namespace quarnvel
