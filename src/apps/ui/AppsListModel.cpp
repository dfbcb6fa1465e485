/*
 * Flattens the controller's applications, and the related lines below open ones, into a single
 * list of rows. show() builds two tables together inside one model reset: m_rows holds a card per
 * application, m_places an entry per list row that points to a card and perhaps a child. Lookups
 * by index go through place() to reach the card, so the two tables must change together. Pointers
 * and references handed out by child() and application() point into m_rows and end with the next
 * reset.
 */
#include "apps/ui/AppsListModel.h"

#include "apps/controller/AppsController.h"

#include <algorithm>

namespace quarnvel {

AppsListModel::AppsListModel(AppsController &apps, QObject *parent)
    : QAbstractListModel(parent)
    , m_apps(apps)
{
    reload();
}

// The peers are a span over the inventory's own list, not a copy, so the content has to be shown
// while that list is still in place. Without an inventory, peers stays empty and peersID unset.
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
    m_places.clear();
    m_rows.reserve(content.apps.size());
    // The first test matters: two unset ids compare equal, so without it a list lacking an id
    // would keep the counts of an earlier one.
    if (!content.peersID || content.peersID != m_countsOf)
        m_counts = AppsUninstallTexts::bundleIDCounts(content.peers);
    m_countsOf = content.peersID;
    for (AppsApplication &app : content.apps) {
        Row row;
        // The application is moved out of the content here, so the lines below read row.app.
        row.app = std::move(app);
        row.name = AppsUninstallTexts::name(row.app, m_counts);
        row.open = content.openAppRows.contains(row.app.id);
        // An open card that is neither loading nor has a result gets no children. Loading wins
        // over a result already there. A result with two items and a coverage note gives three
        // children: item, item, skipped. One with no items but an issue gives empty, then skipped.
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
        // The row is not stored yet, so m_rows.size() is already its card number. An open first
        // card with two children and a closed second one give the places (0, none), (0, 0), (0,
        // 1), (1, none).
        m_places.push_back({m_rows.size(), std::nullopt});
        for (std::size_t child = 0; child < row.children.size(); ++child)
            m_places.push_back({m_rows.size(), child});
        m_rows.push_back(std::move(row));
    }
    endResetModel();
}

// An invalid index has no child and so counts as an application here, while application() and
// place() throw for it: row -1 becomes a huge number that at() rejects.
AppsListModel::Kind AppsListModel::kind(const QModelIndex &index) const
{
    const Child *found = child(index);
    return found ? found->kind : Kind::application;
}

const AppsListModel::Row &AppsListModel::application(const QModelIndex &index) const
{
    return m_rows.at(place(index).card);
}

const AppsListModel::Child *AppsListModel::child(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    const Place &at = place(index);
    return at.child ? &m_rows.at(at.card).children.at(*at.child) : nullptr;
}

// An application's own row ends its card only when nothing is listed below it.
bool AppsListModel::lastInCard(const QModelIndex &index) const
{
    const Place &at = place(index);
    const std::size_t rows = m_rows.at(at.card).children.size();
    return at.child ? *at.child + 1 == rows : rows == 0;
}

// Clamps card first, then child. Asked for card 5, child 3 when three cards are left and the last
// has two children, it takes card 2 and offset min(3, 1) + 1 = 2, the second child. A card without
// children gives the application's row, an empty list an invalid index.
QModelIndex AppsListModel::nearest(const Place &wanted) const
{
    if (m_rows.empty())
        return {};
    const std::size_t card = std::min(wanted.card, m_rows.size() - 1);
    const auto first = std::ranges::find_if(m_places, [card](const Place &at) { return at.card == card; });
    const std::size_t children = m_rows[card].children.size();
    const std::size_t offset = wanted.child && children > 0 ? std::min(*wanted.child, children - 1) + 1 : 0;
    return index(static_cast<int>(first - m_places.begin() + static_cast<std::ptrdiff_t>(offset)));
}

int AppsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_places.size());
}

QVariant AppsListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The row's two buttons: the card's open/close control and the tick box.
    if (role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole) {
        const Child *found = child(index);
        // Loading, empty and skipped lines have neither button.
        if (found && found->kind != Kind::item)
            return {};
        if (role == Qt::AccessibleTextRole && !found) {
            const Row &row = application(index);
            return (row.open ? tr("Collapse") : tr("Inspect")) + QLatin1Char(' ') + QString::fromStdString(row.name);
        }
        if (role == Qt::AccessibleDescriptionRole) {
            // Applications and related items are selected in separate sets, each with its own ids.
            const bool selected = found ? m_apps.selectedDataIDs().contains(found->item->id)
                                        : m_apps.selectedAppIDs().contains(application(index).app.id);
            const bool allowed = found ? found->item->allowsRemoval : application(index).app.allowsRemoval();
            const QString name = QString::fromStdString(found ? found->item->displayName : application(index).name);
            // What the engine keeps shows a lock, no tick box: nothing to select.
            if (!selected && !allowed)
                return name + tr(" is kept");
            return (selected ? tr("Deselect") : tr("Select")) + QLatin1Char(' ') + name;
        }
        // Only a related item asked for its open/close text gets here: it has no card of its own
        // to open.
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
        // show() gives no child this kind; an application's row has no child at all.
        case Kind::application:
            break;
        }
        return {};
    }
    return QString::fromStdString(application(index).name);
}

} // namespace quarnvel
