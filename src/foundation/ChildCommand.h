#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One child-process request.
struct ChildCommand {
    std::string executable; // absolute path; started directly, never through a shell or a search path
    std::vector<std::string> arguments;
    double timeout = 0; // seconds
    std::int64_t outputLimit = 0; // bytes kept of standard output, and separately of standard error
    std::optional<std::string> standardInput; // at most 64 MiB
    // Killed by the kernel when the starting thread dies, so a write it makes cannot land
    // after its caller is gone; started through fork, which posix_spawn cannot do.
    bool diesWithParent = false;
    // "NAME=value" entries added to the child's fixed environment; the allow rule that admits
    // the command sees them too (systemctl --user finds the user's manager through one).
    std::vector<std::string> environment {};

    bool operator==(const ChildCommand &) const = default;
};

// The outcome of a child that was started and reaped.
struct ChildCommandResult {
    std::int32_t exitCode = 0; // the exit status, or 128 plus the signal that ended it
    std::string standardOutput; // kept bytes as UTF-8, invalid sequences replaced by U+FFFD
    std::string standardError;
    bool timedOut = false;
    bool cancelled = false;
    bool truncated = false; // a stream produced more than outputLimit bytes

    bool operator==(const ChildCommandResult &) const = default;
};

struct ChildCommandError {
    enum class Kind {
        refused, // failed validation or no allow rule admits it; nothing was started
        launch, // the system failed to prepare, start or supervise the child
        cancelled, // the caller was cancelled before the child started
        outputPipe, // the standard output pipe could not be made; nothing was started
        errorPipe, // the standard error pipe could not be made; nothing was started
        spawn, // the spawn call failed; code holds its error number
        lostChild, // waiting for the started child failed; its group was killed
    };
    Kind kind = Kind::refused;
    std::string message; // the complete sentence shown to the user (empty when cancelled)
    int code = 0; // errno of the failed call, where one failed

    [[nodiscard]] static ChildCommandError refused(std::string message)
    {
        return {Kind::refused, std::move(message), 0};
    }
    [[nodiscard]] static ChildCommandError launch(std::string message)
    {
        return {Kind::launch, std::move(message), 0};
    }
    [[nodiscard]] static ChildCommandError failed(Kind kind, std::string message, int code)
    {
        return {kind, std::move(message), code};
    }
    [[nodiscard]] static ChildCommandError cancelledBeforeStart() { return {Kind::cancelled, {}, 0}; }

    bool operator==(const ChildCommandError &) const = default;
};

} // namespace quarnvel
