#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsAssociatedItem.h"
#include "apps/ui/AppsUninstallTexts.h"
#include "foundation/Uuid.h"

#include <QAbstractListModel>

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quarnvel {

class AppsController;

// The Uninstall list: one row per listed application, and below an open one its related
// items (or a loading, an empty or a skipped-folders line), all in one list. Rebuilt from the
// controller whenever it changes.
class AppsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { application, item, loading, empty, skipped };
    struct Child {
        Kind kind = Kind::item;
        std::optional<AppsAssociatedItem> item;
    };
    struct Row {
        AppsApplication app;
        std::string name;
        bool open = false;
        std::vector<Child> children;
    };
    // Where a list row sits: its card among the applications, and its place among the card's
    // related rows (none for the application's own row).
    struct Place {
        std::size_t card = 0;
        std::optional<std::size_t> child;
    };

    // What the list shows, read from the controller at once.
    struct Content {
        std::vector<AppsApplication> apps; // in list order
        std::span<const AppsApplication> peers; // the whole inventory, for the name rule
        std::optional<Uuid> peersID; // the inventory's id: the same peers are counted once
        std::map<std::string, AppsAssociatedResult> associations;
        std::set<std::string> openAppRows;
        std::optional<std::string> loadingAppID;

        [[nodiscard]] static Content of(const AppsController &apps);
    };

    explicit AppsListModel(AppsController &apps, QObject *parent = nullptr);

    // Reads the controller again.
    void reload();
    void show(Content content);

    [[nodiscard]] const std::vector<Row> &rows() const { return m_rows; }
    [[nodiscard]] Kind kind(const QModelIndex &index) const;
    [[nodiscard]] const Row &application(const QModelIndex &index) const; // the card the row is in
    [[nodiscard]] const Child *child(const QModelIndex &index) const;
    [[nodiscard]] bool lastInCard(const QModelIndex &index) const;
    [[nodiscard]] Place place(const QModelIndex &index) const
    {
        return m_places.at(static_cast<std::size_t>(index.row()));
    }
    // The row at place, or the nearest one the list still has.
    [[nodiscard]] QModelIndex nearest(const Place &place) const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    AppsController &m_apps;
    std::vector<Row> m_rows;
    std::vector<Place> m_places; // one per list row
    AppsUninstallTexts::BundleIDCounts m_counts;
    std::optional<Uuid> m_countsOf;
};

} // namespace quarnvel
