#pragma once

#include "ui/QVCardDelegate.h"
#include "ui/QVTintedIcon.h"
#include "ui/RowTextCache.h"

#include <QString>

namespace quarnvel {

class AppsStartupController;
class AppsStartupListModel;

// Paints the Startup list: group headings and item cards with the item's switch, which
// shows the item's status only, so a change the engine refuses snaps back. A click on the
// switch, or Space or Enter on the focused row, asks for the change, or opens the startup
// settings for an item this page cannot switch.
class AppsStartupListDelegate : public QVCardDelegate {
    Q_OBJECT
public:
    AppsStartupListDelegate(
        AppsStartupController &startup, const AppsStartupListModel &model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Where an item row's switch sits.
    [[nodiscard]] static QRect switchRect(const QRect &row);
    // What turning the switch of the row at index does, by pointer or key: asks for the change,
    // or opens the startup settings. False when the row is a heading.
    bool toggleRow(const QModelIndex &index) override;
    // Return turns the switch too: it is the row's only action.
    bool activateRow(const QModelIndex &index) override;

protected:
    bool clickRow(const QModelIndex &index, const QRect &row, const QPoint &at) override;

private:
    // An item card's two lines as drawn at one text width.
    struct ItemTexts {
        QString name;
        QString detail;
    };

    void paintItem(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    AppsStartupController &m_startup;
    const AppsStartupListModel &m_model;
    // The one template icon, tinted once per scale: rendering it per row made scrolling slow.
    QVTintedIcon m_settingsIcon;
    mutable RowTextCache<ItemTexts> m_texts;
};

} // namespace quarnvel
