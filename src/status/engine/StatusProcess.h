#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

struct StatusProcess {
    pid_t pid = 0;
    pid_t parentPID = 0;
    pid_t responsiblePID = 0;
    uid_t uid = 0;
    std::string name;
    std::optional<std::string> path;
    std::uint64_t memoryBytes = 0;
    double cpuPercent = 0;
    double powerWatts = 0;
    std::optional<int> threads;
    std::optional<std::chrono::system_clock::time_point> startedAt;
    std::uint64_t diskReadBytes = 0;
    std::uint64_t diskWrittenBytes = 0;
    // Boot ticks of the start, with the pid the identity a signal is checked against.
    std::uint64_t startTicks = 0;
    // The unified cgroup path; the quit rules read its unit.
    std::string cgroup;
    // Part of what keeps a login session running; never quit.
    bool sessionInfrastructure = false;
    // Owns a client window on the user's display; only looked at where the cgroup says
    // nothing of sessions.
    bool ownsWindow = false;

    bool operator==(const StatusProcess &) const = default;
};

struct StatusProcessGroup {
    pid_t leaderPID = 0;
    std::string name;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> executablePath;
    std::uint64_t memoryBytes = 0;
    double cpuPercent = 0;
    double powerWatts = 0;
    std::vector<StatusProcess> members;
    bool isApplication = false;
    // The desktop entry's icon of the application: a theme icon's name or a file.
    std::optional<std::string> icon;

    bool operator==(const StatusProcessGroup &) const = default;
};

struct StatusRunningApp {
    pid_t pid = 0;
    std::string name;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> bundlePath;
    std::optional<std::string> icon;

    bool operator==(const StatusRunningApp &) const = default;
};

// The user's running applications and the pids of the listing of the process table they were
// found in, which the sample after reads instead of listing the table again; without one, the
// sample lists the table itself.
struct StatusListedApps {
    std::vector<StatusRunningApp> apps;
    std::optional<std::vector<pid_t>> listed;
};

enum class StatusProcessSort { name, memory, cpu, power, pid };
inline constexpr StatusProcessSort allStatusProcessSorts[] = {StatusProcessSort::name, StatusProcessSort::memory,
    StatusProcessSort::cpu, StatusProcessSort::power, StatusProcessSort::pid};
[[nodiscard]] std::string_view toString(StatusProcessSort sort);
[[nodiscard]] std::optional<StatusProcessSort> statusProcessSortFromString(std::string_view text);

struct StatusPendingAction {
    enum class Kind { quit, forceQuit };
    Kind kind = Kind::quit;
    StatusProcessGroup group;
    // A quit asks the application's windows to close rather than signalling it.
    bool closesWindows = false;

    bool operator==(const StatusPendingAction &) const = default;
};

} // namespace quarnvel
