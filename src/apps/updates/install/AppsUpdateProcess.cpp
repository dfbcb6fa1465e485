/*
 * Launches the update commands as supervised children, after the policy has approved them. Both
 * entry points get the program to spawn from the policy and hand it to one shared function, which
 * sets the limits, waits for the child and translates the outcome. A child that ran and failed is
 * still a value, not an error, so callers must look at the exit code and the flags.
 */
#include "apps/updates/install/AppsUpdateProcess.h"

#include "foundation/ChildSupervisor.h"

#include <algorithm>
#include <cmath>

namespace quarnvel {

namespace {

// 8 MiB; a child that writes more is stopped and its result marked truncated.
constexpr std::int64_t streamLimit = 8'388'608;
// One second, in nanoseconds.
constexpr std::int64_t killGrace = 1'000'000'000;

// Keeps the timeout between one second and half an hour: 0 becomes 1 and 3600 becomes 1800. NaN is
// handled first because std::clamp would pass it through.
double clampedTimeout(double seconds)
{
    return std::isnan(seconds) ? 1.0 : std::clamp(seconds, 1.0, 1800.0);
}

// Spawns program, the path the policy returned, and not command.executable, which may be a link or
// just a name for the tool.
AppsUpdateResult<AppsUpdateCommandResult> supervise(const AppsUpdateCommand &command, const std::string &program,
    const AppsUpdateProcessPolicy &policy, std::stop_token stop)
{
    // A stop that came before the launch starts nothing, even for an upgrade, which would later
    // run on to its deadline.
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    ChildCommand child;
    child.executable = program;
    child.arguments = command.arguments;
    child.timeout = clampedTimeout(command.timeout);
    child.outputLimit = streamLimit;

    // Homebrew's upgrade and Flatpak's update run to their own end: a stop midway could leave half an installation.
    const bool upgrade = !command.arguments.empty()
        && (command.arguments.front() == "upgrade" || command.arguments.front() == "update");
    ChildSettings settings;
    settings.stopping = upgrade ? ChildStopping::deadlineOnly : ChildStopping::signal;
    settings.killGraceNanoseconds = killGrace;
    settings.stopWhenTruncated = true;
    // The child gets the environment the policy builds.
    settings.environment = policy.environment();

    auto supervised = superviseChild(child, settings, policy.temporaryFolder, stop);
    const std::string tool = program == policy.flatpakPath() ? "Flatpak" : "Homebrew";
    if (!supervised) {
        using Kind = ChildCommandError::Kind;
        const ChildCommandError &error = supervised.error();
        switch (error.kind) {
        case Kind::outputPipe:
            return std::unexpected(AppsUpdateError::refused("Could not prepare the " + tool + " output pipe."));
        case Kind::errorPipe:
            return std::unexpected(AppsUpdateError::refused("Could not prepare the " + tool + " error pipe."));
        case Kind::lostChild: {
            // The child's status was never learnt: a failure, never the success a blank status reads as.
            AppsUpdateCommandResult lost;
            // -1 makes the usual test for a non-zero exit code catch this case.
            lost.exitCode = -1;
            return lost;
        }
        default:
            // The remaining kinds are told apart by the error code in the message.
            return std::unexpected(
                AppsUpdateError::refused(tool + " could not be launched (" + std::to_string(error.code) + ")."));
        }
    }
    AppsUpdateCommandResult result;
    result.exitCode = supervised->exitCode;
    result.stdoutText = std::move(supervised->standardOutput);
    result.stderrText = std::move(supervised->standardError);
    result.timedOut = supervised->timedOut;
    result.cancelled = supervised->cancelled;
    result.truncated = supervised->truncated;
    return result;
}

} // namespace

// For the Homebrew and Flatpak commands, which need no folder of their own.
AppsUpdateResult<AppsUpdateCommandResult> AppsUpdateProcess::run(
    const AppsUpdateCommand &command, const AppsUpdateProcessPolicy &policy, std::stop_token stop)
{
    auto program = policy.validate(command);
    if (!program)
        return std::unexpected(program.error());
    return supervise(command, *program, policy, stop);
}

// For attaching and detaching a disk image. The policy also inspects ownedRoot on disk, so the
// folder must be fully set up before this call.
AppsUpdateResult<AppsUpdateCommandResult> AppsUpdateProcess::runArtifact(const AppsUpdateCommand &command,
    const std::string &ownedRoot, const AppsUpdateProcessPolicy &policy, std::stop_token stop)
{
    auto program = policy.validateMountCommand(command, ownedRoot);
    if (!program)
        return std::unexpected(program.error());
    return supervise(command, *program, policy, stop);
}

} // namespace quarnvel
