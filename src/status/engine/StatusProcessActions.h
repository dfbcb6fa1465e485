#pragma once

#include "platform/ProcessTable.h"
#include "status/engine/StatusProcess.h"
#include "status/engine/StatusProcessDetails.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// How a quit reaches an application before any signal: its windows asked to close, as their
// close button would. Each gives the number of windows; tests hand in their own.
struct StatusQuitRequests {
    std::function<std::size_t(const std::vector<pid_t> &)> closable;
    std::function<std::size_t(const std::vector<pid_t> &)> close;

    // The X11 display of the session, where there is one.
    [[nodiscard]] static StatusQuitRequests production();
};

// Whether a group may be quit from here, quitting it, and its copied summary.
struct StatusProcessActions {
    StatusProcessActions() = delete;

    // The user's own application units: members of app.slice or an app-*.scope of the
    // user's manager, never init.scope or the manager's own services.
    [[nodiscard]] static bool isQuittableUnit(const std::string &cgroup);
    // A login session's own scope, where sessions without per-application scopes (startx,
    // many X desktops) run every application.
    [[nodiscard]] static bool isSessionScope(const std::string &cgroup);
    // A cgroup without systemd's units, as where systemd does not run ("/" for every process)
    // or its hierarchy is not the container's.
    [[nodiscard]] static bool saysNothingOfSessions(const std::string &cgroup);
    // Marks what keeps the sessions running, which is never quit: in each session scope its
    // leader (the earliest started) and the leader's children; there and where the cgroup
    // says nothing of sessions, the display server, window managers, session bus and
    // authentication agent; the window manager of the display with its ancestors, and this
    // program with its ancestors.
    static void markSessionInfrastructure(
        std::vector<StatusProcess> &processes, pid_t self, std::optional<pid_t> windowManager = {});
    // Where the cgroup says nothing of sessions, a process that owns a window on the user's
    // display is an application.
    [[nodiscard]] static bool canQuit(const StatusProcessGroup &group);
    // The members still running as the sample saw them, whose windows a quit addresses.
    [[nodiscard]] static std::vector<pid_t> runningMembers(const StatusProcessGroup &group, const ProcessTable &table);
    // Nothing on success, else the sentence for the user. A quit first asks the members'
    // windows to close; without any, and for a force quit, only the leader is signalled,
    // and only while it is still the process the sample saw.
    [[nodiscard]] static std::optional<std::string> perform(StatusPendingAction::Kind kind,
        const StatusProcessGroup &group, const ProcessTable &table = ProcessTable::production(),
        const StatusQuitRequests &requests = {});
    [[nodiscard]] static std::string summary(const StatusProcessGroup &group, const StatusProcessDetails &details);
};

} // namespace quarnvel
