#pragma once

#include "apps/startup/AppsStartupItem.h"

#include <QAbstractListModel>

#include <vector>

namespace quarnvel {

// The Startup list: per group in the fixed order, a heading with the group's count, then
// its items in the controller's order. Groups without items show nothing.
class AppsStartupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The row's accessibility identifier ("qv-software-startup-row-" and the item's id).
    static constexpr int identifierRole = Qt::UserRole + 1;

    struct Row {
        AppsStartupGroup group = AppsStartupGroup::loginItems;
        int count = 0; // headings only
        std::optional<AppsStartupItem> item; // none: the group's heading
    };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows with these items.
    void show(std::vector<AppsStartupItem> items);
    [[nodiscard]] const std::vector<Row> &rows() const { return m_rows; }
    [[nodiscard]] const Row *row(const QModelIndex &index) const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<Row> m_rows;
};

} // namespace quarnvel
