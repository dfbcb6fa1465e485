/*
 * Asks running service processes to quit so that the system starts them afresh, or in check-only
 * mode just counts them. A run drops repeated services, takes one snapshot of the process table
 * through the transport and judges each service in turn against it. For a service, processes are
 * picked by name, narrowed to those the current account may signal, and ended one by one; the
 * results are folded into a single outcome with counts. Failures become outcomes, and a stop
 * returns those gathered so far.
 */
#include "optimize/engine/OptimizeGlitchEngine.h"

#include "foundation/FileUrl.h"
#include "foundation/Plural.h"
#include "foundation/Utf8.h"

#include <algorithm>
#include <set>
#include <unistd.h>

namespace quarnvel {

namespace {

using Kind = OptimizeGlitchTerminationKind;

std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &part : parts)
        text.append(text.empty() ? "" : " ").append(part);
    return text;
}

bool isNamed(const QuickFixProcessIdentity &identity, QuickFixService service)
{
    return FileUrl::file(identity.executablePath).lastComponent() == processName(service);
}

// The closing slash matters: "/Systems/x" does not pass.
constexpr std::string_view systemPrefix = "/System/";

bool isSystemPath(const std::string &path)
{
    return path.starts_with(systemPrefix);
}

bool isTarget(const QuickFixProcessIdentity &identity, QuickFixService service, std::uint32_t uid)
{
    return isNamed(identity, service) && isRefreshableProcess(identity, uid, systemPrefix);
}

// Every service gets the same failure, each with its two progress events.
QuickFixRunResult failEvery(const std::vector<QuickFixService> &services, const std::string &reason,
    const OptimizeProgressHandler &progress, const std::stop_token &stop)
{
    QuickFixRunResult result;
    for (const QuickFixService service : services) {
        progress({OptimizeProgress::GlitchStarted {service}});
        result.outcomes.push_back({service, QuickFixStatus::failed, reason, 0, 0});
        progress({OptimizeProgress::GlitchFinished {result.outcomes.back()}});
    }
    result.cancelled = stop.stop_requested();
    return result;
}

} // namespace

OptimizeGlitchEngine::OptimizeGlitchEngine(
    OptimizeEngineConfiguration configuration, std::shared_ptr<const OptimizeGlitchTransport> transport)
    : m_configuration(std::move(configuration))
    , m_transport(std::move(transport))
{
}

// To kill, pid 0 and negative numbers mean groups of processes, and pid 1 is the first system
// process, so they are shut out. The "/../" test is needed because the prefix is only text:
// "/System/../tmp/x" begins correctly but leads elsewhere.
bool isRefreshableProcess(const QuickFixProcessIdentity &identity, std::uint32_t uid, std::string_view systemPrefix)
{
    return identity.pid > 1 && identity.pid != ::getpid() && identity.uid == uid && identity.startSeconds != 0
        && identity.startMicroseconds < 1'000'000 && identity.executablePath.starts_with(systemPrefix)
        && identity.executablePath.find("/../") == std::string::npos;
}

QuickFixRunResult OptimizeGlitchEngine::run(const std::vector<QuickFixService> &ids,
    std::optional<OptimizeExecutionMode> mode, const OptimizeProgressHandler &given, std::stop_token stop) const
{
    // The notification task asks for no progress at all.
    const OptimizeProgressHandler progress = reportingTo(given);
    std::vector<QuickFixService> services;
    for (const QuickFixService service : ids) {
        if (std::ranges::find(services, service) == services.end())
            services.push_back(service);
    }
    if (services.empty() || stop.stop_requested())
        return {{}, stop.stop_requested()};
    // Tested before the snapshot, so with a wrong account the transport is never called.
    if (m_configuration.uid != ::getuid())
        return failEvery(services, "Configured account does not match the current user.", progress, stop);

    // One snapshot serves every service, so a process may be gone by the time its turn comes;
    // terminate therefore gets the full identity, not just the pid.
    const auto snapshot = m_transport->snapshot(stop);
    if (!snapshot && snapshot.error().cancelled)
        return {{}, true};
    if (!snapshot) {
        return failEvery(
            services, "Service inspection failed: " + firstCharacters(snapshot.error().message, 512), progress, stop);
    }

    QuickFixRunResult result;
    for (const QuickFixService service : services) {
        if (stop.stop_requested())
            return {std::move(result.outcomes), true};
        progress({OptimizeProgress::GlitchStarted {service}});
        if (stop.stop_requested())
            return {std::move(result.outcomes), true};
        result.outcomes.push_back(evaluate(service, *snapshot, mode.value_or(m_configuration.mode), stop));
        progress({OptimizeProgress::GlitchFinished {result.outcomes.back()}});
        if (result.outcomes.back().status == QuickFixStatus::cancelled || stop.stop_requested())
            return {std::move(result.outcomes), true};
    }
    return result;
}

QuickFixOutcome OptimizeGlitchEngine::evaluate(QuickFixService service, const OptimizeGlitchSnapshot &snapshot,
    OptimizeExecutionMode mode, std::stop_token stop) const
{
    std::vector<QuickFixProcessIdentity> candidates;
    std::vector<QuickFixProcessIdentity> targets;
    std::set<QuickFixProcessIdentity> seen;
    for (const QuickFixProcessIdentity &process : snapshot.processes) {
        if (!isNamed(process, service))
            continue;
        candidates.push_back(process);
        // The set compares all fields of the identity, so a process listed twice is signalled
        // once, while a reused pid with another start time counts as a different process.
        if (isTarget(process, service, m_configuration.uid) && seen.insert(process).second)
            targets.push_back(process);
    }

    // Issues don't say which service they belong to, so a single one fails each service judged
    // against this snapshot, before anything is signalled. min keeps the range valid: with 2
    // issues both are shown, with 5 the first three.
    if (!snapshot.issues.empty()) {
        const std::vector<std::string> firstThree(
            snapshot.issues.begin(), snapshot.issues.begin() + std::min<std::size_t>(3, snapshot.issues.size()));
        return {service, QuickFixStatus::failed,
            "Couldn't fully check this service. " + firstCharacters(joined(firstThree), 1024), 0, 0};
    }
    if (targets.empty()) {
        // Only picks the wording: a system process of the same name under another account explains
        // why nothing was found here.
        const bool elsewhere = std::ranges::any_of(candidates, [this](const QuickFixProcessIdentity &process) {
            return process.uid != m_configuration.uid && isSystemPath(process.executablePath);
        });
        return {service, QuickFixStatus::skipped,
            elsewhere ? "The service isn't running for your account, so nothing was refreshed."
                      : "Not running right now, so there was nothing to refresh.",
            0, 0};
    }
    if (mode == OptimizeExecutionMode::assessOnly) {
        return {service, QuickFixStatus::skipped,
            "Check only: " + plural(static_cast<std::int64_t>(targets.size()), "service process", "service processes")
                + " found. Nothing was refreshed; this does not diagnose a problem.",
            0, 0};
    }

    // signalled counts delivered signals, refreshed only those after which the process quit, so
    // refreshed never exceeds signalled.
    std::int64_t refreshed = 0;
    std::int64_t signalled = 0;
    std::vector<std::string> failures;
    std::vector<std::string> notes;
    for (const QuickFixProcessIdentity &target : targets) {
        if (stop.stop_requested()) {
            return {service, QuickFixStatus::cancelled,
                "Refresh stopped. " + plural(signalled, "process", "processes") + " had already been asked to quit.",
                refreshed, signalled};
        }
        const OptimizeGlitchTerminationResult termination = m_transport->terminate(target, stop);
        // Counted before the switch, so a cancelled result still includes its own signal.
        if (termination.signalled)
            ++signalled;
        switch (termination.kind) {
        case Kind::cancelled:
            return {service, QuickFixStatus::cancelled, termination.message, refreshed, signalled};
        case Kind::failed:
        case Kind::stillRunning:
        case Kind::uncertain:
            failures.push_back(termination.message);
            break;
        case Kind::alreadyGone:
        case Kind::unchanged:
            notes.push_back(termination.message);
            break;
        // A process that quit without a signal from here is noted but not counted as refreshed.
        case Kind::quit:
            if (termination.signalled)
                ++refreshed;
            else
                notes.push_back(termination.message);
            break;
        }
    }
    // One failure outweighs the successes: with 3 targets signalled, 2 quit and 1 still running,
    // the outcome is failed with refreshed 2 and signalled 3.
    if (!failures.empty()) {
        return {service, QuickFixStatus::failed,
            plural(refreshed, "process", "processes") + " quit. " + joined(failures), refreshed, signalled};
    }
    // Reached with no failures, so the targets were unchanged, already gone or had quit without a
    // signal; signalled may still be above 0.
    if (refreshed == 0)
        return {service, QuickFixStatus::skipped, joined(notes), 0, signalled};
    return {service, QuickFixStatus::refreshed,
        plural(refreshed, "service process", "service processes") + " quit; the system starts them again automatically. "
            + joined(notes),
        refreshed, signalled};
}

} // namespace quarnvel
