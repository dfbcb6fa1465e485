/*
 * Runs a list of maintenance tasks one after another and gathers an outcome for each task it
 * starts. A run first refreshes the glitch services, then arms the teardown, prepares the session
 * and walks the tasks; a stop during the refresh ends the run before the teardown is armed. The
 * two Quick Look tasks are done here by a child process, while the others go to the maintenance
 * function in the parts. Trouble in a task comes back as an outcome with a reason, and a separate
 * cancelled flag tells the loop to end. Outcomes of the refresh are handed back beside those of
 * the tasks.
 */
#include "optimize/engine/OptimizeEngine.h"

#include "clean/engine/CleanScanRoot.h"
#include "foundation/Utf8.h"
#include "optimize/engine/NativeOptimizeGlitchTransport.h"
#include "optimize/engine/OptimizeCacheRemoval.h"
#include "optimize/engine/OptimizeMaintenanceSession.h"
#include "platform/HomePlaces.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <exception>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::string_view quickLookTool = "/usr/bin/qlmanage";
constexpr std::size_t errorDetailLength = 512;
constexpr std::string_view mismatchedResult = "The maintenance adapter returned a mismatched task result.";

namespace Reason {
constexpr std::string_view toolMissing = "Preview tools aren't available on this computer";
constexpr std::string_view cancelledBefore = "Cancelled before maintenance completed.";
constexpr std::string_view cancelledAfterReset = "Cancelled after Preview reset; changes are not rolled back.";
} // namespace Reason

OptimizeTaskOutcome outcome(
    TuneUpTask task, OptimizeTaskStatus status, std::string_view reason = {}, std::int64_t count = 0)
{
    return {task, status, reason.empty() ? std::nullopt : std::optional(std::string(reason)), count};
}

std::string trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    // Once first is found, find_last_not_of finds something too, so the length can't wrap. For "
    // ab " first is 1 and last is 2, giving 2 - 1 + 1 = 2 characters.
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// The configured account must be the one this process runs as, and own the home.
std::optional<std::string> accountRefusal(const OptimizeEngineConfiguration &configuration)
{
    if (configuration.uid != ::getuid())
        return "Configured account does not match the current user.";
    const auto home = NoFollowFS::openHome(configuration.home);
    if (!home)
        return home.error().message();
    struct stat info { };
    // fstat reads the directory already opened, so the owner checked belongs to that same
    // directory even if the path is changed meanwhile.
    if (::fstat(home->get(), &info) != 0 || info.st_uid != configuration.uid)
        return "The configured home is not owned by the current user.";
    return std::nullopt;
}

// Permission repair only ever targets the real account's own home.
std::optional<std::string> repairAccountRefusal(const OptimizeEngineConfiguration &configuration)
{
    const auto actual = NoFollowFS::currentHome();
    // Root is refused outright, and the home is compared as spelled: a configured path that
    // differs from the canonical form is refused even if it leads to the same folder.
    if (configuration.uid == 0 || configuration.uid != ::getuid() || !actual
        || configuration.home != NoFollowFS::canonicalHome(*actual))
        return "Permission repair can target only the current user's actual home.";
    struct stat info { };
    // lstat does not follow a link in the last component, so a home that is itself a symbolic link
    // fails the directory test.
    if (::lstat(configuration.home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "The current account's home could not be verified as a directory.";
    return std::nullopt;
}

// Calls the teardown when the scope ends, by return or by exception. It holds only a reference, so
// the function must outlive the guard, and since a destructor is noexcept, a teardown that throws
// would end the program.
struct TeardownGuard {
    const OptimizeEngine::Teardown &teardown;
    explicit TeardownGuard(const OptimizeEngine::Teardown &given)
        : teardown(given)
    {
    }
    TeardownGuard(const TeardownGuard &) = delete;
    TeardownGuard &operator=(const TeardownGuard &) = delete;
    ~TeardownGuard()
    {
        if (teardown)
            teardown();
    }
};

// A task that throws fails alone; the run goes on with the next one.
OptimizeTaskOutcome maintained(const OptimizeEngine::Maintenance &maintenance, TuneUpTask task, std::stop_token stop)
{
    if (!maintenance)
        return outcome(task, OptimizeTaskStatus::failed, mismatchedResult);
    try {
        return maintenance(task, std::move(stop));
    } catch (const std::exception &error) {
        return outcome(task, OptimizeTaskStatus::failed, error.what());
    }
}

OptimizeEngine::Parts sessionParts(
    const OptimizeEngineConfiguration &configuration, const std::shared_ptr<const ChildProcessRunning> &runner)
{
    // The three functions below share this one session through their captures, so prepare, run and
    // finish act on the same object. It lives as long as any copy of them does.
    auto session = std::make_shared<OptimizeMaintenanceSession>(configuration, runner);
    return {.toolAvailable = {},
        .additionalMaintenance = [session](TuneUpTask task, std::stop_token stop) { return session->run(task, stop); },
        .glitchEngine = std::make_shared<OptimizeGlitchEngine>(configuration,
            std::make_shared<NativeOptimizeGlitchTransport>(
                NativeOptimizeGlitchTransport::live(configuration.home, configuration.uid))),
        .preparation = [session](const std::vector<TuneUpTask> &tasks, const OptimizeProgressHandler &progress,
                           std::stop_token stop) { session->prepare(tasks, progress, stop); },
        .teardown = [session] { session->finish(); }};
}

} // namespace

// The configuration and runner are copied here, not moved: the order in which arguments are
// evaluated is unspecified, so a move could empty them before sessionParts reads them.
OptimizeEngine::OptimizeEngine(
    OptimizeEngineConfiguration configuration, std::shared_ptr<const ChildProcessRunning> runner)
    : OptimizeEngine(configuration, runner, sessionParts(configuration, runner))
{
}

OptimizeEngine::OptimizeEngine(
    OptimizeEngineConfiguration configuration, std::shared_ptr<const ChildProcessRunning> runner, Parts parts)
    : m_configuration(std::move(configuration))
    , m_runner(std::move(runner))
    , m_parts(std::move(parts))
{
    if (!m_parts.toolAvailable)
        m_parts.toolAvailable = systemToolIsExecutable;
}

OptimizeRunResult OptimizeEngine::run(
    const std::vector<TuneUpTask> &taskIDs, const OptimizeProgressHandler &given, std::stop_token stop)
{
    const OptimizeProgressHandler progress = reportingTo(given);
    std::vector<TuneUpTask> tasks;
    std::set<TuneUpTask> seen;
    // The first mention of a task keeps its place and later ones are dropped: A, B, A runs as A,
    // B.
    for (TuneUpTask task : taskIDs) {
        if (seen.insert(task).second)
            tasks.push_back(task);
    }
    if (tasks.empty() || stop.stop_requested())
        return {{}, stop.stop_requested(), {}};

    QuickFixRunResult refresh;
    if (m_parts.glitchEngine) {
        const auto &services = allQuickFixServices();
        refresh = m_parts.glitchEngine->run({services.begin(), services.end()}, std::nullopt, progress, stop);
    }
    if (refresh.cancelled || stop.stop_requested())
        return {{}, true, std::move(refresh.outcomes)};

    // Not under the run's stop, and however the preparation or the loop is left: whatever
    // was granted for the run is withdrawn before it returns.
    const TeardownGuard guard {m_parts.teardown};
    // Preparation returns nothing, so a stop during it is noticed by the first check in
    // runPrepared.
    if (m_parts.preparation)
        m_parts.preparation(tasks, progress, stop);
    return runPrepared(tasks, std::move(refresh.outcomes), progress, stop);
}

OptimizeRunResult OptimizeEngine::runPrepared(const std::vector<TuneUpTask> &tasks,
    std::vector<QuickFixOutcome> glitches, const OptimizeProgressHandler &progress, std::stop_token stop) const
{
    OptimizeRunResult result {{}, false, std::move(glitches)};
    for (TuneUpTask task : tasks) {
        // Before the start event a stop leaves no trace of the task; after it, the task gets a
        // notRun outcome and a finish event, so a started task is also closed. The second check
        // catches a stop requested while the handler ran.
        if (stop.stop_requested()) {
            result.cancelled = true;
            return result;
        }
        progress({OptimizeProgress::TaskStarted {task}});
        if (stop.stop_requested()) {
            result.outcomes.push_back(outcome(task, OptimizeTaskStatus::notRun, OptimizeReason::stoppedBeforeTask));
            progress({OptimizeProgress::TaskFinished {result.outcomes.back()}});
            result.cancelled = true;
            return result;
        }
        const Evaluation evaluation = evaluate(task, stop);
        result.outcomes.push_back(evaluation.outcome);
        progress({OptimizeProgress::TaskFinished {evaluation.outcome}});
        if (evaluation.cancelled || stop.stop_requested()) {
            result.cancelled = true;
            return result;
        }
    }
    return result;
}

OptimizeEngine::Evaluation OptimizeEngine::evaluate(TuneUpTask task, std::stop_token stop) const
{
    if (m_configuration.skippedTasks.contains(task))
        return {outcome(task, OptimizeTaskStatus::skipped, OptimizeReason::skippedBySettings)};
    if (task == TuneUpTask::resetPreviews || task == TuneUpTask::resetThumbnails)
        return resetQuickLook(task, stop);

    // Only the executing mode needs the account check here. Permission repair gets its own check
    // in place of the general one, not on top of it.
    if (m_configuration.mode == OptimizeExecutionMode::executeUserScope) {
        const auto refusal = task == TuneUpTask::repairHomePermissions ? repairAccountRefusal(m_configuration)
                                                                       : accountRefusal(m_configuration);
        if (refusal)
            return {outcome(task, OptimizeTaskStatus::failed, *refusal)};
    }
    if (stop.stop_requested())
        return {outcome(task, OptimizeTaskStatus::notRun, OptimizeReason::stoppedBeforeTask), true};
    OptimizeTaskOutcome answer = maintained(m_parts.additionalMaintenance, task, stop);
    // An answer for another task is replaced as a whole, since recording it would leave the
    // requested task without an outcome of its own.
    if (answer.id != task)
        answer = outcome(task, OptimizeTaskStatus::failed, mismatchedResult);
    return {std::move(answer), stop.stop_requested()};
}

OptimizeEngine::Evaluation OptimizeEngine::resetQuickLook(TuneUpTask task, std::stop_token stop) const
{
    // The order counts: a missing tool is reported in check-only mode too, and a check-only run
    // returns before the account is tested or anything is started.
    if (!m_parts.toolAvailable(quickLookTool))
        return {outcome(task, OptimizeTaskStatus::skipped, Reason::toolMissing)};
    if (m_configuration.mode == OptimizeExecutionMode::assessOnly)
        return {outcome(task, OptimizeTaskStatus::skipped, OptimizeReason::checkOnlyReady)};
    if (stop.stop_requested())
        return {outcome(task, OptimizeTaskStatus::notRun, Reason::cancelledBefore), true};
    if (const auto refusal = accountRefusal(m_configuration))
        return {outcome(task, OptimizeTaskStatus::failed, *refusal)};

    // "-r" alone resets Quick Look, while "-r cache" resets its thumbnail cache, so thumbnails
    // need the second argument.
    std::vector<std::string> arguments {"-r"};
    if (task == TuneUpTask::resetThumbnails)
        arguments.emplace_back("cache");
    const auto ran = m_runner->run({std::string(quickLookTool), arguments, 30, 65'536, std::nullopt}, stop);
    // An error here means there is no result at all, so cancellation counts as notRun. With
    // ran->cancelled below, the tool had begun and may have changed something, so that case is
    // failed.
    if (!ran) {
        if (ran.error().kind == ChildCommandError::Kind::cancelled)
            return {outcome(task, OptimizeTaskStatus::notRun, Reason::cancelledBefore), true};
        return {outcome(task, OptimizeTaskStatus::failed, ran.error().message)};
    }
    if (ran->cancelled)
        return {outcome(task, OptimizeTaskStatus::failed, "Stopped while running; some changes may already be made."),
            true};
    if (ran->timedOut)
        return {outcome(
            task, OptimizeTaskStatus::failed, "Took too long and was stopped; some changes may already be made.")};
    if (ran->exitCode != 0) {
        // Gives for example "qlmanage exited with status 1. some detail"; when standard error is
        // blank the detail is left off.
        std::string reason = "qlmanage exited with status " + std::to_string(ran->exitCode) + ".";
        const std::string detail = firstCharacters(trimmed(ran->standardError), errorDetailLength);
        if (!detail.empty())
            reason += " " + detail;
        return {outcome(task, OptimizeTaskStatus::failed, reason)};
    }
    // The tool has succeeded by now, so a late stop can't be notRun; the task is failed with a
    // reason saying that the reset stays in effect.
    if (stop.stop_requested())
        return {outcome(task, OptimizeTaskStatus::failed, Reason::cancelledAfterReset), true};
    if (task == TuneUpTask::resetPreviews)
        return {outcome(task, OptimizeTaskStatus::completed)};
    return cleanThumbnails(stop);
}

OptimizeEngine::Evaluation OptimizeEngine::cleanThumbnails(std::stop_token stop) const
{
    constexpr TuneUpTask task = TuneUpTask::resetThumbnails;
    const std::string home = NoFollowFS::canonicalHome(m_configuration.home);
    const HomePlaces places = HomePlaces::forHome(home, m_configuration.xdg);
    std::vector<CleanScanRoot> roots;
    for (std::string_view name : thumbnailCacheNames)
        roots.push_back(OptimizeCacheRemoval::root(places.placeOrSpelled("Library/Caches/" + std::string(name))));
    const auto removed = OptimizeCacheRemoval::run(home, std::move(roots), stop);
    if (!removed) {
        if (removed.error().isCancellation())
            return {outcome(task, OptimizeTaskStatus::failed, Reason::cancelledAfterReset), true};
        return {outcome(task, OptimizeTaskStatus::failed,
            "Preview reset ran; cache cleanup failed. " + removed.error().message())};
    }
    // Comes before the count is read: an unchecked cleanup reports no number of removed files.
    if (!removed->checked)
        return {outcome(task, OptimizeTaskStatus::failed,
            "Preview was reset, but some thumbnail files couldn't be checked. Try again.")};
    const std::int64_t count = removed->removedCount;
    // Tested before complete, so a stopped cleanup ends the run instead of passing as merely
    // incomplete.
    if (removed->cancelled)
        return {outcome(task, OptimizeTaskStatus::failed,
                    "Stopped after Preview was reset; some thumbnails may already be removed.", count),
            true};
    if (!removed->complete)
        return {outcome(
            task, OptimizeTaskStatus::failed, "Preview was reset, but not all thumbnails were removed.", count)};
    return {outcome(task, OptimizeTaskStatus::completed, {}, count)};
}

} // namespace quarnvel
