/*
 * Feeds OptimizeGlitchEngine scripted process lists and checks how they become one outcome per
 * service. FakeTransport supplies a single snapshot and a prepared result for each pid, and notes
 * the pids it was asked to terminate. The engine matches processes to services by path and
 * account, asks them to quit, and merges the answers into a status, a message and two counts. One
 * test walks a table of ordinary runs, the next makes the inspection itself fail, and the last
 * covers a call with its own mode and no listener.
 */
#include "optimize/engine/OptimizeGlitchEngine.h"

#include "optimize/engine/GlitchTestAccount.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <unistd.h>

namespace quarnvel {
namespace {

using Kind = OptimizeGlitchTerminationKind;
using FixStatus = QuickFixStatus;

using test::me;

// The last two values are the same for each process made here, so two calls with the same pid,
// path and account give equal identities. The table uses that to list pid 50 twice.
QuickFixProcessIdentity process(std::int32_t pid, std::string path, std::uint32_t uid = me)
{
    return {pid, uid, std::move(path), 1000, 5};
}

const std::string notificationCenter
    = "/System/Library/CoreServices/NotificationCenter.app/Contents/MacOS/NotificationCenter";

// Answers each pid with its scripted result; a cancelling result first stops the run.
class FakeTransport final : public OptimizeGlitchTransport {
public:
    std::expected<OptimizeGlitchSnapshot, InspectionError> answer;
    // Looked up with at(), which throws for a pid that has no entry, so asking an unplanned
    // process to quit does not pass quietly.
    std::map<std::int32_t, OptimizeGlitchTerminationResult> results;
    std::stop_source *stopWhileWaiting = nullptr;
    mutable std::vector<std::int32_t> terminated;

    std::expected<OptimizeGlitchSnapshot, InspectionError> snapshot(std::stop_token) const override { return answer; }
    OptimizeGlitchTerminationResult terminate(const QuickFixProcessIdentity &identity, std::stop_token) const override
    {
        // Noted before the lookup, so the list holds each pid asked for, in order, whatever its
        // result.
        terminated.push_back(identity.pid);
        const auto result = results.at(identity.pid);
        // The stop is requested before the result goes back, so the engine sees a cancelled result
        // and a stopped token together, as when a user stops it during the wait.
        if (result.kind == Kind::cancelled && stopWhileWaiting)
            stopWhileWaiting->request_stop();
        return result;
    }
};

TEST(OptimizeGlitchEngine, OneOutcomePerService)
{
    // The second field says whether the process was asked to quit, and it feeds the last number of
    // an outcome, while the number before it counts those that did quit. One process therefore
    // gives 1, 1 for quit, 0, 1 for stillRunning and cancelled, and 0, 0 for exited.
    const OptimizeGlitchTerminationResult quit {Kind::quit, true, "The service quit."};
    const OptimizeGlitchTerminationResult stillRunning {Kind::stillRunning, true,
        "The service was still running two seconds after being asked to quit. It wasn't forced to quit."};
    const OptimizeGlitchTerminationResult exited {Kind::alreadyGone, false, "Service exited before TERM."};
    const OptimizeGlitchTerminationResult stopped {Kind::cancelled, true, "Stopped after asking the service to quit."};
    using N = QuickFixService;
    using M = OptimizeExecutionMode;

    struct Case {
        const char *name;
        std::vector<QuickFixService> ids;
        M mode;
        std::vector<QuickFixProcessIdentity> processes;
        std::map<std::int32_t, OptimizeGlitchTerminationResult> results;
        bool stopWhileWaiting;
        std::vector<QuickFixOutcome> outcomes;
        bool cancelled;
        std::vector<std::int32_t> terminated;
    };
    // A path must begin with /System/ and must not climb out of it with "..", so the three
    // Spotlight paths match nothing. A process of another account is not touched, but changes the
    // message. A check counts processes and terminates none. In the cancelled case pid 51 is not
    // asked and universalClipboard gets no outcome. In the last case pid 50 is listed twice but
    // asked once, giving 1 of 2, and one process that stays is enough to fail the service.
    const Case cases[] = {
        {"given twice", {N::notifications, N::notifications}, M::executeUserScope, {}, {}, false,
            {{N::notifications, FixStatus::skipped, "Not running right now, so there was nothing to refresh.", 0, 0}},
            false, {}},
        {"only another account's", {N::notifications}, M::executeUserScope, {process(40, notificationCenter, me + 1)},
            {}, false,
            {{N::notifications, FixStatus::skipped,
                "The service isn't running for your account, so nothing was refreshed.", 0, 0}},
            false, {}},
        {"outside /System/", {N::spotlight}, M::executeUserScope,
            {process(41, "/Applications/Spotlight"), process(42, "/System/../tmp/Spotlight"),
                process(43, "/usr/local/System/Spotlight")},
            {}, false,
            {{N::spotlight, FixStatus::skipped, "Not running right now, so there was nothing to refresh.", 0, 0}},
            false, {}},
        {"quit", {N::notifications}, M::executeUserScope, {process(50, notificationCenter)}, {{50, quit}}, false,
            {{N::notifications, FixStatus::refreshed,
                "1 service process quit; the system starts them again automatically. ", 1, 1}},
            false, {50}},
        {"still running", {N::notifications}, M::executeUserScope, {process(50, notificationCenter)},
            {{50, stillRunning}}, false,
            {{N::notifications, FixStatus::failed,
                "0 processes quit. The service was still running two seconds after being asked to quit. It wasn't "
                "forced to quit.",
                0, 1}},
            false, {50}},
        {"exited before TERM", {N::notifications}, M::executeUserScope, {process(50, notificationCenter)},
            {{50, exited}}, false, {{N::notifications, FixStatus::skipped, "Service exited before TERM.", 0, 0}}, false,
            {50}},
        {"check only, two processes", {N::notifications}, M::assessOnly,
            {process(50, notificationCenter), process(51, notificationCenter)}, {}, false,
            {{N::notifications, FixStatus::skipped,
                "Check only: 2 service processes found. Nothing was refreshed; this does not diagnose a problem.", 0,
                0}},
            false, {}},
        {"cancelled while waiting", {N::notifications, N::universalClipboard}, M::executeUserScope,
            {process(50, notificationCenter), process(51, notificationCenter)}, {{50, stopped}, {51, quit}}, true,
            {{N::notifications, FixStatus::cancelled, "Stopped after asking the service to quit.", 0, 1}}, true, {50}},
        {"one quits, one refuses", {N::notifications}, M::executeUserScope,
            {process(50, notificationCenter), process(51, notificationCenter), process(50, notificationCenter)},
            {{50, quit}, {51, stillRunning}}, false,
            {{N::notifications, FixStatus::failed, "1 process quit. " + stillRunning.message, 1, 2}}, false, {50, 51}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<FakeTransport>();
        transport->answer = OptimizeGlitchSnapshot {c.processes, {}};
        transport->results = c.results;
        std::stop_source stop;
        // In the other cases the pointer stays null and the token is never stopped.
        if (c.stopWhileWaiting)
            transport->stopWhileWaiting = &stop;
        const OptimizeGlitchEngine engine({"/home/user", me, c.mode, {}}, transport);
        std::vector<OptimizeProgress> events;
        // With std::nullopt the engine falls back on the mode in its configuration, which is how
        // the check-only case takes effect.
        const auto result = engine.run(
            c.ids, std::nullopt, [&events](const OptimizeProgress &event) { events.push_back(event); },
            stop.get_token());
        EXPECT_EQ(result.outcomes, c.outcomes);
        EXPECT_EQ(result.cancelled, c.cancelled);
        EXPECT_EQ(transport->terminated, c.terminated);
        // Started and finished events come in pairs, in the order of the outcomes: outcome 0 owns
        // events 0 and 1, outcome 1 events 2 and 3. A repeated or unreached service sends none.
        // The assertion stops the test before the indexing below could run past the end.
        ASSERT_EQ(events.size(), 2 * c.outcomes.size());
        for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
            EXPECT_EQ(events[2 * i], OptimizeProgress {OptimizeProgress::GlitchStarted {c.outcomes[i].id}});
            EXPECT_EQ(events[2 * i + 1], OptimizeProgress {OptimizeProgress::GlitchFinished {c.outcomes[i]}});
        }
    }
}

TEST(OptimizeGlitchEngine, InspectionProblemsFailEveryService)
{
    const std::vector<QuickFixService> all(allQuickFixServices().begin(), allQuickFixServices().end());
    // Runs all services against one inspection answer. The defaults are the right account and the
    // configured mode, so each call below names just what it changes.
    const auto runWith = [&all](std::expected<OptimizeGlitchSnapshot, OptimizeGlitchTransport::InspectionError> answer,
                             std::uint32_t uid = me, std::optional<OptimizeExecutionMode> mode = std::nullopt) {
        auto transport = std::make_shared<FakeTransport>();
        transport->answer = std::move(answer);
        const OptimizeGlitchEngine engine({"/home/user", uid, OptimizeExecutionMode::executeUserScope, {}}, transport);
        return engine.run(all, mode, [](const OptimizeProgress &) {}, {});
    };
    // Equal reasons collapse in the set, so a set of one text means that the services all gave it.
    // The set cannot show how many there were, hence the separate size checks.
    const auto reasons = [](const QuickFixRunResult &result) {
        std::set<std::string> texts;
        for (const QuickFixOutcome &outcome : result.outcomes) {
            EXPECT_EQ(outcome.status, FixStatus::failed);
            texts.insert(outcome.reason);
        }
        return texts;
    };

    const auto mismatch = runWith(OptimizeGlitchSnapshot {}, me + 1);
    EXPECT_EQ(mismatch.outcomes.size(), 4u);
    EXPECT_EQ(reasons(mismatch), std::set<std::string> {"Configured account does not match the current user."});

    // 600 characters of error text are cut to 512, and the prefix is added on top of that limit.
    const auto failed = runWith(std::unexpected(OptimizeGlitchTransport::InspectionError {std::string(600, 'x')}));
    EXPECT_EQ(failed.outcomes.size(), 4u);
    EXPECT_EQ(reasons(failed), std::set<std::string> {"Service inspection failed: " + std::string(512, 'x')});

    // The second field marks the inspection as cancelled rather than failed, so the run ends
    // without outcomes instead of reporting four failures.
    const auto cancelled = runWith(std::unexpected(OptimizeGlitchTransport::InspectionError {{}, true}));
    EXPECT_TRUE(cancelled.outcomes.empty());
    EXPECT_TRUE(cancelled.cancelled);

    // Any issue fails every service, even one with nothing running, and even a check.
    const auto issues = runWith(OptimizeGlitchSnapshot {{process(50, notificationCenter)},
                                    {"A matching service could not be identified (PID 7).", "Two.", "Three.", "Four."}},
        me, OptimizeExecutionMode::assessOnly);
    EXPECT_EQ(issues.outcomes.size(), 4u);
    // Four issues go in and three are quoted; "Four." is left out.
    EXPECT_EQ(reasons(issues),
        std::set<std::string> {
            "Couldn't fully check this service. A matching service could not be identified (PID 7). Two. Three."});
}

// The notification task's own call: one service, its mode, and nobody listening.
TEST(OptimizeGlitchEngine, RunsWithoutAnyoneListening)
{
    auto transport = std::make_shared<FakeTransport>();
    transport->answer = OptimizeGlitchSnapshot {{process(50, notificationCenter)}, {}};
    transport->results.emplace(50, OptimizeGlitchTerminationResult {Kind::quit, true, "The service quit."});
    // Configured for a check only, while the call below asks for execution. The refreshed status
    // and the terminated pid show that the mode given to run() wins, and the empty handler must
    // not be called on the way.
    const OptimizeGlitchEngine engine({"/home/user", me, OptimizeExecutionMode::assessOnly, {}}, transport);
    const QuickFixRunResult result
        = engine.run({QuickFixService::notifications}, OptimizeExecutionMode::executeUserScope, {}, {});
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].status, FixStatus::refreshed);
    EXPECT_EQ(transport->terminated, std::vector<std::int32_t> {50});
}

} // namespace
} // namespace quarnvel
