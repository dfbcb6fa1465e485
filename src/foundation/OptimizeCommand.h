#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One child-process request.
struct OptimizeCommand {
    std::string executable; // absolute path; started directly, never through a shell or a search path
    std::vector<std::string> arguments;
    double timeout = 0; // seconds
    std::int64_t outputLimit = 0; // bytes kept of standard output, and separately of standard error
    std::optional<std::string> standardInput; // at most 64 MiB
    // Killed by the kernel when the starting thread dies, so a write it makes cannot land
    // after its caller is gone; started through fork, which posix_spawn cannot do.
    bool diesWithParent = false;

    bool operator==(const OptimizeCommand &) const = default;
};

// The outcome of a child that was started and reaped.
struct OptimizeCommandResult {
    std::int32_t exitCode = 0; // the exit status, or 128 plus the signal that ended it
    std::string standardOutput; // kept bytes as UTF-8, invalid sequences replaced by U+FFFD
    std::string standardError;
    bool timedOut = false;
    bool cancelled = false;
    bool truncated = false; // a stream produced more than outputLimit bytes

    bool operator==(const OptimizeCommandResult &) const = default;
};

struct OptimizeCommandError {
    enum class Kind {
        refused, // failed validation or no allow rule admits it; nothing was started
        launch, // the system failed to prepare, start or supervise the child
        cancelled, // the caller was cancelled before the child started
    };
    Kind kind = Kind::refused;
    std::string message; // the complete sentence shown to the user (empty when cancelled)

    [[nodiscard]] static OptimizeCommandError refused(std::string message)
    {
        return {Kind::refused, std::move(message)};
    }
    [[nodiscard]] static OptimizeCommandError launch(std::string message) { return {Kind::launch, std::move(message)}; }
    [[nodiscard]] static OptimizeCommandError cancelledBeforeStart() { return {Kind::cancelled, {}}; }

    bool operator==(const OptimizeCommandError &) const = default;
};

} // namespace quarnvel
