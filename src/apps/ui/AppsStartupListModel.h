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
        const AppsStartupItem *item = nullptr; // none: the group's heading
    };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows with the items at these positions. The rows point into `items`,
    // which must outlive them: show again (or clear) before the items change.
    void show(const std::vector<AppsStartupItem> &items, const std::vector<std::size_t> &positions);
    void clear();
    [[nodiscard]] const std::vector<Row> &rows() const { return m_rows; }
    [[nodiscard]] const Row *row(const QModelIndex &index) const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<Row> m_rows;
};

} // namespace quarnvel
