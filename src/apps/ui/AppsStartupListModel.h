#pragma once

#include "apps/startup/AppsStartupItem.h"
#include "apps/ui/AppsRowsModel.h"

#include <vector>

namespace quarnvel {

// A row of the Startup list: a group's heading, or one of its items.
struct AppsStartupListRow {
    AppsStartupGroup group = AppsStartupGroup::loginItems;
    int count = 0; // headings only
    const AppsStartupItem *item = nullptr; // none: the group's heading
};

// The Startup list: per group in the fixed order, a heading with the group's count, then
// its items in the controller's order. Groups without items show nothing.
class AppsStartupListModel : public AppsRowsModel<AppsStartupListRow> {
    Q_OBJECT
public:
    // The row's accessibility identifier ("qv-software-startup-row-" and the item's id).
    static constexpr int identifierRole = Qt::UserRole + 1;

    using Row = AppsStartupListRow;

    using AppsRowsModel::AppsRowsModel;

    // Replaces the rows with the items at these positions. The rows point into `items`,
    // which must outlive them: show again (or clear) before the items change.
    void show(const std::vector<AppsStartupItem> &items, const std::vector<std::size_t> &positions);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
};

} // namespace quarnvel
