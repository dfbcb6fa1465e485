/*
 * Decides whether a process group may be quit, carries the quit out and writes the text summary of
 * a group. The cgroup path tells application units, login session scopes and paths without systemd
 * units apart. Marking the session infrastructure sets a flag on the sampled processes that the
 * quit check reads later, so it has to run before they are grouped and offered for quitting.
 * Performing a quit repeats that check, compares start ticks with the live process table, then
 * asks windows to close or signals the leader. No state is kept here between calls.
 */
#include "status/engine/StatusProcessActions.h"

#include "platform/ProcessSignal.h"
#include "platform/TextFields.h"
#include "platform/X11WindowClose.h"
#include "status/engine/StatusFormat.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace quarnvel {

namespace {

// Null when no member has the leader's pid. The pointer leads into the group's own members and is
// good only as long as they are.
const StatusProcess *leader(const StatusProcessGroup &group)
{
    const auto found = std::ranges::find(group.members, group.leaderPID, &StatusProcess::pid);
    return found == group.members.end() ? nullptr : &*found;
}

// Rounds to one decimal, so 12.34 becomes "12.3"; a text too long for the buffer is cut, not
// written past its end.
std::string percent(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

bool StatusProcessActions::isQuittableUnit(const std::string &cgroup)
{
    const auto units = splitFields(cgroup, "/");
    if (units.empty() || cgroup.find("/user@") == std::string::npos)
        return false;
    // The last element is the unit that holds the process. Session scopes and init.scope are
    // refused first, before the wider tests below can let them through.
    const std::string_view unit = units.back();
    if (unit.starts_with("session-") || unit == "init.scope")
        return false;
    // Such a scope counts anywhere below the user's manager, even outside app.slice.
    if (unit.starts_with("app-") && unit.ends_with(".scope"))
        return true;
    return std::ranges::find(units, std::string_view("app.slice")) != units.end();
}

bool StatusProcessActions::isSessionScope(const std::string &cgroup)
{
    // "/user.slice/user-1000.slice/session-2.scope"; read on every sample, so without allocating.
    constexpr std::string_view users = "/user.slice/user-";
    if (!std::string_view(cgroup).starts_with(users))
        return false;
    // For the path above this leaves "1000.slice/session-2.scope": the part before the slash must
    // end the user's slice, the part after it must be the scope.
    const std::string_view rest = std::string_view(cgroup).substr(users.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !rest.substr(0, slash).ends_with(".slice"))
        return false;
    const std::string_view unit = rest.substr(slash + 1);
    // A further slash means a cgroup nested below the scope, which isn't the scope itself.
    return unit.starts_with("session-") && unit.ends_with(".scope") && unit.find('/') == std::string_view::npos;
}

bool StatusProcessActions::saysNothingOfSessions(const std::string &cgroup)
{
    // Read on every sample, so without allocating.
    std::string_view rest = cgroup;
    // Goes through the path one element at a time and stops at the first that has a systemd
    // suffix. "/" and an empty path have none and give true, as does "/docker/abc";
    // "/system.slice/foo" gives false at its first element.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view unit = rest.substr(0, slash);
        if (unit.ends_with(".slice") || unit.ends_with(".scope") || unit.ends_with(".service"))
            return false;
        // The last element has no slash after it, so all that remains is dropped. Adding 1 to npos
        // would give 0, remove nothing and never end the loop.
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    }
    return true;
}

// Works in three passes: find the leader of each session scope, set the flag of each process
// afresh, then add the ancestors. The second pass overwrites the flag, true or false, so the
// ancestors must be marked after it.
void StatusProcessActions::markSessionInfrastructure(
    std::vector<StatusProcess> &processes, pid_t self, std::optional<pid_t> windowManager)
{
    // Names are the executable's, as stat's command name is cut at 15 bytes.
    static constexpr std::string_view displayServers[]
        = {"X", "Xorg", "Xwayland", "Xvfb", "Xephyr", "Xvnc", "Xtigervnc", "Xnest", "xinit", "startx"};
    static constexpr std::string_view sessionBuses[]
        = {"dbus-daemon", "dbus-broker", "dbus-broker-launch", "dbus-launch", "dbus-run-session"};
    static constexpr std::string_view sessionAndWindowManagers[] = {"gnome-session", "gnome-session-binary",
        "gnome-shell", "xfce4-session", "xfwm4", "startxfce4", "lxsession", "lxqt-session", "mate-session", "marco",
        "cinnamon-session", "cinnamon", "muffin", "ksmserver", "kwin_x11", "kwin_wayland", "startplasma-x11",
        "plasmashell", "openbox", "openbox-session", "fluxbox", "blackbox", "icewm", "icewm-session", "fvwm", "fvwm3",
        "twm", "ctwm", "i3", "sway", "awesome", "bspwm", "dwm", "herbstluftwm", "xmonad", "metacity", "mutter",
        "compiz", "enlightenment", "jwm", "wmaker", "matchbox-window-manager", "labwc", "wayfire", "weston"};
    const auto named = [](const StatusProcess &process) {
        std::string_view name = process.path ? std::string_view(*process.path) : std::string_view(process.name);
        // Keeps what follows the last slash: "/usr/bin/i3" becomes "i3". Without a slash, npos + 1
        // wraps to 0 and the name stays whole.
        name.remove_prefix(std::min(name.size(), name.rfind('/') + 1));
        const auto in = [name](const auto &names) { return std::ranges::find(names, name) != std::end(names); };
        // authentication agents: polkit-gnome-authentication-agent-1, lxpolkit, xfce-polkit, …
        return name.find("polkit") != std::string_view::npos || in(displayServers) || in(sessionBuses)
            || in(sessionAndWindowManagers);
    };
    // Sessions are few: a list of their leaders.
    std::vector<std::pair<std::string_view, const StatusProcess *>> leaders;
    // The list holds views of the cgroup strings and pointers to the processes, so the vector must
    // not grow or be reordered while it is in use.
    for (const StatusProcess &process : processes) {
        if (!isSessionScope(process.cgroup))
            continue;
        auto found
            = std::ranges::find(leaders, std::string_view(process.cgroup), &decltype(leaders)::value_type::first);
        // The earliest start wins, and equal start ticks go to the lower pid: ticks 500 with pid
        // 12 comes before ticks 500 with pid 40.
        if (found == leaders.end())
            leaders.emplace_back(process.cgroup, &process);
        else if (std::pair(process.startTicks, process.pid) < std::pair(found->second->startTicks, found->second->pid))
            found->second = &process;
    }
    std::vector<pid_t> leaderPIDs;
    for (const auto &leader : leaders)
        leaderPIDs.push_back(leader.second->pid);
    const auto isLeader = [&leaderPIDs](pid_t pid) { return std::ranges::find(leaderPIDs, pid) != leaderPIDs.end(); };
    for (StatusProcess &process : processes) {
        // Only direct children of a leader count here. Deeper descendants, such as an application
        // started from a menu, stay quittable unless their name is listed.
        if (isSessionScope(process.cgroup))
            process.sessionInfrastructure = isLeader(process.pid) || isLeader(process.parentPID) || named(process);
        else
            process.sessionInfrastructure = saysNothingOfSessions(process.cgroup) && named(process);
    }
    // Quitting an ancestor (the terminal or session it was started from) would end this
    // program, or the window manager and with it the session, too.
    const auto markWithAncestors = [&processes](pid_t pid) {
        // Stops below pid 2, at a parent that isn't in the list, or after as many steps as there
        // are processes, which ends a loop such as 10, 11, 10.
        for (std::size_t steps = 0; pid > 1 && steps < processes.size(); ++steps) { // a torn table may hold a loop
            const auto found = std::ranges::find(processes, pid, &StatusProcess::pid);
            if (found == processes.end())
                break;
            found->sessionInfrastructure = true;
            pid = found->parentPID;
        }
    };
    markWithAncestors(self);
    if (windowManager)
        markWithAncestors(*windowManager);
}

// Judges the group by its leader alone, with the owner, flags and cgroup the sample recorded. A
// group whose leader isn't among its members is refused.
bool StatusProcessActions::canQuit(const StatusProcessGroup &group)
{
    // To kill(), 0 and negative pids mean whole process groups, and 1 is init, so none of them may
    // pass as a leader.
    if (group.leaderPID <= 1 || group.leaderPID == ::getpid())
        return false;
    const StatusProcess *member = leader(group);
    if (member == nullptr || member->uid != ::getuid() || member->sessionInfrastructure)
        return false;
    if (!group.executablePath && !member->path)
        return false; // a kernel thread, or a process that hides what it runs
    // Without units there is nothing in the cgroup to judge by, so owning a window decides alone
    // and the unit tests below are skipped.
    if (saysNothingOfSessions(member->cgroup))
        return member->ownsWindow;
    return isQuittableUnit(member->cgroup) || isSessionScope(member->cgroup);
}

StatusQuitRequests StatusQuitRequests::production()
{
    // The display is looked up inside each function, so building the requests doesn't yet reach
    // for it.
    return {.closable = [](const std::vector<pid_t> &pids) { return X11WindowClose::production().closable(pids); },
        .close = [](const std::vector<pid_t> &pids) { return X11WindowClose::production().close(pids); }};
}

// A pid may have passed to another process since the sample, so the start ticks must match too.
// Members that have ended or can't be read are left out.
std::vector<pid_t> StatusProcessActions::runningMembers(const StatusProcessGroup &group, const ProcessTable &table)
{
    std::vector<pid_t> pids;
    for (const StatusProcess &member : group.members) {
        const auto usage = table.usageOf(member.pid);
        if (usage && usage->startTime == member.startTicks)
            pids.push_back(member.pid);
    }
    return pids;
}

std::optional<std::string> StatusProcessActions::perform(StatusPendingAction::Kind kind,
    const StatusProcessGroup &group, const ProcessTable &table, const StatusQuitRequests &requests)
{
    if (!canQuit(group))
        return group.name + " can't be quit from Quarnvel.";
    // An empty close function, as in the default requests, skips the windows and goes straight to
    // the signal.
    if (kind == StatusPendingAction::Kind::quit && requests.close) {
        // Only while the leader is still the sampled process: a reused pid is not the application.
        const std::vector<pid_t> running = runningMembers(group, table);
        if (std::ranges::find(running, group.leaderPID) == running.end())
            return group.name + " couldn't be stopped.";
        // One window asked is enough to count as success. Nothing here waits for the processes to
        // end, and no signal follows.
        if (requests.close(running) > 0)
            return std::nullopt;
    }
    // Without windows to ask, quit is SIGTERM, which most programs take as the end at once.
    const int signal = kind == StatusPendingAction::Kind::quit ? SIGTERM : SIGKILL;
    // The leader can't be null here, because canQuit has already found it among the members. Its
    // start ticks go along so that a reused pid isn't signalled.
    if (!signalProcess(table, group.leaderPID, leader(group)->startTicks, signal))
        return group.name + " couldn't be stopped.";
    return std::nullopt;
}

// Builds plain text with one line per fact and leaves out the path or user when absent. From the
// details it takes the user alone; the figures are the group's sums.
std::string StatusProcessActions::summary(const StatusProcessGroup &group, const StatusProcessDetails &details)
{
    const std::size_t count = group.members.size();
    std::string text = group.name + " — " + std::to_string(count) + (count == 1 ? " process" : " processes");
    text += "\nCPU " + percent(group.cpuPercent) + "% · Memory " + StatusFormat::memoryBytes(group.memoryBytes)
        + " · Power " + StatusFormat::milliwatts(group.powerWatts) + " mW";
    if (group.executablePath)
        text += "\nPath: " + *group.executablePath;
    if (details.user)
        text += "\nUser: " + *details.user;
    text += "\nProcesses:";
    // Members appear in the order the group holds them, which the sampler sets to largest memory
    // first.
    for (const StatusProcess &member : group.members) {
        text += "\n  " + member.name + " (" + std::to_string(member.pid) + ") "
            + StatusFormat::memoryBytes(member.memoryBytes) + " " + percent(member.cpuPercent) + "%";
    }
    return text;
}

} // namespace quarnvel
