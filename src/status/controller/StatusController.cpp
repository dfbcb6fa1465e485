/*
 * Runs the sampling loop behind the Status page and turns its samples into a health score,
 * histories and the state of the inspected process group. A loop needs both m_wanted and
 * m_visible; setWanted(true) only records the wish, so resume() or updateVisibility() has to
 * follow it. step() then samples in a task, hands the result to apply() and schedules itself
 * through the wait dependency until stop() clears m_loop. Quitting takes two calls: request()
 * stores a pending action and confirmPendingAction() carries it out.
 */
#include "status/controller/StatusController.h"

#include "status/engine/StatusHealthScore.h"
#include "status/engine/StatusProcessActions.h"
#include "status/engine/StatusProcessOrdering.h"

#include <QPointer>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::size_t historyLength = 40;
constexpr double drainThreshold = 0.1;

// With its pid, what tells the leader from a later process given the same pid.
std::optional<std::uint64_t> leaderStart(const StatusProcessGroup &group)
{
    const auto leader = std::ranges::find(group.members, group.leaderPID, &StatusProcess::pid);
    return leader == group.members.end() ? std::nullopt : std::optional(leader->startTicks);
}

} // namespace

StatusController::StatusController(
    StatusDependencies dependencies, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_interval(interval)
{
}

void StatusController::setInspected(std::optional<StatusProcessGroup> group)
{
    m_inspected = std::move(group);
    m_inspectedEnded = false;
    emit inspectedChanged();
}

void StatusController::setPendingAction(std::optional<StatusPendingAction> action)
{
    m_pendingAction = std::move(action);
    emit pendingActionChanged();
}

void StatusController::setActionMessage(std::optional<std::string> message)
{
    m_actionMessage = std::move(message);
    emit actionMessageChanged();
}

void StatusController::setWanted(bool wanted)
{
    m_wanted = wanted;
    if (!wanted)
        stop();
}

void StatusController::resume()
{
    if (!m_wanted || !m_visible || m_loop)
        return;
    // A loop takes a fresh number, so a delay left over from an earlier one finds a mismatch. If
    // loop 1 is stopped while waiting and loop 2 starts, the old callback compares 2 with 1 and
    // does nothing.
    m_loop = ++m_loops;
    step(*m_loop, true);
}

void StatusController::stop()
{
    // A sample in flight lands no more.
    m_loop.reset();
    m_sample.abandon();
}

void StatusController::updateVisibility(bool applicationHidden, std::optional<bool> mainWindowSeen)
{
    m_visible = !applicationHidden && mainWindowSeen.value_or(true);
    if (m_visible)
        resume();
    else
        stop();
}

void StatusController::step(std::uint64_t loop, bool baseline)
{
    auto work = [reset = m_dependencies.reset, sample = m_dependencies.sample, apps = m_dependencies.runningApps(),
                    baseline](std::stop_token) {
        // A loop begins from fresh baselines.
        if (baseline)
            reset();
        return sample(apps);
    };
    m_sample.start({}, std::move(work), [this, loop, baseline](StatusSnapshot sample) {
        apply(std::move(sample), baseline);
        // The sample after the baseline comes after 1000 ms whatever the interval, so the first
        // figures with rates don't wait for a long one.
        const auto delay = baseline ? std::chrono::milliseconds(1000) : m_interval;
        // stop() abandons the task but not this delay, which may end after the controller is
        // destroyed; the guarded pointer is therefore tested before m_loop is read.
        m_dependencies.wait(delay, [self = QPointer<StatusController>(this), loop] {
            if (self && self->m_loop == loop)
                self->step(loop, false);
        });
    });
}

void StatusController::push(double value, std::vector<double> &history)
{
    history.push_back(value);
    // Keeps the newest 40 values: adding the 41st drops the first.
    if (history.size() > historyLength)
        history.erase(history.begin(), history.end() - historyLength);
}

void StatusController::apply(StatusSnapshot sample, bool baseline)
{
    // The figures on screen stay until a sample with rates replaces them.
    if (baseline && m_snapshot)
        return;
    m_health = StatusHealthScore::evaluate(sample.cpu, sample.memory, sample.disk, sample.battery);
    m_snapshot = std::move(sample);
    emit snapshotChanged();
    if (baseline)
        return;
    if (m_snapshot->cpu.usage)
        push(*m_snapshot->cpu.usage, m_cpuHistory);
    if (m_snapshot->gpu.usage)
        push(*m_snapshot->gpu.usage, m_gpuHistory);
    const StatusMemory &memory = m_snapshot->memory;
    // A percentage capped at 100: 6 GiB used of 8 GiB gives 75, and a total of zero gives 0 in
    // place of a division by zero.
    push(memory.totalBytes == 0
            ? 0
            : std::min(static_cast<double>(memory.usedBytes) / static_cast<double>(memory.totalBytes) * 100, 100.0),
        m_memoryHistory);
    emit historiesChanged();
    if (m_inspected && !m_inspectedEnded) {
        const auto &groups = m_snapshot->processes;
        const auto found = std::ranges::find(groups, m_inspected->leaderPID, &StatusProcessGroup::leaderPID);
        // The same leader pid with another start time is a different process, so the group is
        // marked ended instead of taking over the newcomer's figures. Once ended, it isn't looked
        // up again until setInspected() clears the mark.
        if (found != groups.end() && leaderStart(*found) == leaderStart(*m_inspected)) {
            setInspected(*found);
        } else {
            m_inspectedEnded = true;
            emit inspectedChanged();
        }
    }
}

std::vector<StatusProcessGroup> StatusController::sortedProcesses() const
{
    if (!m_snapshot)
        return {};
    return StatusProcessOrdering::sorted(m_snapshot->processes, m_sort, m_sortAscending);
}

void StatusController::toggleSort(StatusProcessSort column)
{
    if (column == m_sort) {
        m_sortAscending = !m_sortAscending;
    } else {
        m_sort = column;
        // A newly chosen column begins ascending for names and pids, descending for the rest;
        // choosing it again flips the direction.
        m_sortAscending = column == StatusProcessSort::name || column == StatusProcessSort::pid;
    }
    emit sortChanged();
}

std::optional<StatusProcessGroup> StatusController::heaviestDrain() const
{
    if (!m_snapshot)
        return std::nullopt;
    std::vector<const StatusProcessGroup *> candidates;
    for (const auto &group : m_snapshot->processes) {
        if (group.powerWatts >= drainThreshold)
            candidates.push_back(&group);
    }
    // One application at or above the threshold rules out the other groups: an application at 0.5
    // W is chosen over a non-application at 3 W.
    if (std::ranges::any_of(candidates, &StatusProcessGroup::isApplication))
        std::erase_if(candidates, [](const StatusProcessGroup *group) { return !group->isApplication; });
    const StatusProcessGroup *heaviest = nullptr;
    for (const auto *group : candidates) {
        if (heaviest == nullptr || group->powerWatts > heaviest->powerWatts)
            heaviest = group;
    }
    return heaviest ? std::optional(*heaviest) : std::nullopt;
}

void StatusController::request(StatusPendingAction::Kind kind, const StatusProcessGroup &group)
{
    if (StatusProcessActions::canQuit(group)) {
        // The question says what will happen: windows asked to close, or a signal.
        const auto &closable = m_dependencies.quitRequests.closable;
        const bool closesWindows = kind == StatusPendingAction::Kind::quit && closable
            && closable(StatusProcessActions::runningMembers(group, ProcessTable::production())) > 0;
        setPendingAction(StatusPendingAction {kind, group, closesWindows});
    } else {
        setActionMessage(
            group.name + " is part of the system or belongs to another user, so Quarnvel won't quit it.");
    }
}

void StatusController::confirmPendingAction()
{
    if (!m_pendingAction)
        return;
    // The action is taken out and cleared before it is performed, so a second confirmation finds
    // nothing pending.
    const StatusPendingAction action = std::move(*m_pendingAction);
    setPendingAction(std::nullopt);
    setActionMessage(StatusProcessActions::perform(
        action.kind, action.group, ProcessTable::production(), m_dependencies.quitRequests));
}

} // namespace quarnvel
