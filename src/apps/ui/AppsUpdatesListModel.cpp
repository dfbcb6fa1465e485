/*
 * Flattens one scan result into the rows a view can show and answers the view's queries about
 * them. show() assigns each entry to a group, writes the groups out in a fixed order, adds the
 * formulas and falls back to a message row, then hands the finished vector over in one call.
 * data() and inAppEntries() read those same rows through their pointers, so both depend on the
 * last show().
 */
#include "apps/ui/AppsUpdatesListModel.h"

#include "foundation/Utf8.h"

#include <algorithm>

namespace quarnvel {

namespace {

using Group = AppsUpdatesListModel::Group;
using Kind = AppsUpdatesListModel::Kind;

// Where an entry is listed; none: nowhere (unknown or failed outside the unknown filter).
std::optional<Group> groupOf(const AppsUpdateEntry &entry, AppsUpdateFilter filter)
{
    switch (entry.status) {
    case AppsUpdateCheckStatus::available:
        if (entry.canUpdateInApp())
            return Group::inApp;
        return Group::outside;
    case AppsUpdateCheckStatus::upToDate:
        return Group::current;
    case AppsUpdateCheckStatus::unknown:
    case AppsUpdateCheckStatus::failed:
        break;
    }
    // The filter matters only to unknown and failed entries; an available or up-to-date one keeps
    // its own group under every filter.
    if (filter == AppsUpdateFilter::unknown)
        return Group::other;
    return std::nullopt;
}

} // namespace

void AppsUpdatesListModel::show(const Input &input)
{
    std::vector<Row> rows;
    const std::vector<const AppsUpdateEntry *> &entries = *input.entries;
    if (input.showingIgnored)
        rows.push_back({Kind::heading, Group::ignored, static_cast<int>(entries.size())});

    // Runs parallel to entries by index, so the four passes below compare instead of classifying
    // again. An empty slot equals no group, which is how an entry drops out of the list.
    std::vector<std::optional<Group>> groups;
    groups.reserve(entries.size());
    for (const AppsUpdateEntry *entry : entries)
        groups.push_back(groupOf(*entry, input.filter));
    // The heading goes in before its size is known and is taken out again if no entry followed.
    // With the heading at index 0 and three entries, size is 4 and the count is 4 - 0 - 1 = 3.
    for (const Group group : {Group::inApp, Group::outside, Group::current, Group::other}) {
        const std::size_t heading = rows.size();
        rows.push_back({Kind::heading, group});
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (groups[i] == group)
                rows.push_back({Kind::entry, group, 0, entries[i]});
        if (rows.size() == heading + 1)
            rows.pop_back();
        else
            rows[heading].count = static_cast<int>(rows.size() - heading - 1);
    }

    const auto &formulas = input.result->brewFormulaUpdates;
    if (input.queryEmpty && !input.showingIgnored && !formulas.empty()) {
        rows.push_back({Kind::heading, Group::packages, static_cast<int>(formulas.size())});
        // The loop variable has to stay a reference: the row stores its address, and a copy would
        // be gone after each pass.
        for (const AppsFormulaUpdate &formula : formulas)
            rows.push_back({Kind::package, Group::packages, 0, nullptr, &formula});
    }

    // Only where no app or package row is listed: the ignored view's heading alone is no content.
    m_message = input.queryEmpty ? tr("No updates to show") : tr("No matching apps");
    // all_of is also true for no rows at all, so an empty list gets the message too.
    if (std::ranges::all_of(rows, [](const Row &row) { return row.kind == Kind::heading; }))
        rows.push_back({Kind::message});

    replaceRows(std::move(rows));
}

std::vector<AppsUpdateEntry> AppsUpdatesListModel::inAppEntries() const
{
    // Copies, so the caller can keep them after the rows are rebuilt.
    std::vector<AppsUpdateEntry> entries;
    for (const Row &row : rows())
        if (row.kind == Kind::entry && row.group == Group::inApp)
            entries.push_back(*row.entry);
    return entries;
}

QString AppsUpdatesListModel::heading(Group group)
{
    switch (group) {
    case Group::ignored:
        return tr("Ignored updates");
    case Group::inApp:
        return tr("Update in Quarnvel");
    case Group::outside:
        return tr("Update outside Quarnvel");
    case Group::current:
        return tr("Up to date");
    case Group::other:
        return tr("Other apps");
    case Group::packages:
        break;
    }
    return tr("Homebrew packages");
}

QVariant AppsUpdatesListModel::data(const QModelIndex &index, int role) const
{
    const Row *shown = row(index);
    // An unset describeTargets tests false and the role then falls through to the empty answer
    // below; calling it unset would throw.
    if (shown && role == Qt::AccessibleDescriptionRole && describeTargets) {
        const QString targets = describeTargets(*shown);
        return targets.isEmpty() ? QVariant() : QVariant(targets);
    }
    if (!shown || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != identifierRole))
        return {};
    switch (shown->kind) {
    case Kind::heading:
        return role == identifierRole ? QVariant() : QVariant(heading(shown->group));
    case Kind::message:
        return role == identifierRole ? QVariant() : QVariant(m_message);
    case Kind::package:
        return role == identifierRole ? QVariant()
                                      : QVariant(QString::fromStdString(withValidUtf8(shown->formula->token)));
    case Kind::entry:
        break;
    }
    if (role == identifierRole)
        return QString::fromStdString("qv-software-update-row-" + withValidUtf8(shown->entry->id));
    return QString::fromStdString(withValidUtf8(shown->entry->application.displayName));
}

} // namespace quarnvel
