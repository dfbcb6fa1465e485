#pragma once

#include "foundation/qt/ControllerTask.h"
#include "status/controller/StatusDependencies.h"
#include "status/engine/StatusSnapshot.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The Status page's model: samples while the page is shown and the main window can be
// seen, and publishes each snapshot with its health and short histories.
class StatusController : public QObject {
    Q_OBJECT

public:
    StatusController(StatusDependencies dependencies, std::chrono::milliseconds interval, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<StatusSnapshot> &snapshot() const { return m_snapshot; }
    [[nodiscard]] const std::optional<StatusHealth> &health() const { return m_health; }
    [[nodiscard]] const std::vector<double> &cpuHistory() const { return m_cpuHistory; }
    [[nodiscard]] const std::vector<double> &gpuHistory() const { return m_gpuHistory; }
    [[nodiscard]] const std::vector<double> &memoryHistory() const { return m_memoryHistory; }
    [[nodiscard]] StatusProcessSort sort() const { return m_sort; }
    [[nodiscard]] bool sortAscending() const { return m_sortAscending; }
    [[nodiscard]] const std::optional<StatusProcessGroup> &inspected() const { return m_inspected; }
    // The inspected group's leader has ended (or its pid is another process's now): its last
    // figures stay, and nothing may be done to it.
    [[nodiscard]] bool inspectedEnded() const { return m_inspectedEnded; }
    [[nodiscard]] const std::optional<StatusPendingAction> &pendingAction() const { return m_pendingAction; }
    [[nodiscard]] const std::optional<std::string> &actionMessage() const { return m_actionMessage; }
    void setInspected(std::optional<StatusProcessGroup> group);
    void setPendingAction(std::optional<StatusPendingAction> action);
    void setActionMessage(std::optional<std::string> message);

    [[nodiscard]] bool wanted() const { return m_wanted; }
    [[nodiscard]] bool visible() const { return m_visible; }
    [[nodiscard]] bool sampling() const { return m_loop.has_value(); }
    // The page comes on screen (true) or leaves it (false, which stops the loop).
    void setWanted(bool wanted);
    void resume();
    // The application is hidden, or the main window is minimised or not exposed; a missing
    // main window counts as seen.
    void updateVisibility(bool applicationHidden, std::optional<bool> mainWindowSeen);

    [[nodiscard]] std::vector<StatusProcessGroup> sortedProcesses() const;
    void toggleSort(StatusProcessSort column);
    [[nodiscard]] std::optional<StatusProcessGroup> heaviestDrain() const;
    void request(StatusPendingAction::Kind kind, const StatusProcessGroup &group);
    // The page confirmed the pending action: carry it out and publish its outcome.
    void confirmPendingAction();

    static void push(double value, std::vector<double> &history);

signals:
    void snapshotChanged();
    void historiesChanged();
    void sortChanged();
    void inspectedChanged();
    void pendingActionChanged();
    void actionMessageChanged();

private:
    void step(std::uint64_t loop, bool baseline);
    void apply(StatusSnapshot sample, bool baseline);
    void stop();

    StatusDependencies m_dependencies;
    std::chrono::milliseconds m_interval;
    std::optional<StatusSnapshot> m_snapshot;
    std::optional<StatusHealth> m_health;
    std::vector<double> m_cpuHistory;
    std::vector<double> m_gpuHistory;
    std::vector<double> m_memoryHistory;
    StatusProcessSort m_sort = StatusProcessSort::memory;
    bool m_sortAscending = false;
    std::optional<StatusProcessGroup> m_inspected;
    bool m_inspectedEnded = false;
    std::optional<StatusPendingAction> m_pendingAction;
    std::optional<std::string> m_actionMessage;
    std::optional<std::uint64_t> m_loop; // the running loop's number
    std::uint64_t m_loops = 0;
    ControllerTask m_sample {this}; // the loop's sample in flight
    bool m_visible = true;
    bool m_wanted = false;
};

} // namespace quarnvel
