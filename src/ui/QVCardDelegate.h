#pragma once

#include <QStyledItemDelegate>

namespace quarnvel {

// Paints the rows of a card list and does what a click or a row key asks of one: the list
// sends Space to toggleRow and Return to activateRow, and a left click to clickRow with the
// row's rectangle, against which each delegate places its hit areas as it paints them.
class QVCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The row's switch or tick box; false where the row has none.
    virtual bool toggleRow(const QModelIndex &index);
    // The row's main action; false where the row has none.
    virtual bool activateRow(const QModelIndex &index);

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // A whole card: rounded by 16, faintly outlined.
    static void paintCard(QPainter &painter, const QRect &card);
    // The part of a card one row holds: its ends round only where the card starts or ends.
    static void paintCardPart(QPainter &painter, const QRect &part, bool first, bool last);

protected:
    // A left click let go at at, inside row; false where it hit nothing.
    virtual bool clickRow(const QModelIndex &index, const QRect &row, const QPoint &at) = 0;
};

} // namespace quarnvel
