#pragma once

#include "apps/updates/check/AppsUpdateScanResult.h"

#include <QAbstractListModel>

#include <functional>
#include <vector>

namespace quarnvel {

// The Updates list: the ignored heading while ignored updates are shown, then the groups in
// their fixed order (a heading with its count, then its entries in the controller's order),
// the Homebrew packages, and the empty message when nothing would be listed.
class AppsUpdatesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The row's accessibility identifier ("qv-software-update-row-" and the entry's id).
    static constexpr int identifierRole = Qt::UserRole + 1;

    enum class Group { ignored, inApp, outside, current, other, packages };
    enum class Kind { heading, entry, package, message };

    struct Row {
        Kind kind = Kind::heading;
        Group group = Group::inApp;
        int count = 0; // headings only
        const AppsUpdateEntry *entry = nullptr;
        const AppsFormulaUpdate *formula = nullptr;
    };

    // What the list is made of: the controller's visible entries (pointing into result) and
    // the choices that decide which groups show.
    struct Input {
        const AppsUpdateScanResult *result = nullptr;
        const std::vector<const AppsUpdateEntry *> *entries = nullptr;
        bool queryEmpty = true;
        AppsUpdateFilter filter = AppsUpdateFilter::all;
        bool showingIgnored = false;
    };

    using QAbstractListModel::QAbstractListModel;

    // The rows point into the result, which must outlive them: show again (or clear) before it changes.
    void show(const Input &input);
    void clear();
    [[nodiscard]] const std::vector<Row> &rows() const { return m_rows; }
    [[nodiscard]] const Row *row(const QModelIndex &index) const;
    // The entries of the in-app group, what "Update all" sends.
    [[nodiscard]] std::vector<AppsUpdateEntry> inAppEntries() const;
    // The empty message: "No updates to show", or "No matching apps" with a search.
    [[nodiscard]] const QString &message() const { return m_message; }

    [[nodiscard]] static QString heading(Group group);

    // Names the buttons a row offers ("Ignore, Update"), read as its accessible description.
    std::function<QString(const Row &)> describeTargets;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<Row> m_rows;
    QString m_message;
};

} // namespace quarnvel
