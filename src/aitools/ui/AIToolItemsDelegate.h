#pragma once

#include "aitools/ui/AIToolPageServices.h"
#include "ui/QVCardDelegate.h"
#include "ui/QVTintedIcon.h"
#include "ui/RowTextCache.h"

namespace quarnvel {

class AIToolController;
class AIToolItemsModel;
struct AIToolItem;

// Paints the result list and turns clicks and keys into controller calls: the tick box (or
// Space on the focused row) toggles an item, the folder (or Return) reveals it, the
// skipped-items line opens and closes.
class AIToolItemsDelegate : public QVCardDelegate {
    Q_OBJECT
public:
    AIToolItemsDelegate(
        AIToolController &ai, AIToolItemsModel &model, const AIToolPageServices &services, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Where the tick box and the reveal button of an item row sit.
    [[nodiscard]] static QRect tickBox(const QRect &row);
    [[nodiscard]] static QRect revealBox(const QRect &row);
    // Space on a row: toggles an item, opens or closes the skipped items.
    bool toggleRow(const QModelIndex &index) override;
    // Return on a row: reveals an item, opens or closes the skipped items.
    bool activateRow(const QModelIndex &index) override;
    // The size as shown: negative sizes read as zero.
    [[nodiscard]] QString sizeText(std::int64_t bytes) const;

protected:
    bool clickRow(const QModelIndex &index, const QRect &row, const QPoint &at) override;

private:
    // An item row's texts as drawn at one text width.
    struct ItemTexts {
        QString size;
        int sizeWidth = 0;
        QString title;
        QString path;
        QString held;
    };

    [[nodiscard]] const ItemTexts &itemTexts(int row, const AIToolItem &item, int width) const;
    void paintItem(QPainter &painter, const QRect &row, int at, const AIToolItem &item) const;
    void paintIssue(QPainter &painter, const QRect &row, const QModelIndex &index) const;
    // Space on a row, or a click on its tick box: toggles the item when it may be chosen.
    bool toggle(const AIToolItem &item);

    AIToolController &m_ai;
    AIToolItemsModel &m_model;
    const AIToolPageServices &m_services;
    // The tinted folder, drawn once: rendering the picture for every row made scrolling slow.
    QVTintedIcon m_folder;
    mutable RowTextCache<ItemTexts> m_texts;
};

} // namespace quarnvel
