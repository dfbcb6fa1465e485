#pragma once

#include "status/engine/StatusProcess.h"

#include <string>
#include <unistd.h>

namespace quarnvel::test {

// A group of the user's own application, which the status actions may quit, with members
// numbered after the leader.
inline StatusProcessGroup quittableGroup(
    pid_t leader, const std::string &name, int members = 1, std::optional<std::string> path = std::nullopt)
{
    StatusProcessGroup group;
    group.leaderPID = leader;
    group.name = name;
    group.executablePath = path ? path : std::optional("/home/example/bin/" + name);
    for (int index = 0; index < members; ++index) {
        StatusProcess process;
        process.pid = leader + index;
        process.name = index == 0 ? name : name + " helper";
        process.uid = ::getuid();
        process.cgroup = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-" + name + ".scope";
        process.memoryBytes = 40u << 20;
        process.cpuPercent = 1.5;
        group.members.push_back(process);
    }
    group.memoryBytes = static_cast<std::uint64_t>(members) * (40u << 20);
    group.cpuPercent = 1.5 * members;
    return group;
}

} // namespace quarnvel::test
