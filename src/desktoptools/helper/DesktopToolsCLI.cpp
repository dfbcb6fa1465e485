/*
 * Answers one root helper command, or loops as the guardian, and reports the outcome as a receipt
 * and an exit code. runProcess() prepares the environment and the Context, and runIfRequested()
 * picks the path by the form of the arguments. Both paths do their work inside withStore(), which
 * opens the journal and lends out a Held for one call. A request recovers old leases first, then
 * makes its change, then runs the adaptive pass, and builds its receipt from the leases stored
 * after that. The guardian records a heartbeat that startLease() demands before it starts a
 * control.
 */
#include "desktoptools/helper/DesktopToolsCLI.h"

#include "desktoptools/helper/DesktopToolsCallerVerification.h"
#include "desktoptools/helper/DesktopToolsCommandPolicy.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsHardwareInspector.h"
#include "desktoptools/helper/DesktopToolsLeaseManager.h"
#include "desktoptools/helper/DesktopToolsLeasePlanner.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"
#include "desktoptools/helper/LogindBusInhibitors.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "platform/SysError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace quarnvel::DesktopToolsCLI {

namespace {

constexpr std::string_view restoredSentence = "The captured control state was restored.";
constexpr std::string_view inspectedSentence = "Desktop Tools state was inspected and confirmed.";

// The system back-end together with what it borrows.
struct ProductionBackend {
    // runner and inhibitors must stay declared above backend: members are constructed in that
    // order and destroyed in reverse, so what backend borrows exists for its whole life.
    ChildProcessRunner runner = ChildProcessRunner::production();
    LogindBusInhibitors inhibitors = LogindBusInhibitors::production();
    DesktopToolsSystemBackend backend;

    explicit ProductionBackend(const DesktopToolsLayout &layout)
        : backend(runner, inhibitors, layout, ::geteuid())
    {
    }
};

// These actions restore the single lease named in the request. restoreAll and removeHelper reach
// further and have their own branches in answer().
bool isStopAction(DesktopToolsAction action)
{
    return action == DesktopToolsAction::awakeStop || action == DesktopToolsAction::awdlStop
        || action == DesktopToolsAction::fanAuto || action == DesktopToolsAction::batteryOff;
}

// inspect is in neither group, so it changes nothing itself and goes on to the adaptive pass and
// the receipt.
bool isStartAction(DesktopToolsAction action)
{
    return action == DesktopToolsAction::awakeStart || action == DesktopToolsAction::awdlStart
        || action == DesktopToolsAction::fanCool || action == DesktopToolsAction::fanMax
        || action == DesktopToolsAction::batteryLimit || action == DesktopToolsAction::batteryFull;
}

// An empty list passes, since nothing is then pending.
bool canReportConfirmedState(const std::vector<DesktopToolsLease> &leases)
{
    return std::ranges::none_of(leases, [](const DesktopToolsLease &lease) {
        return lease.restoring || std::ranges::any_of(lease.effects, [](const DesktopToolsEffect &e) {
            return e.unconfirmedWrite.has_value();
        });
    });
}

int emit(const Context &context, const DesktopToolsReceipt &receipt, int code)
{
    // An empty reply prints nothing, and the exit code is then the only answer.
    if (const std::string text = receipt.replyText(); !text.empty())
        context.output(text);
    return code;
}

DesktopToolsLeaseManager::ClientAlive clientAlive(const Context &context)
{
    // Holds the identity by reference, so the Context must outlive the returned function.
    return [&identity = context.identity](
               std::int32_t pid, std::uint32_t uid, std::uint64_t start) { return identity.matches(pid, uid, start); };
}

DesktopToolsResult<void> startLease(
    const DesktopToolsRequest &request, std::uint64_t clientStart, Held &held, const Context &context)
{
    if (!context.callerIsApproved(request.clientPID))
        return std::unexpected(
            DesktopToolsError::refused("Only the Quarnvel app that installed hardware access can start this control. "
                                       "After updating Quarnvel, click Update\u2026 in Fan & Battery."));
    // The guardian's record comes from guardianTurn(). Without a live guardian nothing would keep
    // restoring and adapting the lease between requests, so the start is refused before any
    // setting is touched.
    const auto guardian = QV_TRY(held.store.guardian());
    if (!guardian || !guardian->isTrusted(context.ownPID, context.machine.wallClock(), context.identity))
        return std::unexpected(DesktopToolsError::failed(
            "Fan and battery controls are still starting. Wait a few seconds and try again. If it keeps happening, "
            "click Update\u2026 in Fan & Battery."));
    // A lease under the same ID is undone before the planner runs, so the new effects are not
    // planned on top of the preceding mode.
    if (!QV_TRY(held.manager.restore(request.leaseID, held.owner)))
        return std::unexpected(DesktopToolsError::failed("The preceding mode could not be restored."));
    const DesktopToolsLeasePlanner::Hardware hardware {context.machine.openSMC, context.machine.power};
    DesktopToolsLease lease;
    lease.effects = QV_TRY(DesktopToolsLeasePlanner::effects(request.action, held.backend, hardware));
    lease.id = request.leaseID;
    lease.ownerUID = held.owner;
    lease.clientPID = request.clientPID;
    // The start time is kept beside the PID because the system can give the same PID to a later
    // process.
    lease.clientStartMicroseconds = clientStart;
    // A wall-clock time, in line with what recover() is given: a start at 1000 with a duration of
    // 300 expires at 1300.
    lease.expiresAt = context.machine.wallClock() + static_cast<double>(request.durationSeconds);
    lease.action = request.action;
    lease.endAfterCooling = request.endAfterCooling;
    return held.manager.start(lease);
}

// Restores every lease of this owner and client, going on after one that fails.
DesktopToolsResult<bool> restoreClient(const DesktopToolsRequest &request, Held &held)
{
    bool all = true;
    for (const DesktopToolsLease &lease : QV_TRY(held.store.load())) {
        // restore() stands to the left of && so that it still runs after an earlier lease has come
        // back false.
        if (lease.ownerUID == held.owner && lease.clientPID == request.clientPID)
            all = QV_TRY(held.manager.restore(lease.id, held.owner)) && all;
    }
    return all;
}

DesktopToolsResult<DesktopToolsReceipt> answer(const DesktopToolsRequest &request, Held &held, const Context &context)
{
    // The owner is checked before recovery, so a request from another account changes no lease.
    if (request.invokingUID != held.owner)
        return std::unexpected(DesktopToolsError::refused("This helper installation belongs to another account."));
    const auto clientStart = context.identity.startMicroseconds(request.clientPID, request.invokingUID);
    if (!clientStart)
        return std::unexpected(
            DesktopToolsError::refused("The requesting application's process identity could not be verified."));
    // Recovery runs ahead of every action, but a false result is only acted on further down:
    // stopping, restoring all and removal still go ahead, while inspecting and starting are
    // refused.
    const bool recovered = QV_TRY(held.manager.recover(context.machine.wallClock(), clientAlive(context)));

    std::string_view message = inspectedSentence;
    if (isStopAction(request.action)) {
        if (!QV_TRY(held.manager.restore(request.leaseID, held.owner)))
            return std::unexpected(DesktopToolsError::failed(
                "The original control state could not be restored. Keep the app open and retry."));
        message = restoredSentence;
    } else if (request.action == DesktopToolsAction::restoreAll) {
        if (!QV_TRY(restoreClient(request, held)))
            return std::unexpected(DesktopToolsError::failed(
                "Some power or hardware controls could not be restored. Keep the app open and retry."));
        message = restoredSentence;
    } else if (request.action == DesktopToolsAction::removeHelper) {
        // Removal gives its own receipt and returns here, without the adaptive pass or the check
        // for pending leases.
        return DesktopToolsHelperRemoval::perform(
            held.owner, request.clientPID, held.manager, held.store, context.removal, context.removalHooks);
    } else if (!recovered) {
        return std::unexpected(
            DesktopToolsError::failed("A previous power or hardware write is still in durable recovery. Keep the app "
                                      "and helper available; restoration is not confirmed."));
    } else if (isStartAction(request.action)) {
        if (auto started = startLease(request, *clientStart, held, context); !started)
            return std::unexpected(started.error());
    }

    // Runs before the receipt is filled in because it can end or change leases. A batteryFull
    // lease at 100 percent becomes batteryLimit here, and the receipt then reports limit80.
    if (auto adapted = updateAdaptiveControls(held.owner, held.store, held.manager, held.backend, context.machine);
        !adapted)
        return std::unexpected(adapted.error());
    // Loaded again so that the receipt reflects what the steps above left in the store.
    const auto leases = QV_TRY(confirmedClientLeases(QV_TRY(held.store.load()), held.owner, request.clientPID));
    const auto holds = [&](DesktopToolsAction action) {
        return std::ranges::any_of(leases, [&](const DesktopToolsLease &lease) { return lease.action == action; });
    };
    DesktopToolsReceipt receipt;
    receipt.succeeded = true;
    receipt.message = message;
    receipt.capabilities = context.inspect();
    receipt.awakeActive = holds(DesktopToolsAction::awakeStart);
    receipt.wifiLowLatency = holds(DesktopToolsAction::awdlStart);
    // If a client holds several leases of one kind, the stronger mode is reported: max before
    // cool, and below, charging to full before the limit.
    receipt.fanMode = holds(DesktopToolsAction::fanMax) ? DesktopFanMode::max
        : holds(DesktopToolsAction::fanCool)            ? DesktopFanMode::cool
                                                        : DesktopFanMode::automatic;
    receipt.batteryMode = holds(DesktopToolsAction::batteryFull) ? DesktopBatteryMode::chargeToFull
        : holds(DesktopToolsAction::batteryLimit)                ? DesktopBatteryMode::limit80
                                                                 : DesktopBatteryMode::off;
    return receipt;
}

// Returns only when the pause fails. Each turn opens its own journal session and gives it up
// before the pause, so none is held while the guardian sleeps.
int watch(const Context &context)
{
    for (;;) {
        // A failed turn is dropped: the next one, five seconds on, tries again.
        (void)withStore(context, [&](Held &held) { return guardianTurn(context, held); });
        if (!context.guardianPause(guardianPauseSeconds))
            return emit(context, DesktopToolsReceipt::failure("The guardian's pause was cancelled."),
                static_cast<int>(DesktopToolsExitCode::refused));
    }
}

bool monotonicPause(double seconds)
{
    // Sleeps until a fixed point in time, so a sleep cut short by a signal resumes towards the
    // same end instead of starting over. seconds must not be negative.
    timespec until {};
    if (::clock_gettime(CLOCK_MONOTONIC, &until) != 0)
        return false;
    const auto whole = static_cast<time_t>(seconds);
    until.tv_sec += whole;
    until.tv_nsec += static_cast<long>((seconds - static_cast<double>(whole)) * 1e9);
    // One carry is enough, as both parts are below a second: 900,000,000 plus 250,000,000 becomes
    // one second and 150,000,000.
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000;
    }
    int result = 0;
    // clock_nanosleep() returns its error number directly and does not set errno.
    while ((result = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr)) == EINTR) { }
    return result == 0;
}

void writeStandardOutput(std::string_view text)
{
    while (!text.empty()) {
        // write() may take only part of the text, so the rest is sent in further rounds. An error
        // or a zero count ends the loop, and the remaining text is dropped without changing the
        // exit code.
        const ssize_t wrote = retryOnInterrupt([&] { return ::write(STDOUT_FILENO, text.data(), text.size()); });
        if (wrote <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

} // namespace

Context Context::production()
{
    const DesktopToolsLayout layout = DesktopToolsLayout::production();
    Context context;
    context.realUID = ::getuid();
    context.effectiveUID = ::geteuid();
    context.ownPID = ::getpid();
    context.layout = layout;
    context.timing = DesktopToolsJournalSession::Timing::production();
    auto backend = std::make_shared<const ProductionBackend>(layout);
    // This pointer refers to the inner backend but shares ownership of the whole
    // ProductionBackend, which keeps the runner and the inhibitors alive with it.
    context.backend = std::shared_ptr<const DesktopToolsStateAccessing>(backend, &backend->backend);
    context.identity = DesktopToolsProcessIdentity::production();
    context.machine = DesktopToolsMachine::forLayout(layout);
    context.callerIsApproved = [verification = DesktopToolsCallerVerification::forLayout(layout)](
                                   std::int32_t pid) { return verification.requestIsFromApprovedApp(pid); };
    context.inspect = [inspector = std::make_shared<DesktopToolsHardwareInspector>(
                           DesktopToolsHardwareInspector::forLayout(layout))] { return inspector->inspect(); };
    context.removal = DesktopToolsRemovalConfiguration::production();
    context.removalHooks = DesktopToolsHelperRemoval::Hooks::production();
    context.guardianPause = monotonicPause;
    context.output = writeStandardOutput;
    return context;
}

std::optional<int> runIfRequested(std::span<const std::string> arguments, const Context &context)
{
    // An empty result tells the caller that the arguments are not a helper command; nothing has
    // been printed or opened by then.
    const DesktopToolsCommandForm form = DesktopToolsCommandLine::form(arguments);
    if (form == DesktopToolsCommandForm::notHelper || form == DesktopToolsCommandForm::unknown)
        return std::nullopt;
    // Both the real and the effective user must be root. This comes before the arguments are
    // parsed and before the journal is opened.
    if (context.realUID != 0 || context.effectiveUID != 0)
        return emit(context, DesktopToolsReceipt::failure(std::string(DesktopToolsCommandLine::notRootSentence)),
            static_cast<int>(DesktopToolsExitCode::notRoot));
    const int refused = static_cast<int>(DesktopToolsExitCode::refused);
    if (form == DesktopToolsCommandForm::guardian) {
        if (auto valid = DesktopToolsCommandLine::checkGuardian(arguments); !valid)
            return emit(context, DesktopToolsReceipt::failure(valid.error()), refused);
        return watch(context);
    }
    const auto request = DesktopToolsCommandLine::parseRequest(arguments, context.sudoUID);
    if (!request)
        return emit(context, DesktopToolsReceipt::failure(request.error()), refused);
    DesktopToolsReceipt receipt;
    // The body can only return success or an error, so the receipt leaves through the captured
    // variable. It is used only when done holds success.
    const auto done = withStore(context, [&](Held &held) -> DesktopToolsResult<void> {
        receipt = QV_TRY(answer(*request, held, context));
        return {};
    });
    if (!done)
        return emit(context, DesktopToolsReceipt::failure(done.error()), refused);
    return emit(context, receipt, static_cast<int>(DesktopToolsExitCode::success));
}

int runProcess(std::span<const std::string> arguments)
{
    // getenv() points into the environment, so the value is copied into a string before clearenv()
    // discards it.
    const char *invoking = std::getenv("SUDO_UID");
    const std::optional<std::string> sudoUID = invoking ? std::optional<std::string>(invoking) : std::nullopt;
    // Nothing the invoking account set may steer the root side.
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    // Built after the environment has been replaced, so what it sets up sees only the fixed PATH.
    Context context = Context::production();
    context.sudoUID = sudoUID;
    DesktopToolsCommandPolicy::registerRule(*CommandAllowList::shared());
    return runIfRequested(arguments, context).value_or(static_cast<int>(DesktopToolsExitCode::unknownForm));
}

DesktopToolsResult<void> withStore(
    const Context &context, const std::function<DesktopToolsResult<void>(Held &held)> &body)
{
    // The session outlives manager and held, which both refer to its store. The Held is valid only
    // during body, so nothing in it may be kept afterwards.
    auto session = DesktopToolsJournalSession::open(context.layout, context.timing);
    if (!session)
        return std::unexpected(session.error());
    DesktopToolsLeaseManager manager(*context.backend, session->store(), session->deadline(), context.timing);
    Held held {session->owner(), session->store(), manager, *context.backend};
    return body(held);
}

DesktopToolsResult<void> guardianTurn(const Context &context, Held &held)
{
    // Looks up this very process with user 0, as runIfRequested() lets only root get as far as the
    // guardian.
    const auto start = context.identity.startMicroseconds(context.ownPID, 0);
    if (!start)
        return std::unexpected(DesktopToolsError::failed("The guardian process identity could not be verified."));
    // The heartbeat is written before recovery, so a turn that fails later has still shown that
    // the guardian is alive. If it cannot be recorded, the turn ends here.
    const DesktopToolsFileLeaseStore::Guardian heartbeat {context.ownPID, *start, context.machine.wallClock()};
    if (auto recorded = held.store.recordGuardian(heartbeat); !recorded)
        return recorded;
    (void)QV_TRY(held.manager.recover(context.machine.wallClock(), clientAlive(context)));
    return updateAdaptiveControls(held.owner, held.store, held.manager, held.backend, context.machine);
}

DesktopToolsResult<std::vector<DesktopToolsLease>> confirmedClientLeases(
    const std::vector<DesktopToolsLease> &leases, std::uint32_t ownerUID, std::int32_t clientPID)
{
    std::vector<DesktopToolsLease> owned;
    std::ranges::copy_if(
        leases, std::back_inserter(owned), [&](const DesktopToolsLease &l) { return l.ownerUID == ownerUID; });
    // Checked before the list is narrowed to one client. With two clients of the same owner, a
    // lease still restoring for the second also fails the answer to the first.
    if (!canReportConfirmedState(owned))
        return std::unexpected(DesktopToolsError::failed(
            "Power or hardware restoration is still pending. Automatic control has not been confirmed."));
    std::erase_if(owned, [&](const DesktopToolsLease &lease) { return lease.clientPID != clientPID; });
    return owned;
}

} // namespace quarnvel::DesktopToolsCLI
