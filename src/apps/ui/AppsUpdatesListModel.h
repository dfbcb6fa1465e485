#pragma once

#include "apps/ui/AppsRowsModel.h"
#include "apps/updates/check/AppsUpdateScanResult.h"

#include <functional>
#include <vector>

namespace quarnvel {

enum class AppsUpdatesListGroup { ignored, inApp, outside, current, other, packages };
enum class AppsUpdatesListKind { heading, entry, package, message };

// A row of the Updates list: a group's heading, an entry, a Homebrew package or the message.
struct AppsUpdatesListRow {
    AppsUpdatesListKind kind = AppsUpdatesListKind::heading;
    AppsUpdatesListGroup group = AppsUpdatesListGroup::inApp;
    int count = 0; // headings only
    const AppsUpdateEntry *entry = nullptr;
    const AppsFormulaUpdate *formula = nullptr;
};

// The Updates list: the ignored heading while ignored updates are shown, then the groups in
// their fixed order (a heading with its count, then its entries in the controller's order),
// the Homebrew packages, and the empty message when nothing would be listed.
class AppsUpdatesListModel : public AppsRowsModel<AppsUpdatesListRow> {
    Q_OBJECT
public:
    // The row's accessibility identifier ("qv-software-update-row-" and the entry's id).
    static constexpr int identifierRole = Qt::UserRole + 1;

    using Group = AppsUpdatesListGroup;
    using Kind = AppsUpdatesListKind;
    using Row = AppsUpdatesListRow;

    // What the list is made of: the controller's visible entries (pointing into result) and
    // the choices that decide which groups show.
    struct Input {
        const AppsUpdateScanResult *result = nullptr;
        const std::vector<const AppsUpdateEntry *> *entries = nullptr;
        bool queryEmpty = true;
        AppsUpdateFilter filter = AppsUpdateFilter::all;
        bool showingIgnored = false;
    };

    using AppsRowsModel::AppsRowsModel;

    // The rows point into the result, which must outlive them: show again (or clear) before it changes.
    void show(const Input &input);
    // The entries of the in-app group, what "Update all" sends.
    [[nodiscard]] std::vector<AppsUpdateEntry> inAppEntries() const;
    // The empty message: "No updates to show", or "No matching apps" with a search.
    [[nodiscard]] const QString &message() const { return m_message; }

    [[nodiscard]] static QString heading(Group group);

    // Names the buttons a row offers ("Ignore, Update"), read as its accessible description.
    std::function<QString(const Row &)> describeTargets;

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    QString m_message;
};

} // namespace quarnvel
