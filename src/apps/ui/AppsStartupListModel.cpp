/*
 * Turns the items and the positions to show into flat rows of headings and items, swapped in with
 * one model reset, and answers the view's and the accessibility roles from them. Item rows point
 * into the caller's vector, so data() reads that vector each time it describes an item.
 */
#include "apps/ui/AppsStartupListModel.h"

#include "apps/ui/AppsStartupTexts.h"
#include "foundation/Utf8.h"

namespace quarnvel {

void AppsStartupListModel::show(const std::vector<AppsStartupItem> &items, const std::vector<std::size_t> &positions)
{
    std::vector<Row> rows;
    rows.reserve(positions.size() + allAppsStartupGroups.size());
    for (AppsStartupGroup group : allAppsStartupGroups) {
        // The heading goes in before its items are known and is found again by index: with three
        // items after a heading at 0, a size of 4 gives the count 4 - 0 - 1 = 3. If nothing
        // followed, it is taken out again.
        const std::size_t heading = rows.size();
        rows.push_back({group, 0, nullptr});
        // Walking the positions in order keeps that order within the group.
        for (const std::size_t i : positions)
            if (items[i].group == group)
                rows.push_back({group, 0, &items[i]});
        if (rows.size() == heading + 1)
            rows.pop_back();
        else
            rows[heading].count = static_cast<int>(rows.size() - heading - 1);
    }
    replaceRows(std::move(rows));
}

QVariant AppsStartupListModel::data(const QModelIndex &index, int role) const
{
    const Row *shown = row(index);
    if (!shown)
        return {};
    if (!shown->item) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::fromStdString(AppsStartupTexts::groupHeading(shown->group));
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(withValidUtf8(shown->item->displayName));
    case Qt::AccessibleDescriptionRole:
        // The switch's label and value: what pressing it does, and the state it shows.
        return QString::fromStdString(withValidUtf8(AppsStartupTexts::switchLabel(*shown->item)) + ", "
            + AppsStartupTexts::statusLabel(shown->item->status));
    case Qt::ToolTipRole:
        return QString::fromStdString(AppsStartupTexts::statusLabel(shown->item->status));
    case identifierRole:
        return QString::fromStdString("qv-software-startup-row-" + withValidUtf8(shown->item->id));
    default:
        return {};
    }
}

} // namespace quarnvel
