#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/ui/AppsPageServices.h"
#include "ui/QVCardDelegate.h"

#include <QHash>
#include <QImage>

namespace quarnvel {

class AppsController;
class AppsListModel;

// Paints the Uninstall list as cards and turns clicks and keys into controller calls: the tick
// box selects, the rest of an application row opens or closes its card.
class AppsListDelegate : public QVCardDelegate {
    Q_OBJECT
public:
    AppsListDelegate(
        AppsController &apps, const AppsListModel &model, const AppsPageServices &services, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Space: what a click on the row's tick box does.
    bool toggleRow(const QModelIndex &index) override;
    // Return: what a click on the rest of the row does, opening or closing a card.
    bool activateRow(const QModelIndex &index) override;

    // Where the tick box of a row sits.
    [[nodiscard]] static QRect tickBox(const QRect &row);
    // The second line of an application's row: its version, then running or its last use.
    [[nodiscard]] QString details(const AppsApplication &app) const;

protected:
    bool clickRow(const QModelIndex &index, const QRect &row, const QPoint &at) override;

private:
    // What a click on the row at index does, on its tick box or elsewhere; false where the
    // row does nothing.
    bool press(const QModelIndex &index, bool onTick);
    void paintApplication(QPainter &painter, const QRect &row, const QModelIndex &index) const;
    void paintChild(QPainter &painter, const QRect &row, const QModelIndex &index) const;
    void paintIcon(QPainter &painter, const QString &name, const QRect &box, const QColor &tint) const;
    void paintTick(QPainter &painter, const QRect &box, bool selected, bool allowed) const;
    [[nodiscard]] QString sizeText(const AppsSizeMeasurement &size) const;

    AppsController &m_apps;
    const AppsListModel &m_model;
    const AppsPageServices &m_services;
    // Tinted icons by name, size, colour and scale: rendering the picture for every row made
    // scrolling slow.
    mutable QHash<QString, QImage> m_icons;
};

} // namespace quarnvel
