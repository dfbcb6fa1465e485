#pragma once

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// A process as the service refresh names it; a pid alone may have been reused.
struct QuickFixProcessIdentity {
    std::int32_t pid = 0;
    std::uint32_t uid = 0;
    std::string executablePath;
    std::uint64_t startSeconds = 0;
    std::uint64_t startMicroseconds = 0;

    bool operator==(const QuickFixProcessIdentity &) const = default;
    auto operator<=>(const QuickFixProcessIdentity &) const = default;
};

// A process the refresh may signal for uid: not this program, above pid 1, uid's own, with
// a sound start time, started from below systemPrefix without a "/../".
[[nodiscard]] bool isRefreshableProcess(
    const QuickFixProcessIdentity &identity, std::uint32_t uid, std::string_view systemPrefix);

struct OptimizeGlitchSnapshot {
    std::vector<QuickFixProcessIdentity> processes; // those named like a service, in table order
    std::vector<std::string> issues; // matching processes that could not be identified
};

enum class OptimizeGlitchTerminationKind { quit, alreadyGone, unchanged, failed, stillRunning, cancelled, uncertain };

struct OptimizeGlitchTerminationResult {
    OptimizeGlitchTerminationKind kind = OptimizeGlitchTerminationKind::failed;
    bool signalled = false; // SIGTERM was delivered
    std::string message;

    bool operator==(const OptimizeGlitchTerminationResult &) const = default;
};

// All contact of the service refresh with the process table.
class OptimizeGlitchTransport {
public:
    struct InspectionError {
        std::string message; // empty for a cancellation
        bool cancelled = false;
    };

    virtual ~OptimizeGlitchTransport() = default;

    [[nodiscard]] virtual std::expected<OptimizeGlitchSnapshot, InspectionError> snapshot(
        std::stop_token stop) const = 0;
    // Asks one process to quit and waits for it; every problem is a result.
    [[nodiscard]] virtual OptimizeGlitchTerminationResult terminate(
        const QuickFixProcessIdentity &identity, std::stop_token stop) const = 0;
};

} // namespace quarnvel
