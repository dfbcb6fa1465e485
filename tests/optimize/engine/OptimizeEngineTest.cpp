/*
 * Drives OptimizeEngine through whole runs and checks outcomes, order and cleanup. The engine's
 * hooks come from parts(), which notes each call in a Probe owned by the test, and a Recorder
 * collects the progress events, since outcomes alone would not show when preparation, teardown or
 * a task start took place. Where the Quick Look tool matters, QuickLookTool runs a shell script as
 * a real child process, so exit status, standard error and stopping take the usual path. The last
 * test builds the engine without parts() and so meets its default wiring.
 */
#include "optimize/engine/OptimizeEngine.h"

#include "UserTaskFixture.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/Uuid.h"
#include "platform/fs/NoFollowFS.h"
#include "support/FifoLatch.h"
#include "support/ScriptedRunner.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace quarnvel {
namespace {

using Status = OptimizeTaskStatus;

constexpr std::string_view toolMissing = "Preview tools aren't available on this computer";

// A service refresh that records that it ran and answers one outcome per service.
class RecordingRefresh final : public OptimizeGlitchRunning {
public:
    // Sends a started and a finished event around each outcome, two events per service. It calls
    // progress without testing whether it holds a function; the tests that pass an empty handler
    // along with parts() give it no refresh engine.
    QuickFixRunResult run(const std::vector<QuickFixService> &ids, std::optional<OptimizeExecutionMode>,
        const OptimizeProgressHandler &progress, std::stop_token) const override
    {
        ++calls;
        QuickFixRunResult result;
        for (QuickFixService id : ids) {
            progress({OptimizeProgress::GlitchStarted {id}});
            result.outcomes.push_back({id, QuickFixStatus::skipped, "fixture", 0, 0});
            progress({OptimizeProgress::GlitchFinished {result.outcomes.back()}});
        }
        return result;
    }
    // Mutable because run() is const, and atomic so that a call made on another thread would be
    // counted without a race.
    mutable std::atomic<int> calls = 0;
};

// A "qlmanage" made of a shell script in a runner fixture folder; the engine's
// "/usr/bin/qlmanage" is sent to it.
struct QuickLookTool {
    std::string script;
    std::shared_ptr<const ChildProcessRunner> fixture;
    std::shared_ptr<test::ScriptedRunner> runner;

    QuickLookTool(const test::TemporaryFolder &folder, const std::string &body)
    {
        // The random part lets several tools share one temporary folder, as the loop over failure
        // cases does; create_directory makes a fresh root each time.
        const std::string root = folder / ("QuarnvelOptimizeFixture-" + Uuid::random().toString());
        std::filesystem::create_directory(root);
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        // writeFile takes a path relative to the folder, so the folder's own path and the slash
        // after it are cut off: with a folder /tmp/t, the root /tmp/t/X becomes X. The extra 1 is
        // that slash.
        folder.writeFile(root.substr(folder.path().size() + 1) + "/.fixture-owner", "fixture\n", 0600);
        script = root + "/qlmanage";
        folder.writeFile(script.substr(folder.path().size() + 1), "#!/bin/sh\n" + body + "\n", 0700);
        auto made = ChildProcessRunner::fixtureRunner(root, {script}, {});
        EXPECT_TRUE(made) << (made ? "" : made.error().message);
        fixture = std::make_shared<const ChildProcessRunner>(std::move(*made));
        // Works on a copy and swaps only the executable, so arguments, limits and the stop token
        // reach the script as the engine gave them, while commands() still lists
        // /usr/bin/qlmanage. The lambda uses script and fixture through this, so the object must
        // not be moved or copied while its runner is in use.
        runner = std::make_shared<test::ScriptedRunner>([this](const ChildCommand &command, std::stop_token stop) {
            ChildCommand mapped = command;
            mapped.executable = script;
            return fixture->run(mapped, stop);
        });
    }
};

// The handler locks because events may arrive from another thread. It keeps a pointer to the
// recorder, which must therefore outlive the run. Tests read events directly, without the lock,
// once run() has returned.
struct Recorder {
    std::mutex mutex;
    std::vector<OptimizeProgress> events;
    OptimizeProgressHandler handler()
    {
        return [this](const OptimizeProgress &event) {
            std::lock_guard guard(mutex);
            events.push_back(event);
        };
    }
    // Keeps the order in which tasks began. Service events and finished events yield a null
    // pointer from get_if and are passed over.
    std::vector<TuneUpTask> started()
    {
        std::lock_guard guard(mutex);
        std::vector<TuneUpTask> tasks;
        for (const auto &event : events) {
            if (const auto *start = std::get_if<OptimizeProgress::TaskStarted>(&event.event))
                tasks.push_back(start->task);
        }
        return tasks;
    }
};

// Held by reference in the hooks that parts() makes, so each test declares it before the engine
// and it is destroyed after it.
struct Probe {
    int preparations = 0;
    int teardowns = 0;
    std::vector<TuneUpTask> maintained;
};

// The maintenance hook answers completed with a count of 1, so that pair in an outcome shows the
// task went through the hook and not through the engine's own code. toolPresent is captured by
// value and given for whichever tool is asked about. refresh may be null, as in the tests that
// look at tasks alone.
OptimizeEngine::Parts parts(Probe &probe, std::shared_ptr<const OptimizeGlitchRunning> refresh, bool toolPresent = true)
{
    return {.toolAvailable = [toolPresent](std::string_view) { return toolPresent; },
        .additionalMaintenance =
            [&probe](TuneUpTask task, std::stop_token) {
                probe.maintained.push_back(task);
                return OptimizeTaskOutcome {task, Status::completed, std::nullopt, 1};
            },
        .glitchEngine = std::move(refresh),
        .preparation = [&probe](const std::vector<TuneUpTask> &, const OptimizeProgressHandler &,
                           std::stop_token) { ++probe.preparations; },
        .teardown = [&probe] { ++probe.teardowns; }};
}

// Uses the user id of the running process, so the engine's account check passes by default; a test
// for another account has to change uid afterwards.
OptimizeEngineConfiguration configuration(const std::string &home,
    OptimizeExecutionMode mode = OptimizeExecutionMode::executeUserScope, std::set<TuneUpTask> skipped = {})
{
    return {home, static_cast<std::uint32_t>(::getuid()), mode, std::move(skipped)};
}

TEST(OptimizeEngine, EmptyOrCancelledRunsRefreshNothingAndNeverPrepare)
{
    test::TemporaryFolder home;
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        Probe probe;
        auto refresh = std::make_shared<RecordingRefresh>();
        OptimizeEngine engine(configuration(home.path()), nullptr, parts(probe, refresh));
        std::stop_source stop;
        if (cancelled)
            stop.request_stop();
        // The cancelled round carries a real task, so the stop request alone explains why nothing
        // happens. The other round has no stop request and no tasks, and must not be reported as
        // cancelled.
        const std::vector<TuneUpTask> tasks
            = cancelled ? std::vector {TuneUpTask::eraseDownloadLog} : std::vector<TuneUpTask> {};
        const OptimizeRunResult result = engine.run(
            tasks, [](const OptimizeProgress &) {}, stop.get_token());
        EXPECT_EQ(result, (OptimizeRunResult {{}, cancelled, {}}));
        EXPECT_EQ(refresh->calls, 0);
        EXPECT_EQ(probe.preparations, 0);
        // Teardown is tied to a run that got as far as preparation, so here it must not be called
        // either.
        EXPECT_EQ(probe.teardowns, 0);
    }
}

TEST(OptimizeEngine, RunsEachTaskOnceAndReportsSkippedOnesToo)
{
    test::TemporaryFolder home;
    Probe probe;
    auto refresh = std::make_shared<RecordingRefresh>();
    OptimizeEngine engine(configuration(home.path(), OptimizeExecutionMode::executeUserScope,
                              {TuneUpTask::eraseDownloadLog, TuneUpTask::resetPreviews}),
        nullptr, parts(probe, refresh));
    Recorder recorder;
    // Four requests become three outcomes: the second trimNotifications is dropped and the first
    // keeps its place. The two tasks named in the skip set still get an outcome and progress
    // events, but do not reach the maintenance hook.
    const OptimizeRunResult result = engine.run({TuneUpTask::trimNotifications, TuneUpTask::eraseDownloadLog,
                                                    TuneUpTask::trimNotifications, TuneUpTask::resetPreviews},
        recorder.handler(), {});

    EXPECT_EQ(result.outcomes,
        (std::vector<OptimizeTaskOutcome> {{TuneUpTask::trimNotifications, Status::completed, std::nullopt, 1},
            {TuneUpTask::eraseDownloadLog, Status::skipped, "Skipped by your settings", 0},
            {TuneUpTask::resetPreviews, Status::skipped, "Skipped by your settings", 0}}));
    EXPECT_FALSE(result.cancelled);
    // One outcome for each of four services, which accounts for eight of the fourteen events
    // counted below; the three tasks give the other six.
    EXPECT_EQ(result.glitches.size(), 4U);
    EXPECT_EQ(recorder.started(),
        (std::vector {TuneUpTask::trimNotifications, TuneUpTask::eraseDownloadLog, TuneUpTask::resetPreviews}));
    EXPECT_EQ(probe.maintained, std::vector {TuneUpTask::trimNotifications});
    EXPECT_EQ(probe.preparations, 1);
    EXPECT_EQ(probe.teardowns, 1);
    // Services first, then started/finished pairs.
    ASSERT_EQ(recorder.events.size(), 8U + 6U);
    EXPECT_TRUE(std::holds_alternative<OptimizeProgress::GlitchStarted>(recorder.events[0].event));
    EXPECT_EQ(recorder.events.back(), (OptimizeProgress {OptimizeProgress::TaskFinished {result.outcomes.back()}}));
}

TEST(OptimizeEngine, QuickLookFailuresCarryTheToolsOwnWords)
{
    test::TemporaryFolder folder;
    folder.makeFolder("home");
    const std::string longError(600, 'e');
    // The reason is the exit status followed by the tool's standard error, if there is some. Blank
    // edges are trimmed, an empty message leaves no trailing space, and 600 characters are cut to
    // the first 512.
    struct Case {
        const char *name;
        std::string body;
        std::string reason;
    } cases[] = {
        {"stderr trimmed", "printf '  word\\n' >&2; exit 1", "qlmanage exited with status 1. word"},
        {"no stderr", "exit 1", "qlmanage exited with status 1."},
        {"long stderr", "printf '" + longError + "' >&2; exit 3",
            "qlmanage exited with status 3. " + std::string(512, 'e')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuickLookTool tool(folder, c.body);
        Probe probe;
        OptimizeEngine engine(configuration(folder / "home"), tool.runner, parts(probe, nullptr));
        // The second task is there to show that a failed tool does not end the run: two outcomes
        // come back.
        const auto result = engine.run({TuneUpTask::resetPreviews, TuneUpTask::eraseDownloadLog}, {}, {});
        ASSERT_EQ(result.outcomes.size(), 2U);
        EXPECT_EQ(result.outcomes[0], (OptimizeTaskOutcome {TuneUpTask::resetPreviews, Status::failed, c.reason, 0}));
        // A single command also means that a failing tool is not tried a second time.
        EXPECT_EQ(tool.runner->commands(),
            (std::vector {ChildCommand {"/usr/bin/qlmanage", {"-r"}, 30, 65'536, std::nullopt}}));
    }
}

TEST(OptimizeEngine, ThumbnailResetDeletesTheThreeCachesAfterTheTool)
{
    test::TemporaryFolder folder;
    for (const char *name : {"com.apple.QuickLook.thumbnailcache", "com.apple.iconservices.store"})
        folder.writeFile(std::string("home/Library/Caches/") + name + "/index.db", "x");
    folder.writeFile("home/Library/Caches/org.example.keep/cache", "x");
    QuickLookTool tool(folder, "exit 0");
    Probe probe;
    OptimizeEngine engine(configuration(folder / "home"), tool.runner, parts(probe, nullptr));
    const auto result = engine.run({TuneUpTask::resetThumbnails}, {}, {});
    // The count is 2 because two matching cache folders were written above. The folder
    // org.example.keep lies beside them and must survive, so the deletion goes by name and does
    // not empty Caches.
    EXPECT_EQ(result.outcomes,
        (std::vector<OptimizeTaskOutcome> {{TuneUpTask::resetThumbnails, Status::completed, std::nullopt, 2}}));
    EXPECT_FALSE(test::exists(folder / "home/Library/Caches/com.apple.QuickLook.thumbnailcache"));
    EXPECT_FALSE(test::exists(folder / "home/Library/Caches/com.apple.iconservices.store"));
    EXPECT_TRUE(test::exists(folder / "home/Library/Caches/org.example.keep/cache"));
    // This task adds the word cache to the -r that resetPreviews passes alone, so the two make
    // different requests to the same tool.
    EXPECT_EQ(tool.runner->commands().at(0).arguments, (std::vector<std::string> {"-r", "cache"}));
}

TEST(OptimizeEngine, StoppingDuringTheToolEndsTheRunThere)
{
    test::TemporaryFolder folder;
    folder.makeFolder("home");
    // Created before the tool runs, because the script writes into it by path. In the script, exec
    // replaces the shell with sleep, so stopping the child ends the sleep itself and leaves no
    // second process behind.
    test::FifoLatch started(folder / "started");
    // The tool says it has started, then blocks until it is stopped.
    QuickLookTool tool(folder, "echo started > '" + started.path() + "'\nexec /bin/sleep 30");
    Probe probe;
    OptimizeEngine engine(configuration(folder / "home"), tool.runner, parts(probe, nullptr));
    std::stop_source stop;
    Recorder recorder;
    // Waiting for the word from the script places the stop request while the tool is running, not
    // before it. The thread is declared after started and stop, which it uses by reference, so its
    // destructor joins before they are destroyed; that join needs wait() to return.
    std::jthread stopper([&] {
        if (started.wait() == "started")
            stop.request_stop();
    });
    const auto result
        = engine.run({TuneUpTask::resetPreviews, TuneUpTask::eraseDownloadLog}, recorder.handler(), stop.get_token());
    started.release(); // a tool that never ran leaves the stopper waiting no longer
    EXPECT_TRUE(result.cancelled);
    // The interrupted task counts as failed, because the tool may have done part of its work. The
    // task after it gets no outcome at all, not even a skipped one.
    EXPECT_EQ(result.outcomes,
        (std::vector<OptimizeTaskOutcome> {{TuneUpTask::resetPreviews, Status::failed,
            "Stopped while running; some changes may already be made.", 0}}));
    EXPECT_EQ(recorder.started(), std::vector {TuneUpTask::resetPreviews});
    EXPECT_EQ(probe.teardowns, 1); // the rule is withdrawn even so
}

// Whatever breaks inside the run, the rule granted for it is withdrawn before it returns.
TEST(OptimizeEngine, TeardownRunsHoweverTheRunIsLeft)
{
    test::TemporaryFolder home;
    {
        SCOPED_TRACE("a task that throws");
        Probe probe;
        OptimizeEngine::Parts broken = parts(probe, nullptr);
        // Throws for the first task only, so the second shows that the run goes on after an
        // exception and that the failure stays with the task that caused it.
        broken.additionalMaintenance = [&probe](TuneUpTask task, std::stop_token) -> OptimizeTaskOutcome {
            probe.maintained.push_back(task);
            if (task == TuneUpTask::eraseDownloadLog)
                throw std::bad_function_call();
            return {task, Status::completed, std::nullopt, 1};
        };
        OptimizeEngine engine(configuration(home.path()), nullptr, std::move(broken));
        const auto result = engine.run({TuneUpTask::eraseDownloadLog, TuneUpTask::trimNotifications}, {}, {});
        // The text of what() differs between standard libraries, so the expected reason is taken
        // from a fresh exception of the same type.
        EXPECT_EQ(result.outcomes,
            (std::vector<OptimizeTaskOutcome> {
                {TuneUpTask::eraseDownloadLog, Status::failed, std::string(std::bad_function_call().what()), 0},
                {TuneUpTask::trimNotifications, Status::completed, std::nullopt, 1}}));
        EXPECT_EQ(probe.teardowns, 1);
    }
    {
        SCOPED_TRACE("a preparation that throws");
        Probe probe;
        OptimizeEngine::Parts broken = parts(probe, nullptr);
        // Unlike an exception from a task, one from preparation is not turned into an outcome: it
        // leaves run() and reaches the caller. Teardown must still have been called once by then.
        broken.preparation = [](const std::vector<TuneUpTask> &, const OptimizeProgressHandler &, std::stop_token) {
            throw std::runtime_error("prompt broke");
        };
        OptimizeEngine engine(configuration(home.path()), nullptr, std::move(broken));
        EXPECT_THROW((void)engine.run({TuneUpTask::eraseDownloadLog}, {}, {}), std::runtime_error);
        EXPECT_EQ(probe.teardowns, 1);
    }
}

TEST(OptimizeEngine, AnotherAccountFailsEveryTaskThatWouldRun)
{
    test::TemporaryFolder home;
    Probe probe;
    OptimizeEngineConfiguration other
        = configuration(home.path(), OptimizeExecutionMode::executeUserScope, {TuneUpTask::trimNotifications});
    other.uid += 1;
    // The tool is absent as well as the account being wrong, which shows the order of the checks:
    // resetPreviews is skipped for the missing tool and trimNotifications by the settings, and
    // neither reports the account. Only tasks that get past both fail with the mismatch.
    OptimizeEngine engine(other, nullptr, parts(probe, nullptr, false));
    const auto result = engine.run({TuneUpTask::resetPreviews, TuneUpTask::eraseDownloadLog,
                                       TuneUpTask::repairHomePermissions, TuneUpTask::trimNotifications},
        {}, {});
    const std::string mismatch = "Configured account does not match the current user.";
    EXPECT_EQ(result.outcomes,
        (std::vector<OptimizeTaskOutcome> {{TuneUpTask::resetPreviews, Status::skipped, std::string(toolMissing), 0},
            {TuneUpTask::eraseDownloadLog, Status::failed, mismatch, 0},
            {TuneUpTask::repairHomePermissions, Status::failed,
                "Permission repair can target only the current user's actual home.", 0},
            {TuneUpTask::trimNotifications, Status::skipped, "Skipped by your settings", 0}}));
    EXPECT_TRUE(probe.maintained.empty());
}

TEST(OptimizeEngine, OnThisSystemQuickLookIsUnavailableAndItsCachesStay)
{
    // The production form: tool table, maintenance session and live refresh, in a home that
    // is not the account's, so the refresh and the privilege session refuse it.
    test::TemporaryFolder folder;
    folder.writeFile("home/Library/Caches/com.apple.QuickLook.thumbnailcache/index.db", "x");
    // Would answer a command with a default result, so an empty command log shows that the engine
    // did not ask, not that a call failed.
    auto runner = std::make_shared<test::ScriptedRunner>([](const ChildCommand &, std::stop_token) {
        return std::expected<ChildCommandResult, ChildCommandError>(ChildCommandResult {});
    });
    OptimizeEngine engine(configuration(NoFollowFS::canonicalHome(folder / "home")), runner);
    const auto result = engine.run({TuneUpTask::resetPreviews, TuneUpTask::resetThumbnails}, {}, {});
    EXPECT_EQ(result.outcomes,
        (std::vector<OptimizeTaskOutcome> {{TuneUpTask::resetPreviews, Status::skipped, std::string(toolMissing), 0},
            {TuneUpTask::resetThumbnails, Status::skipped, std::string(toolMissing), 0}}));
    EXPECT_TRUE(runner->commands().empty());
    // Skipping the tool also skips the deletion that would follow it, so the cache file is still
    // there.
    EXPECT_TRUE(test::exists(folder / "home/Library/Caches/com.apple.QuickLook.thumbnailcache/index.db"));
}

} // namespace
} // namespace quarnvel
