#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsAssociatedItem.h"
#include "apps/ui/AppsUninstallTexts.h"
#include "foundation/Uuid.h"

#include <QAbstractItemModel>

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quarnvel {

class AppsController;

// The Uninstall list: one top-level row per listed application, and below an open one its
// related items (or a loading, an empty or a skipped-folders line). Rebuilt from the
// controller whenever it changes.
class AppsListModel : public QAbstractItemModel {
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
    [[nodiscard]] const Row &application(const QModelIndex &index) const; // the row or its parent
    [[nodiscard]] const Child *child(const QModelIndex &index) const;
    [[nodiscard]] bool lastInCard(const QModelIndex &index) const;

    [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex &index) const override;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    [[nodiscard]] std::size_t parentRow(const QModelIndex &child) const;

    AppsController &m_apps;
    std::vector<Row> m_rows;
    // A child's identifier is its card's row + 1 times this, so that every index hashes
    // apart: Qt hashes an index as 16 x row + identifier, and the persistent indexes of an
    // expanded tree piled up on a few hash values, making each lookup walk all of them.
    quintptr m_childStride = 16;
    AppsUninstallTexts::BundleIDCounts m_counts;
    std::optional<Uuid> m_countsOf;
};

} // namespace quarnvel
