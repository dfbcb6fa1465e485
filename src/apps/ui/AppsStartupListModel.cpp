#include "apps/ui/AppsStartupListModel.h"

#include "apps/ui/AppsStartupTexts.h"
#include "foundation/Utf8.h"

namespace quarnvel {

void AppsStartupListModel::show(std::vector<AppsStartupItem> items)
{
    std::vector<Row> rows;
    rows.reserve(items.size() + allAppsStartupGroups.size());
    for (AppsStartupGroup group : allAppsStartupGroups) {
        const std::size_t heading = rows.size();
        for (AppsStartupItem &item : items)
            if (item.group == group)
                rows.push_back({group, 0, std::move(item)});
        if (rows.size() > heading)
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(heading),
                {group, static_cast<int>(rows.size() - heading), std::nullopt});
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const AppsStartupListModel::Row *AppsStartupListModel::row(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= rowCount())
        return nullptr;
    return &m_rows[static_cast<std::size_t>(index.row())];
}

int AppsStartupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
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
    case Qt::ToolTipRole:
        return QString::fromStdString(AppsStartupTexts::statusLabel(shown->item->status));
    case identifierRole:
        return QString::fromStdString("qv-software-startup-row-" + withValidUtf8(shown->item->id));
    default:
        return {};
    }
}

} // namespace quarnvel
