#pragma once

#include "platform/DesktopApplications.h"
#include "platform/ProcessListing.h"
#include "platform/ProcessPidfds.h"
#include "platform/ProcessTable.h"
#include "platform/ProcessWalk.h"
#include "status/engine/StatusProcessActions.h"
#include "status/engine/StatusSnapshot.h"
#include "status/engine/StatusSystemSampler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quarnvel {

// What the status controller samples with; tests hand in their own engine and timer.
struct StatusDependencies {
    // Called on one worker thread at a time.
    std::function<void()> reset;
    std::function<StatusSnapshot(const StatusListedApps &)> sample;
    // Called on the main thread.
    std::function<StatusListedApps()> runningApps;
    // Runs done on the main thread after delay.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> done)> wait;
    // Where a quit asks an application's windows to close; empty asks none.
    StatusQuitRequests quitRequests;

    // The machine's /proc and /sys, or fixtures in their place, the desktop entries of these
    // applications and the sensor keys the application opens (none: no temperatures or fans);
    // the real timer.
    [[nodiscard]] static StatusDependencies forRoots(const StatusRoots &roots,
        DesktopApplications applications = DesktopApplications({}), StatusSensors::Opener sensors = {});
    [[nodiscard]] static StatusDependencies production(StatusSensors::Opener sensors);
};

// The user's running applications from the process table: every process of the user
// with an application identifier, named after its bundle, else the identifier. What a
// process is gets looked up when it is new, on the call after when it had only just started
// (a process may exec into the application then), and then every rereadCalls calls; whether an
// application's process still runs is checked on every call. A process that becomes an
// application later than that, or a pid reused by one, is seen at most rereadCalls calls late,
// as is a process started with a pid of its choosing, which the table's listing takes in only then.
class StatusRunningApps {
public:
    // monotonicNanoseconds: CLOCK_MONOTONIC by default. An application outside a bundle is
    // named, and has its icon, after its id's desktop entry among applications, else its id.
    StatusRunningApps(ProcessTable table, uid_t uid, std::function<std::uint64_t()> monotonicNanoseconds = {},
        DesktopApplications applications = DesktopApplications({}));
    // The applications, with the listing they were found in.
    [[nodiscard]] StatusListedApps current();

    static constexpr std::uint64_t rereadCalls = 15;

private:
    [[nodiscard]] std::optional<StatusRunningApp> runningApp(const ProcessInfo &process);

    struct Known {
        std::uint64_t started = 0;
        std::optional<StatusRunningApp> app;
        bool confirmed = false;
    };

    ProcessTable m_table;
    uid_t m_uid;
    std::function<std::uint64_t()> m_monotonicNanoseconds;
    DesktopApplications m_applications; // read once per id, not on each call
    using KnownProcesses = std::vector<std::pair<pid_t, Known>>; // in pid order
    KnownProcesses m_known;
    KnownProcesses m_knownRoom; // the room of the next m_known
    ProcessPidfds m_followedApps; // the applications' processes, checked on every call
    ProcessWalkFiles m_lookFiles; // what a look at a known process reads again
    ProcessListing m_listing {rereadCalls}; // the table, walked in full every rereadCalls calls
    std::uint64_t m_calls = 0;
};

} // namespace quarnvel
