#pragma once

#include "status/engine/StatusProcess.h"

#include <QAbstractTableModel>

#include <unordered_set>
#include <vector>

namespace quarnvel {

// The process groups in the order shown, one row each, kept by leader pid: a new sample
// removes, inserts and moves rows and reports dataChanged only for groups whose figures changed.
class StatusProcessTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, memory, cpu, energy, pid, actions, columnTotal };

    explicit StatusProcessTableModel(QObject *parent = nullptr);

    void setGroups(std::vector<StatusProcessGroup> groups);
    [[nodiscard]] const std::vector<StatusProcessGroup> &groups() const { return m_groups; }
    [[nodiscard]] const StatusProcessGroup &group(int row) const { return m_groups[static_cast<std::size_t>(row)]; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The cell texts, as the rows draw them.
    [[nodiscard]] static QString text(const StatusProcessGroup &group, Column column);

    // Departures in more runs than this show the rows afresh.
    static constexpr int maximumRemovals = 4;

private:
    [[nodiscard]] int departedRuns(const std::unordered_set<pid_t> &kept) const;
    void removeMissing(const std::vector<StatusProcessGroup> &fresh);
    void appendNew(const std::vector<StatusProcessGroup> &fresh);
    void reorder(const std::vector<StatusProcessGroup> &fresh);

    std::vector<StatusProcessGroup> m_groups;
};

} // namespace quarnvel
