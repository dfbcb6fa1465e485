#pragma once

#include "apps/ui/AppsUpdatesListModel.h"
#include "ui/ByteFormatter.h"
#include "ui/QVCardDelegate.h"
#include "ui/QVTintedIcon.h"

#include <QPersistentModelIndex>

#include <vector>

namespace quarnvel {

class AppsUpdatesController;
class QVIconCache;

// Paints the Updates list: headings (the in-app one with "Update all"), entry cards with
// icon, name, source label, versions, status line, Ignore and the primary action, package
// cards with Update, and the empty message. Clicks on the painted buttons call the controller;
// entry buttons and "Update all" do nothing while it checks or installs. The same targets
// serve the keyboard and the row's context menu.
class AppsUpdatesListDelegate : public QVCardDelegate {
    Q_OBJECT
public:
    enum class Target { none, updateAll, ignore, action };

    // icons: the applications' pictures; the page passes the shared cache.
    AppsUpdatesListDelegate(AppsUpdatesController &updates, const AppsUpdatesListModel &model,
        ByteFormatter formatBytes, QVIconCache &icons, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Where a row's button sits; empty when the row has none of that kind.
    [[nodiscard]] QRect targetRect(const QRect &rowRect, const AppsUpdatesListModel::Row &row, Target target) const;
    // A painted button's title: "Update all", "Ignore"/"Stop ignoring", the entry's action or "Update".
    [[nodiscard]] QString targetTitle(const AppsUpdatesListModel::Row &row, Target target) const;
    [[nodiscard]] bool targetEnabled(const AppsUpdatesListModel::Row &row, Target target) const;
    // The row's buttons in reading order; the primary one last.
    [[nodiscard]] std::vector<Target> targets(const AppsUpdatesListModel::Row &row) const;
    // "Ignore, Update": what a screen reader announces the row offers.
    [[nodiscard]] QString targetsText(const AppsUpdatesListModel::Row &row) const;
    // Does what pressing the button does; nothing while it is disabled.
    void trigger(const AppsUpdatesListModel::Row &row, Target target);
    // Return: the row's primary button, the entry's action or "Update all" on its heading;
    // never Ignore.
    bool activateRow(const QModelIndex &index) override;

protected:
    bool clickRow(const QModelIndex &index, const QRect &rowRect, const QPoint &at) override;

private:
    void paintHeading(QPainter &painter, const QRect &rect, const AppsUpdatesListModel::Row &row) const;
    void paintEntry(QPainter &painter, const QRect &rect, const AppsUpdatesListModel::Row &row, bool pressed) const;
    void paintPackage(QPainter &painter, const QRect &rect, const AppsUpdatesListModel::Row &row, bool pressed) const;
    [[nodiscard]] Target targetAt(const QRect &rowRect, const AppsUpdatesListModel::Row &row, const QPoint &at) const;
    [[nodiscard]] bool busy() const;
    // An entry's primary button exists only where it can do something: an install here, or a
    // hand-off the opener takes.
    [[nodiscard]] bool offersAction(const AppsUpdatesListModel::Row &row) const;

    AppsUpdatesController &m_updates;
    const AppsUpdatesListModel &m_model;
    ByteFormatter m_formatBytes;
    QVIconCache &m_icons;
    QPersistentModelIndex m_pressed; // the row whose action button is held down
    QVTintedIcon m_packageIcon;
};

} // namespace quarnvel
