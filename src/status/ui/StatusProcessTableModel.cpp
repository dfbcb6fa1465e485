/*
 * Brings the shown rows to a new sample step by step, so that views and persistent indexes can
 * follow a group by its leader pid. setGroups() removes departed rows, appends new ones, puts all
 * in the sample's order and then compares figures row by row. Each step relies on the one before:
 * reorder() needs both lists to hold the same leaders, and the comparison needs them in the same
 * order. When rows can't be followed, or too many runs departed, the model is reset instead.
 * data() reads the stored groups and formats them on request.
 */
#include "status/ui/StatusProcessTableModel.h"

#include "status/engine/StatusFormat.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace quarnvel {

StatusProcessTableModel::StatusProcessTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int StatusProcessTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and the cells of a table have no rows beneath them.
    return parent.isValid() ? 0 : static_cast<int>(m_groups.size());
}

int StatusProcessTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QString StatusProcessTableModel::text(const StatusProcessGroup &group, Column column)
{
    switch (column) {
    case name:
        return QString::fromStdString(group.name);
    case memory:
        // The unsigned count is capped at the largest signed 64-bit value, so that converting it
        // to a signed number can't turn it negative.
        return QString::fromStdString(StatusFormat::memoryBytes(
            std::min<std::uint64_t>(group.memoryBytes, std::numeric_limits<std::int64_t>::max())));
    case cpu:
        return QString::asprintf("%.1f", group.cpuPercent);
    case energy:
        return QString::fromStdString(StatusFormat::milliwatts(group.powerWatts));
    case pid:
        return QString::number(group.leaderPID);
    default:
        return {};
    }
}

QVariant StatusProcessTableModel::data(const QModelIndex &index, int role) const
{
    // group() does not check its row, so indexes that are invalid, out of range or from another
    // model have to be turned away first.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StatusProcessGroup &shown = group(index.row());
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return text(shown, column);
    case Qt::AccessibleTextRole:
        // The actions column has no text of its own, so a screen reader gets a label naming the
        // group.
        return column == actions ? tr("Actions for ") + QString::fromStdString(shown.name) : text(shown, column);
    case Qt::ToolTipRole:
        return column == name ? tr("Shows processes, threads and disk activity") : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column == name ? Qt::AlignLeft | Qt::AlignVCenter
                : column == actions               ? Qt::AlignCenter
                                                  : Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

void StatusProcessTableModel::setGroups(std::vector<StatusProcessGroup> groups)
{
    std::unordered_set<pid_t> leaders;
    for (const auto &group : groups)
        leaders.insert(group.leaderPID);
    // Leaders are unique in a sample; should one repeat, no row can be followed. Many
    // scattered departures cost the view more one run at a time than shown afresh.
    if (leaders.size() != groups.size() || departedRuns(leaders) > maximumRemovals) {
        beginResetModel();
        m_groups = std::move(groups);
        endResetModel();
        return;
    }
    // Afterwards both lists hold the same leaders, though perhaps in a different order.
    removeMissing(groups);
    appendNew(groups);
    reorder(groups);
    // Both lists now have the same length and the same leader at each row, so equal row numbers
    // mean the same group.
    for (std::size_t row = 0; row < m_groups.size(); ++row) {
        if (m_groups[row] == groups[row])
            continue;
        m_groups[row] = std::move(groups[row]);
        const int at = static_cast<int>(row);
        emit dataChanged(index(at, 0), index(at, columnTotal - 1));
    }
}

// Counts the stretches of neighbouring rows whose leader is not kept, each of which costs
// removeMissing() one removal. With leaders 10, 11, 12, 13 and only 12 kept, 10 and 11 form one
// run and 13 another, which gives 2.
int StatusProcessTableModel::departedRuns(const std::unordered_set<pid_t> &kept) const
{
    int runs = 0;
    bool inRun = false;
    for (const auto &group : m_groups) {
        const bool departed = !kept.contains(group.leaderPID);
        runs += departed && !inRun ? 1 : 0;
        inRun = departed;
    }
    return runs;
}

void StatusProcessTableModel::removeMissing(const std::vector<StatusProcessGroup> &fresh)
{
    std::unordered_set<pid_t> kept;
    for (const auto &group : fresh)
        kept.insert(group.leaderPID);
    // From the end, one contiguous run at a time.
    int last = static_cast<int>(m_groups.size()) - 1;
    // Removing from the end leaves the numbers of the rows still to be checked unchanged. With
    // leaders 10, 11, 12, 13 and only 12 kept, row 3 goes first, row 2 stays, then rows 0 to 1 go
    // together.
    while (last >= 0) {
        if (kept.contains(group(last).leaderPID)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !kept.contains(group(first - 1).leaderPID))
            --first;
        beginRemoveRows({}, first, last);
        // The announced last row is inclusive while the end of erase is exclusive, hence the + 1.
        m_groups.erase(m_groups.begin() + first, m_groups.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

// New groups go to the end whatever their place in the sample; reorder() moves them there.
void StatusProcessTableModel::appendNew(const std::vector<StatusProcessGroup> &fresh)
{
    std::unordered_set<pid_t> present;
    for (const auto &group : m_groups)
        present.insert(group.leaderPID);
    std::vector<StatusProcessGroup> added;
    for (const auto &group : fresh) {
        if (!present.contains(group.leaderPID))
            added.push_back(group);
    }
    // With nothing to add, the announced last row would lie before the first.
    if (added.empty())
        return;
    const int first = static_cast<int>(m_groups.size());
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    std::ranges::move(added, std::back_inserter(m_groups));
    endInsertRows();
}

void StatusProcessTableModel::reorder(const std::vector<StatusProcessGroup> &fresh)
{
    const bool same
        = std::ranges::equal(m_groups, fresh, {}, &StatusProcessGroup::leaderPID, &StatusProcessGroup::leaderPID);
    if (same)
        return;
    // The target row of each leader. The lookups below throw for a leader that is not in the
    // sample, so departed rows must be gone by now.
    std::unordered_map<pid_t, int> rowOf;
    for (std::size_t row = 0; row < fresh.size(); ++row)
        rowOf.emplace(fresh[row].leaderPID, static_cast<int>(row));
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read only after the announcement, because views and proxies may create persistent indexes in
    // response to it.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after << index(rowOf.at(group(old.row()).leaderPID), old.column());
    // The old figures move with their rows, so the comparison after still finds the changes.
    std::vector<StatusProcessGroup> moved(m_groups.size());
    for (auto &group : m_groups)
        moved[static_cast<std::size_t>(rowOf.at(group.leaderPID))] = std::move(group);
    m_groups = std::move(moved);
    // Done before layoutChanged, so that listeners find their indexes already pointing at the new
    // rows.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace quarnvel
