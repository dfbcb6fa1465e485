#include "apps/ui/AppsListModel.h"

#include "apps/controller/AppsController.h"

#include <algorithm>

namespace quarnvel {

AppsListModel::AppsListModel(AppsController &apps, QObject *parent)
    : QAbstractItemModel(parent)
    , m_apps(apps)
{
    reload();
}

AppsListModel::Content AppsListModel::Content::of(const AppsController &apps)
{
    Content content;
    content.apps = apps.apps();
    if (apps.inventory()) {
        content.peers = apps.inventory()->apps;
        content.peersID = apps.inventory()->id;
    }
    content.associations = apps.associations();
    content.openAppRows = apps.openAppRows();
    content.loadingAppID = apps.loadingAppID();
    return content;
}

void AppsListModel::reload()
{
    show(Content::of(m_apps));
}

void AppsListModel::show(Content content)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(content.apps.size());
    if (!content.peersID || content.peersID != m_countsOf)
        m_counts = AppsUninstallTexts::bundleIDCounts(content.peers);
    m_countsOf = content.peersID;
    for (AppsApplication &app : content.apps) {
        Row row;
        row.app = std::move(app);
        row.name = AppsUninstallTexts::name(row.app, m_counts);
        row.open = content.openAppRows.contains(row.app.id);
        if (row.open) {
            const auto found = content.associations.find(row.app.id);
            if (content.loadingAppID == row.app.id) {
                row.children.push_back({Kind::loading, std::nullopt});
            } else if (found != content.associations.end()) {
                const AppsAssociatedResult &result = found->second;
                for (const AppsAssociatedItem &item : result.items)
                    row.children.push_back({Kind::item, item});
                if (result.items.empty())
                    row.children.push_back({Kind::empty, std::nullopt});
                if (!result.issues.empty() || !result.coverageNotes.empty())
                    row.children.push_back({Kind::skipped, std::nullopt});
            }
        }
        m_rows.push_back(std::move(row));
    }
    std::size_t widest = 0;
    for (const Row &row : m_rows)
        widest = std::max(widest, row.children.size());
    m_childStride = 16 * (widest + 1);
    endResetModel();
}

AppsListModel::Kind AppsListModel::kind(const QModelIndex &index) const
{
    const Child *found = child(index);
    return found ? found->kind : Kind::application;
}

std::size_t AppsListModel::parentRow(const QModelIndex &index) const
{
    return index.internalId() / m_childStride - 1;
}

const AppsListModel::Row &AppsListModel::application(const QModelIndex &index) const
{
    return m_rows.at(index.internalId() == 0 ? static_cast<std::size_t>(index.row()) : parentRow(index));
}

const AppsListModel::Child *AppsListModel::child(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return nullptr;
    return &m_rows.at(parentRow(index)).children.at(static_cast<std::size_t>(index.row()));
}

bool AppsListModel::lastInCard(const QModelIndex &index) const
{
    const Row &row = application(index);
    if (index.internalId() == 0)
        return row.children.empty();
    return index.row() + 1 == static_cast<int>(row.children.size());
}

QModelIndex AppsListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column, parent.isValid() ? static_cast<quintptr>(parent.row() + 1) * m_childStride : 0);
}

QModelIndex AppsListModel::parent(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return {};
    return createIndex(static_cast<int>(parentRow(index)), 0, quintptr(0));
}

int AppsListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_rows.size());
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return static_cast<int>(m_rows.at(parent.row()).children.size());
}

int AppsListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant AppsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The row's two buttons: the card's open/close control and the tick box.
    if (role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole) {
        const Child *found = child(index);
        if (found && found->kind != Kind::item)
            return {};
        if (role == Qt::AccessibleTextRole && !found) {
            const Row &row = application(index);
            return (row.open ? tr("Collapse") : tr("Inspect")) + QLatin1Char(' ') + QString::fromStdString(row.name);
        }
        if (role == Qt::AccessibleDescriptionRole) {
            const bool selected = found ? m_apps.selectedDataIDs().contains(found->item->id)
                                        : m_apps.selectedAppIDs().contains(application(index).app.id);
            return (selected ? tr("Deselect") : tr("Select")) + QLatin1Char(' ')
                + QString::fromStdString(found ? found->item->displayName : application(index).name);
        }
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    if (const Child *found = child(index)) {
        switch (found->kind) {
        case Kind::item:
            return QString::fromStdString(found->item->displayName);
        case Kind::loading:
            return tr("Finding related files…");
        case Kind::empty:
            return tr("No related files found");
        case Kind::skipped:
            return tr("Some folders were skipped · Details");
        case Kind::application:
            break;
        }
        return {};
    }
    return QString::fromStdString(application(index).name);
}

} // namespace quarnvel
