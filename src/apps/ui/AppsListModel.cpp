#include "apps/ui/AppsListModel.h"

#include "apps/controller/AppsController.h"
#include "apps/ui/AppsUninstallTexts.h"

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
    if (apps.inventory())
        content.peers = apps.inventory()->apps;
    content.associations = apps.associations();
    content.openAppRows = apps.openAppRows();
    content.loadingAppID = apps.loadingAppID();
    return content;
}

void AppsListModel::reload()
{
    show(Content::of(m_apps));
}

void AppsListModel::show(const Content &content)
{
    beginResetModel();
    m_rows.clear();
    const AppsUninstallTexts::BundleIDCounts counts = AppsUninstallTexts::bundleIDCounts(content.peers);
    for (const AppsApplication &app : content.apps) {
        Row row;
        row.app = app;
        row.name = AppsUninstallTexts::name(row.app, counts);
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
    endResetModel();
}

AppsListModel::Kind AppsListModel::kind(const QModelIndex &index) const
{
    const Child *found = child(index);
    return found ? found->kind : Kind::application;
}

const AppsListModel::Row &AppsListModel::application(const QModelIndex &index) const
{
    return m_rows.at(index.internalId() == 0 ? index.row() : index.internalId() - 1);
}

const AppsListModel::Child *AppsListModel::child(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return nullptr;
    return &m_rows.at(index.internalId() - 1).children.at(index.row());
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
    return createIndex(row, column, parent.isValid() ? static_cast<quintptr>(parent.row() + 1) : 0);
}

QModelIndex AppsListModel::parent(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return {};
    return createIndex(static_cast<int>(index.internalId() - 1), 0, quintptr(0));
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
    if (!index.isValid() || role != Qt::DisplayRole)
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
