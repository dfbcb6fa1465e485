#pragma once

#include "foundation/ChildCommand.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

enum class ChildStopping {
    signal, // SIGTERM to the group at the time-out or on cancellation, SIGKILL after the grace
    deadlineOnly, // signalled only at the time-out: cancellation and a flood of output never stop it
    finishCurrent, // never signalled: the flags report the time-out or cancellation
};

struct ChildSettings {
    ChildStopping stopping = ChildStopping::signal;
    std::int64_t killGraceNanoseconds = 300'000'000; // from SIGTERM to SIGKILL, repeated until reaped
    bool stopWhenTruncated = false; // a stream past outputLimit stops a child that stops on request
    // The child's whole environment; nothing of this process's own is inherited.
    std::vector<std::string> environment {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LC_ALL=C"};
    // Steady nanoseconds that time the time-out, the grace and the drain; empty: CLOCK_MONOTONIC.
    // A test holds it until its child is ready.
    std::function<std::int64_t()> clock;
};

// The whole life of one validated command: standard input file, pipes, start in a new
// session without a controlling terminal and with a fixed environment, bounded reading,
// time-out and cancellation, reaping. Standard input goes through an unlinked file in
// temporaryFolder, else it is the null device; no descriptor but the three streams
// reaches the child.
[[nodiscard]] std::expected<ChildCommandResult, ChildCommandError> superviseChild(const ChildCommand &command,
    const ChildSettings &settings, const std::string &temporaryFolder, std::stop_token stop);

} // namespace quarnvel
