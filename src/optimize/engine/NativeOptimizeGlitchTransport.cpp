/*
 * Finds running processes whose executable name belongs to a known service, and asks a chosen one
 * to quit with a single SIGTERM. A snapshot yields identities made of pid, owner, path and start
 * time; terminate() takes one back and signals only if the process with that pid still has the
 * same identity. Both first confirm that the account and home are the current user's own. System
 * access goes through the hooks given at construction, which liveHooks() fills with the real
 * calls. No stronger signal follows when a service keeps running.
 */
#include "optimize/engine/NativeOptimizeGlitchTransport.h"

#include "foundation/FileUrl.h"
#include "optimize/engine/QuickFixService.h"
#include "platform/HomeLayout.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace quarnvel {

namespace {

using Kind = OptimizeGlitchTerminationKind;
using InspectionError = OptimizeGlitchTransport::InspectionError;

constexpr auto pollInterval = std::chrono::milliseconds(50);
constexpr auto patience = std::chrono::seconds(2);

// Builds a failure with the cancellation flag off; the cancelled paths construct their error
// directly with the flag on and no message.
std::unexpected<InspectionError> inspectionFailure(std::string message)
{
    return std::unexpected(InspectionError {std::move(message), false});
}

// The start time in boot ticks as seconds and microseconds since boot.
QuickFixProcessIdentity identityOf(const ProcessInfo &info, std::string path)
{
    // With 100 ticks per second, a start time of 12345 ticks becomes 123 seconds and 45 * 1000000
    // / 100 = 450000 microseconds. The remainder is multiplied before dividing, or the fraction
    // would be lost to integer division.
    static const auto ticksPerSecond = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    return {info.pid, static_cast<std::uint32_t>(info.owner), std::move(path), info.startTime / ticksPerSecond,
        info.startTime % ticksPerSecond * 1'000'000 / ticksPerSecond};
}

// Sleeps one poll interval; false when stop was requested first or meanwhile.
bool pause(const std::stop_token &stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate never holds and nothing notifies this local variable, so the wait ends only by
    // timeout or by a stop request; a spurious wake goes back to waiting.
    return !wake.wait_for(lock, stop, pollInterval, [] { return false; }) && !stop.stop_requested();
}

OptimizeGlitchTerminationResult result(Kind kind, bool signalled, std::string message)
{
    return {kind, signalled, std::move(message)};
}

} // namespace

NativeOptimizeGlitchTransport::ServiceTable NativeOptimizeGlitchTransport::ServiceTable::production()
{
    ServiceTable table {{}, "/System/"};
    for (const QuickFixService service : allQuickFixServices())
        table.processNames.emplace(processName(service));
    return table;
}

NativeOptimizeGlitchTransport::Account NativeOptimizeGlitchTransport::Account::current()
{
    const uid_t real = ::getuid();
    auto home = passwordDatabaseHome(real);
    // A failed lookup leaves the home empty, which validateAccount() refuses.
    return {real, ::geteuid(), home ? std::move(*home) : std::string()};
}

NativeOptimizeGlitchTransport::NativeOptimizeGlitchTransport(std::string home, std::uint32_t uid, Hooks hooks)
    : m_home(std::move(home))
    , m_uid(uid)
    , m_hooks(std::move(hooks))
{
}

// The account is read once, when the hooks are built, and kept with them. The signal hook returns
// 0 or an errno value, which terminate() sorts into outcomes.
NativeOptimizeGlitchTransport::Hooks NativeOptimizeGlitchTransport::liveHooks()
{
    return {ProcessTable::production(), ServiceTable::production(), Account::current(),
        [](std::int32_t pid) { return identity(ProcessTable::production(), pid); },
        [](std::int32_t pid) { return sys::pidfdOpen(pid); },
        [](int pidfd) {
            const auto sent = sys::pidfdSendSignal(pidfd, SIGTERM);
            return sent ? 0 : sent.error().code;
        }};
}

NativeOptimizeGlitchTransport NativeOptimizeGlitchTransport::live(std::string home, std::uint32_t uid)
{
    return NativeOptimizeGlitchTransport(std::move(home), uid, liveHooks());
}

std::expected<void, InspectionError> NativeOptimizeGlitchTransport::validateAccount() const
{
    const Account &account = m_hooks.account;
    // Root is refused, and so is a process whose effective uid differs from its real one.
    if (m_uid == 0 || m_uid != account.realUid || account.effectiveUid != account.realUid)
        return inspectionFailure("Service refresh requires the current unprivileged user account.");
    const auto resolved = [](const std::string &path) {
        char buffer[PATH_MAX];
        return ::realpath(path.c_str(), buffer) ? std::optional(path::standardized(buffer)) : std::nullopt;
    };
    // Comparing resolved paths lets two spellings of one directory match, for example through a
    // symbolic link. A home that cannot be resolved is tested separately, because two empty
    // optionals would compare equal.
    const auto configured = resolved(m_home);
    if (account.home.empty() || !configured || configured != resolved(account.home))
        return inspectionFailure("Live service refresh is unavailable for a redirected home directory.");
    const auto home = sys::statAt(AT_FDCWD, account.home);
    if (!home || !home->isDirectory() || home->owner != m_uid)
        return inspectionFailure("The current home directory could not be validated.");
    return {};
}

// The name alone is not enough: isRefreshableProcess also judges the identity against this uid and
// the system prefix. Only terminate() applies this test, so a snapshot may list a process that is
// later left unchanged.
bool NativeOptimizeGlitchTransport::fits(const QuickFixProcessIdentity &identity) const
{
    return m_hooks.services.processNames.contains(FileUrl::file(identity.executablePath).lastComponent())
        && isRefreshableProcess(identity, m_uid, m_hooks.services.systemPrefix);
}

std::expected<OptimizeGlitchSnapshot, InspectionError> NativeOptimizeGlitchTransport::snapshot(
    std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(InspectionError {{}, true});
    if (auto valid = validateAccount(); !valid)
        return std::unexpected(valid.error());
    // Room for processes started while the table is read.
    const auto ids = m_hooks.table.processIds(maximumProcessCount + 64);
    // A table above the maximum fails as a whole instead of giving a partial list, and an empty
    // one counts as a failed read.
    if (!ids || ids->empty() || ids->size() > maximumProcessCount)
        return inspectionFailure("Unable to obtain a bounded process inventory.");

    OptimizeGlitchSnapshot snapshot;
    for (const pid_t pid : *ids) {
        // Skips init and this process itself.
        if (pid <= 1 || pid == ::getpid())
            continue;
        if (stop.stop_requested())
            return std::unexpected(InspectionError {{}, true});
        // Another account's executable link is refused; such a process is passed over.
        auto path = m_hooks.table.executablePath(pid);
        if (!path || !m_hooks.services.processNames.contains(FileUrl::file(*path).lastComponent()))
            continue;
        const auto info = m_hooks.table.read(pid, ProcessDetail::identityOnly);
        if (!info) {
            // ESRCH means the process exited between the two reads, which is ordinary and goes
            // unreported. Any other error is recorded as an issue and the scan continues.
            if (info.error().code != ESRCH)
                snapshot.issues.push_back(
                    "A matching service could not be identified (PID " + std::to_string(pid) + ").");
            continue;
        }
        if (!info->zombie)
            snapshot.processes.push_back(identityOf(*info, std::move(*path)));
    }
    return snapshot;
}

// Three outcomes that terminate() relies on: an identity, an empty optional for a process that is
// gone or a zombie, and an error when neither can be told. A known path is used as given, without
// reading the link again.
std::expected<std::optional<QuickFixProcessIdentity>, InspectionError> NativeOptimizeGlitchTransport::identity(
    const ProcessTable &table, std::int32_t pid, const std::optional<std::string> &knownPath)
{
    const auto info = table.read(pid, ProcessDetail::identityOnly);
    if (!info) {
        if (info.error().code == ESRCH)
            return std::nullopt;
        return inspectionFailure("Process identity is unavailable.");
    }
    if (info->zombie)
        return std::nullopt;
    std::string path = knownPath.value_or(info->executablePath);
    if (path.empty()) {
        // A process on its way out has already lost its executable link (ENOENT) before it
        // shows as a zombie; only a refused link leaves its identity in doubt.
        const auto executable = table.executablePath(pid);
        // A link that can be read now, although the process record had no path, also counts as
        // doubt. For example, EACCES gives an error, while ENOENT gives an empty optional.
        if (executable || (executable.error().code != ENOENT && executable.error().code != ESRCH))
            return inspectionFailure("Process executable is unavailable.");
        return std::nullopt;
    }
    return identityOf(*info, std::move(path));
}

OptimizeGlitchTerminationResult NativeOptimizeGlitchTransport::terminate(
    const QuickFixProcessIdentity &target, std::stop_token stop) const
{
    if (stop.stop_requested())
        return result(Kind::cancelled, false, "Stopped before refreshing.");
    if (auto valid = validateAccount(); !valid)
        return result(Kind::failed, false, valid.error().message);
    if (!fits(target))
        return result(Kind::unchanged, false, "Not a service Quarnvel refreshes; nothing was changed.");

    // The pidfd comes first: the identity read after it is the identity of the process it holds.
    const auto process = m_hooks.openProcess(target.pid);
    if (!process && process.error().code == ESRCH)
        return result(Kind::alreadyGone, false, "The service had already quit.");
    if (!process)
        return result(Kind::failed, false, "Couldn't check the service; nothing was changed.");
    const auto current = m_hooks.readIdentity(target.pid);
    if (!current)
        return result(Kind::failed, false, "Couldn't check the service; nothing was changed.");
    if (!*current)
        return result(Kind::alreadyGone, false, "The service had already quit.");
    // The start time is part of the comparison, so a new process that has taken over the same pid
    // does not pass for the target.
    if (**current != target)
        return result(Kind::unchanged, false, "The service restarted on its own; nothing was changed.");
    // The last point at which a stop leaves the service untouched.
    if (stop.stop_requested())
        return result(Kind::cancelled, false, "Stopped before refreshing.");

    // The signal goes through the pidfd, not the pid. If the process has exited since the
    // comparison, the kernel answers ESRCH and no later owner of the number is hit.
    const int refusal = m_hooks.signalTERM(process->get());
    if (refusal == ESRCH)
        return result(Kind::alreadyGone, false, "Service exited before TERM.");
    if (refusal != 0) {
        // EPERM is a definite refusal; other errors leave the outcome uncertain. Neither counts as
        // signalled.
        return result(refusal == EPERM ? Kind::failed : Kind::uncertain, false,
            "TERM was refused (errno " + std::to_string(refusal) + "); service was not refreshed.");
    }

    // A steady clock keeps the two seconds unaffected by changes to the system time. At one read
    // every 50 ms this allows about 40 reads.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        const auto now = m_hooks.readIdentity(target.pid);
        if (!now)
            return result(Kind::uncertain, true, "Asked the service to quit, but couldn't tell whether it did.");
        // A different identity under the same pid also means the target has quit, for instance
        // when the number was reused.
        if (!*now || **now != target)
            return result(Kind::quit, true, "The service quit.");
        // A stop during the wait still reports the signal as sent, because TERM cannot be taken
        // back and the service may yet quit.
        if (stop.stop_requested() || !pause(stop))
            return result(Kind::cancelled, true, "Stopped after asking the service to quit.");
        if (std::chrono::steady_clock::now() >= deadline) {
            return result(Kind::stillRunning, true,
                "The service was still running two seconds after being asked to quit. It wasn't forced to quit.");
        }
    }
}

} // namespace quarnvel
