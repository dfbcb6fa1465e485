#include "status/engine/StatusProcessActions.h"

#include "platform/ProcessSignal.h"
#include "platform/TextFields.h"
#include "status/engine/StatusFormat.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace quarnvel {

namespace {

const StatusProcess *leader(const StatusProcessGroup &group)
{
    const auto found = std::ranges::find(group.members, group.leaderPID, &StatusProcess::pid);
    return found == group.members.end() ? nullptr : &*found;
}

std::string percent(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

bool StatusProcessActions::isSystemPath(const std::optional<std::string> &path)
{
    if (!path)
        return true;
    constexpr const char *prefixes[] = {"/System/", "/usr/", "/bin/", "/sbin/", "/Library/Apple/", "/private/var/"};
    return std::ranges::any_of(prefixes, [&](const char *prefix) { return path->starts_with(prefix); });
}

bool StatusProcessActions::isQuittableUnit(const std::string &cgroup)
{
    const auto units = splitFields(cgroup, "/");
    if (units.empty() || cgroup.find("/user@") == std::string::npos)
        return false;
    const std::string_view unit = units.back();
    if (unit.starts_with("session-") || unit == "init.scope")
        return false;
    if (unit.starts_with("app-") && unit.ends_with(".scope"))
        return true;
    return std::ranges::find(units, std::string_view("app.slice")) != units.end();
}

bool StatusProcessActions::canQuit(const StatusProcessGroup &group)
{
    if (group.leaderPID <= 1 || group.leaderPID == ::getpid())
        return false;
    const StatusProcess *member = leader(group);
    if (member == nullptr || member->uid != ::getuid())
        return false;
    if (!isQuittableUnit(member->cgroup))
        return false;
    return !isSystemPath(group.executablePath ? group.executablePath : member->path);
}

std::optional<std::string> StatusProcessActions::perform(
    StatusPendingAction::Kind kind, const StatusProcessGroup &group, const ProcessTable &table)
{
    if (!canQuit(group))
        return group.name + " can't be quit from Quarnvel.";
    // Linux has no request an application can decline: quit is SIGTERM, force quit SIGKILL.
    const int signal = kind == StatusPendingAction::Kind::quit ? SIGTERM : SIGKILL;
    if (!signalProcess(table, group.leaderPID, leader(group)->startTicks, signal))
        return group.name + " couldn't be stopped.";
    return std::nullopt;
}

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
    for (const StatusProcess &member : group.members) {
        text += "\n  " + member.name + " (" + std::to_string(member.pid) + ") "
            + StatusFormat::memoryBytes(member.memoryBytes) + " " + percent(member.cpuPercent) + "%";
    }
    return text;
}

} // namespace quarnvel
