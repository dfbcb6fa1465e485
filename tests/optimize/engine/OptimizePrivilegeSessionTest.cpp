/*
 * Tests the administrator side of maintenance at three depths: the installer with scripted prompt
 * answers, the installer with small shell scripts as the prompt, and whole sessions over a
 * scripted runner. In the session tests, prepare and run go through hooks for the account check,
 * verification and installation, while the runner records the commands it is given. The tests
 * therefore check both the outcome returned and what was started. SessionFixture holds the state
 * behind this: the install hook sets a flag that the verify hook and the version probe read, so a
 * fixture must outlive the sessions built on it.
 */
#include "optimize/engine/OptimizePrivilegeSession.h"

#include "OptimizeHelperFixture.h"
#include "optimize/engine/OptimizeSecurityInstaller.h"
#include "support/ControllingTerminal.h"
#include "support/StandInPrompts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace quarnvel {
namespace {

using test::OptimizeHelperFixture;
using test::ScriptedRunner;
using Outcome = OptimizePrivilegePreparation::Outcome;
using Kind = OptimizePrivilegeResult::Kind;
using Operation = OptimizePrivilegedOperation;
using Result = std::expected<ChildCommandResult, ChildCommandError>;

constexpr std::string_view unsuccessful = OptimizeSecurityInstaller::unsuccessful;

// Builds the value side of Result, so a command that ran and exited with 126 is still a value;
// std::unexpected is kept for a command that could not be run. Tests that need standardError,
// timedOut or truncated dereference the result and set the field on their copy.
Result output(std::string standardOutput, int exitCode = 0)
{
    ChildCommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = std::move(standardOutput);
    return result;
}

// Tests compare recorded commands with those of a newly built plan, so two calls with the same uid
// must give equal commands. value() throws if no plan can be made, which ends the test at that
// point.
OptimizeHelperPlan planFor(std::uint32_t uid = 501)
{
    return OptimizeHelperPlan::make("alice", uid, HelperLayout::production()).value();
}

TEST(OptimizeSecurityInstaller, PromptAnswers)
{
    // Trace line that may follow the marker. The first row is accepted with it at the end, while
    // the row with "+ late step" between marker and trace line is not.
    const std::string trap = "+ /bin/rm -rf ''\n";
    // The text ends just as an accepted answer does, with the marker and the trace line after
    // 70,000 other bytes. Because the output is flagged as cut, the row still expects failed.
    ChildCommandResult truncated = *output(std::string(70'000, 'x') + "\n__QUARNVEL_INSTALL_OK__\n" + trap);
    truncated.truncated = true;
    ChildCommandResult noAgent = *output("", 127);
    // Both this answer and the next have exit status 127, so the status cannot tell them apart.
    // The text on standard error has to: this one leads to noPrompt, "Not authorized" to refused.
    noAgent.standardError = "Error executing command as another user: No authentication agent found.\n";
    ChildCommandResult notAllowed = *output("", 127);
    notAllowed.standardError = "Error executing command as another user: Not authorized\n\nThis incident has been "
                               "reported.\n";
    struct Case {
        const char *name;
        Result answer;
        OptimizePrivilegePreparation expected;
    };
    const Case cases[] = {
        {"marker between blank lines", output("+ mv a b\n\n__QUARNVEL_INSTALL_OK__\n\n\r\n" + trap),
            {Outcome::ready, {}}},
        {"another last line", output("__QUARNVEL_INSTALL_OK__\n+ late step\n" + trap),
            {Outcome::failed, std::string(unsuccessful)}},
        {"marker past the output limit", truncated, {Outcome::failed, std::string(unsuccessful)}},
        {"the other helper's marker", output("__QUARNVEL_CLEAN_INSTALL_OK__\n" + trap),
            {Outcome::failed, std::string(unsuccessful)}},
        {"dismissed", output("", 126), {Outcome::denied, {}}},
        {"no one to ask", noAgent, {Outcome::noPrompt, OptimizePrivilegePreparation::noPromptSentence}},
        {"refused by polkit", notAllowed, {Outcome::refused, OptimizePrivilegePreparation::refusedSentence}},
        {"prompt missing", std::unexpected(ChildCommandError::launch("The tool could not be started.")),
            {Outcome::failed, std::string(unsuccessful)}},
    };
    for (const Case &c : cases) {
        const auto runner
            = std::make_shared<ScriptedRunner>([&](const ChildCommand &, std::stop_token) { return c.answer; });
        EXPECT_EQ(OptimizeSecurityInstaller::install(planFor(), runner, {}), c.expected) << c.name;
        // Exactly one command for each answer: neither a denial nor a failure may bring up a
        // second prompt.
        EXPECT_EQ(runner->commands(), std::vector {planFor().installer()}) << c.name;
    }
    // Without a plan there is no command to build, so the refusal has to come before the runner is
    // used. The empty command list below checks that.
    const auto unused
        = std::make_shared<ScriptedRunner>([](const ChildCommand &, std::stop_token) { return output(""); });
    EXPECT_EQ(OptimizeSecurityInstaller::install(std::nullopt, unused, {}),
        (OptimizePrivilegePreparation {
            Outcome::unavailable, "The invoking administrator account could not be verified."}));
    EXPECT_TRUE(unused->commands().empty());
}

// The two prompts that fail go first, because installedFilesMatch must still be false after them.
// Only the script that passes its arguments on may turn it true.
TEST(OptimizeSecurityInstaller, FakePromptsRunTheRealInstaller)
{
    OptimizeHelperFixture fixture;
    // Stand in for pkexec: run the script as the same account, or answer as pkexec does.
    fixture.folder.writeFile("prompt", "#!/bin/sh\nexec \"$@\"\n", 0755);
    fixture.folder.writeFile("dismissed", "#!/bin/sh\nexit 126\n", 0755);
    // Exits with 127 but writes nothing to standard error, so there is no text that could select
    // noPrompt or refused, and the outcome is failed.
    fixture.folder.writeFile("missing", "#!/bin/sh\nexit 127\n", 0755);
    const auto runner = test::executingRunner();
    // The prompt path belongs to the layout a plan is made from, so changing it means making a new
    // plan. Account and other paths stay those of the fixture, which is why fixture.plan can check
    // what these plans install.
    const auto withPrompt = [&](const std::string &prompt) {
        HelperLayout layout = fixture.layout;
        layout.prompt = fixture.folder / prompt;
        return OptimizeHelperPlan::make(fixture.plan.username(), fixture.plan.uid(), layout).value();
    };
    EXPECT_EQ(OptimizeSecurityInstaller::install(withPrompt("dismissed"), runner, {}).outcome, Outcome::denied);
    EXPECT_EQ(OptimizeSecurityInstaller::install(withPrompt("missing"), runner, {}).outcome, Outcome::failed);
    EXPECT_FALSE(fixture.plan.installedFilesMatch());
    EXPECT_EQ(OptimizeSecurityInstaller::install(withPrompt("prompt"), runner, {}),
        (OptimizePrivilegePreparation {Outcome::ready, {}}));
    EXPECT_TRUE(fixture.plan.installedFilesMatch());
}

// Started from a shell in a session without a polkit agent: the prompt finds no terminal to
// ask on, and the preparation says at once what is missing.
TEST(OptimizePrivilegeSession, StartedFromATerminalWithoutAnAgentThePreparationSaysSoAtOnce)
{
    // Comes before the fixture, so a process for which this is true sets up no folder and no
    // session.
    if (test::ranUnderControllingTerminal())
        return;
    OptimizeHelperFixture fixture;
    const test::ConfinedPrompt prompt = test::confinedPrompt(fixture.folder, test::promptWithoutAgent);
    ASSERT_TRUE(prompt.runner);
    HelperLayout layout = fixture.layout;
    layout.prompt = prompt.prompt;
    const auto plan = OptimizeHelperPlan::make(fixture.plan.username(), fixture.plan.uid(), layout);
    ASSERT_TRUE(plan);
    // Only the account check is replaced, since the fixture's uid and /home/alice need not belong
    // together. With the other two hooks left empty, noPrompt has to come from the prompt program
    // itself and not from a canned installation.
    OptimizePrivilegeSession session(
        prompt.runner, *plan, {[](std::uint32_t, const std::string &) { return true; }, {}, {}});
    EXPECT_EQ(session.prepare(plan->uid(), "/home/alice", {}),
        (OptimizePrivilegePreparation {Outcome::noPrompt, OptimizePrivilegePreparation::noPromptSentence}));
}

// A session over a scripted runner: the version probe answers once installed, and every
// other helper run answers as the case says.
struct SessionFixture {
    // Atomic, as are the next two, because tests call prepare through std::async and the hooks can
    // then run outside the test's own thread.
    std::atomic<bool> installed = false;
    // Separate from installed, so that an installation can succeed and its verification still
    // fail.
    std::atomic<bool> filesMatch = true;
    std::atomic<int> installs = 0;
    // The runner looks this up when a command arrives, so a test may replace it after the fixture
    // is built.
    std::function<Result(const ChildCommand &)> operationAnswer
        = [](const ChildCommand &) { return output("done\n"); };
    // Answer of the install hook. Only ready also sets installed; after denied or noPrompt the
    // version probe still exits with 1. This field is not atomic, so set it before a session uses
    // the hooks.
    OptimizePrivilegePreparation installation {Outcome::ready, {}};
    // The lambda keeps this, so the fixture has to stay where it is. Its atomic members already
    // rule out copying and moving it.
    std::shared_ptr<ScriptedRunner> runner
        = std::make_shared<ScriptedRunner>([this](const ChildCommand &command, std::stop_token) {
              // The command without an operation is the version probe. Before installation it gets
              // empty output and status 1, as from a helper that does not answer.
              if (command == planFor().command(std::nullopt))
                  return installed ? output("quarnvel-v1\n") : output("", 1);
              return operationAnswer(command);
          });

    // Returns a new set of hooks on each call, so a test can replace one of them without affecting
    // other sessions. They still point to this fixture, and sessions built from the same fixture
    // share its counters and flags.
    OptimizePrivilegeSession::Hooks hooks()
    {
        return {[](std::uint32_t uid, const std::string &home) { return uid == 501 && home == "/home/alice"; },
            [this] { return installed && filesMatch; },
            [this](std::stop_token) {
                // Counted before the outcome is looked at, so a denied installation counts too.
                // Tests read this as the number of times the user would have been asked.
                ++installs;
                if (installation.outcome == Outcome::ready)
                    installed = true;
                return installation;
            }};
    }
    // Leaves the version probes out, so expectations do not depend on how often a session probes.
    // Operations and the revoke command remain; installations go through the hook and do not
    // appear here.
    std::vector<ChildCommand> helperRuns() const
    {
        std::vector<ChildCommand> runs;
        for (const ChildCommand &command : runner->commands()) {
            if (command != planFor().command(std::nullopt))
                runs.push_back(command);
        }
        return runs;
    }
};

TEST(OptimizePrivilegeSession, PreparesOnceForTheInvokingAccountOnly)
{
    SessionFixture fixture;
    OptimizePrivilegeSession session(fixture.runner, planFor(), fixture.hooks());
    const OptimizePrivilegePreparation restricted {
        Outcome::unavailable, "Administrator maintenance is restricted to the invoking account's actual home."};
    // Root, another uid, and the right uid with a foreign home. All three must be turned away
    // before the install hook is reached, so the count stays 0.
    EXPECT_EQ(session.prepare(0, "/home/alice", {}), restricted);
    EXPECT_EQ(session.prepare(502, "/home/alice", {}), restricted);
    EXPECT_EQ(session.prepare(501, "/home/mallory", {}), restricted);
    EXPECT_EQ(fixture.installs, 0);

    // Two callers at once share one installation.
    std::promise<void> releasePromise;
    // Holds the installation open until both callers have been launched. Should the second still
    // arrive late, it finds the session already prepared, so one installation is right in both
    // cases.
    std::shared_future<void> release = releasePromise.get_future().share();
    OptimizePrivilegeSession::Hooks hooks = fixture.hooks();
    // The init-capture copies the old hook before the assignment replaces it. Reading
    // hooks.install inside the body would make the new hook call itself.
    hooks.install = [&, inner = hooks.install](std::stop_token stop) {
        release.wait();
        return inner(stop);
    };
    OptimizePrivilegeSession shared(fixture.runner, planFor(), hooks);
    auto first = std::async(std::launch::async, [&] { return shared.prepare(501, "/home/alice", {}); });
    auto second = std::async(std::launch::async, [&] { return shared.prepare(501, "/home/alice", {}); });
    // Has to come before the get calls, which wait for the install hook while the hook waits for
    // this.
    releasePromise.set_value();
    EXPECT_EQ(first.get().outcome, Outcome::ready);
    EXPECT_EQ(second.get().outcome, Outcome::ready);
    EXPECT_EQ(fixture.installs, 1);

    // An installed helper that answers needs no prompt.
    OptimizePrivilegeSession answering(fixture.runner, planFor(), fixture.hooks());
    EXPECT_EQ(answering.prepare(501, "/home/alice", {}).outcome, Outcome::ready);
    EXPECT_EQ(fixture.installs, 1);

    // A ready installation that does not verify afterwards fails.
    SessionFixture unverified;
    // The install hook still returns ready and sets installed, but verify then gives true &&
    // false. The session must turn that ready into failed.
    unverified.filesMatch = false;
    OptimizePrivilegeSession failing(unverified.runner, planFor(), unverified.hooks());
    EXPECT_EQ(failing.prepare(501, "/home/alice", {}),
        (OptimizePrivilegePreparation {
            Outcome::failed, "The administrator helper could not be verified after installation."}));
}

// Without a polkit agent nothing runs, and the tasks say why instead of failing.
TEST(OptimizePrivilegeSession, NoPromptSkipsWithItsSentence)
{
    SessionFixture fixture;
    fixture.installation = {Outcome::noPrompt, OptimizePrivilegePreparation::noPromptSentence};
    OptimizePrivilegeSession session(fixture.runner, planFor(), fixture.hooks());
    // No prepare call comes first, so run has to prepare by itself. It turns the noPrompt outcome
    // into an unavailable result and keeps the sentence.
    EXPECT_EQ(session.run(Operation::periodicMaintenance, 501, "/home/alice", {}),
        (OptimizePrivilegeResult {Kind::unavailable, OptimizePrivilegePreparation::noPromptSentence}));
    EXPECT_TRUE(fixture.helperRuns().empty());
}

// The session remembers a denial: two prepare calls and one run lead to a single installation
// attempt. finish clears that memory, so the prepare after it asks again and the count becomes 2,
// even though the answer is the same.
TEST(OptimizePrivilegeSession, ARefusedPasswordIsNotAskedForAgainUntilFinish)
{
    SessionFixture fixture;
    fixture.installation = {Outcome::denied, {}};
    OptimizePrivilegeSession session(fixture.runner, planFor(), fixture.hooks());
    EXPECT_EQ(session.prepare(501, "/home/alice", {}).outcome, Outcome::denied);
    EXPECT_EQ(session.prepare(501, "/home/alice", {}).outcome, Outcome::denied);
    EXPECT_EQ(
        session.run(Operation::releaseMemory, 501, "/home/alice", {}), (OptimizePrivilegeResult {Kind::denied, {}}));
    EXPECT_EQ(fixture.installs, 1);
    session.finish();
    EXPECT_TRUE(fixture.helperRuns().empty()); // no revoke after a denial
    EXPECT_EQ(session.prepare(501, "/home/alice", {}).outcome, Outcome::denied);
    EXPECT_EQ(fixture.installs, 2);
}

// Each row sends one helper answer through a new fixture and session, so no installation state or
// run count carries over to the next row.
TEST(OptimizePrivilegeSession, RunsReportEachHelperOutcome)
{
    struct Case {
        const char *name;
        Operation operation;
        std::function<Result(const ChildCommand &)> answer;
        OptimizePrivilegeResult expected;
    };
    // Shells report an end by SIGTERM as 128 + 15 = 143. The expected sentence speaks of the time
    // limit, so this must not be reported as an ordinary exit status.
    ChildCommandResult late = *output("", 143);
    late.timedOut = true;
    // The exit code stays 0, yet output that was cut must not count as completed.
    ChildCommandResult overflowing = *output("partial");
    overflowing.truncated = true;
    // Two rows lead to the same time-limit sentence: in one the runner sets timedOut, in the other
    // the helper itself exits with 124. A runner error keeps its own message, without the warning
    // about changes, since the command did not start.
    const Case cases[] = {
        {"completed", Operation::releaseMemory, [](auto &) { return output("done\n"); }, {Kind::completed, "done\n"}},
        {"exit 1", Operation::periodicMaintenance, [](auto &) { return output("", 1); },
            {Kind::failed, "Administrator maintenance exited with status 1; changes may have applied."}},
        {"time-out", Operation::periodicMaintenance, [&](auto &) { return Result(late); },
            {Kind::failed,
                "The administrator operation passed its 4-minute limit and was stopped; changes may have "
                "applied."}},
        {"the helper's own limit", Operation::periodicMaintenance, [](auto &) { return output("", 124); },
            {Kind::failed,
                "The administrator operation passed its 4-minute limit and was stopped; changes may have "
                "applied."}},
        {"truncated", Operation::releaseMemory, [&](auto &) { return Result(overflowing); },
            {Kind::unavailable, "Administrator output was truncated; the result could not be verified."}},
        {"runner error", Operation::releaseMemory,
            [](auto &) { return Result(std::unexpected(ChildCommandError::launch("Could not start."))); },
            {Kind::failed, "Could not start."}},
    };
    for (const Case &c : cases) {
        SessionFixture fixture;
        if (c.answer)
            fixture.operationAnswer = c.answer;
        OptimizePrivilegeSession session(fixture.runner, planFor(), fixture.hooks());
        EXPECT_EQ(session.run(c.operation, 501, "/home/alice", {}), c.expected) << c.name;
        // One run for failures too: an operation that may already have applied changes is not
        // tried again.
        EXPECT_EQ(fixture.helperRuns().size(), 1u) << c.name;
    }
}

TEST(OptimizePrivilegeSession, AHelperChangedAfterPreparingRunsNothingAndFinishRevokesOnlyWhenReady)
{
    SessionFixture fixture;
    OptimizePrivilegeSession session(fixture.runner, planFor(), fixture.hooks());
    EXPECT_EQ(session.prepare(501, "/home/alice", {}).outcome, Outcome::ready);
    // Changes what verify sees after prepare has returned ready, as if the installed files had
    // been replaced. run has to verify again and start nothing.
    fixture.filesMatch = false;
    EXPECT_EQ(session.run(Operation::releaseMemory, 501, "/home/alice", {}),
        (OptimizePrivilegeResult {Kind::unavailable, "The administrator helper changed during this session."}));
    EXPECT_TRUE(fixture.helperRuns().empty());
    // Set back so that finish meets matching files; the revoke expected below is for that case.
    fixture.filesMatch = true;
    session.finish();
    EXPECT_EQ(fixture.helperRuns(), std::vector {planFor().revokeCommand()});
    session.finish(); // nothing prepared any more
    EXPECT_EQ(fixture.helperRuns().size(), 1u);
}

TEST(OptimizePrivilegeSession, ACallerThatGivesUpReturnsAtOnceAndStopsThePreparation)
{
    SessionFixture fixture;
    OptimizePrivilegeSession::Hooks hooks = fixture.hooks();
    // Tells the test that the install hook was entered. A second set_value would throw, so the
    // hook may run only once here.
    std::promise<void> shown;
    hooks.install = [&](std::stop_token stop) {
        shown.set_value();
        // Declared before the callback and so destroyed after it. The stop_callback destructor
        // waits for a callback running on another thread, so the promise is still there when
        // set_value is called.
        std::promise<void> stopped;
        const std::stop_callback onStop(stop, [&] { stopped.set_value(); });
        stopped.get_future().wait();
        return OptimizePrivilegePreparation {Outcome::cancelled, {}};
    };
    OptimizePrivilegeSession session(fixture.runner, planFor(), hooks);
    std::stop_source caller;
    auto preparing
        = std::async(std::launch::async, [&] { return session.prepare(501, "/home/alice", caller.get_token()); });
    // Makes the stop land in the middle of the installation and not before it.
    shown.get_future().wait();
    caller.request_stop();
    // A ceiling for slow machines, not an expected delay.
    ASSERT_EQ(preparing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(preparing.get().outcome, Outcome::cancelled);
    // This call has its own token with no stop requested and is still cancelled, because the
    // session remembers the cancelled preparation.
    EXPECT_EQ(
        session.run(Operation::releaseMemory, 501, "/home/alice", {}), (OptimizePrivilegeResult {Kind::cancelled, {}}));
    EXPECT_TRUE(fixture.helperRuns().empty());
}

// A Stop that lands while the freshly installed helper is being judged: the prepare call
// returns cancelled at once, and the rule that arrives behind it is withdrawn, whether the
// session is then finished or only destroyed.
TEST(OptimizePrivilegeSession, AReadyThatNoCallerReceivesIsRevoked)
{
    // The stop can land before the rule exists, during the verification after installation, or
    // during the version probe after it. With and without finish, that makes six passes.
    enum class Window { installing, verifying, probing };
    for (const Window window : {Window::installing, Window::verifying, Window::probing}) {
        for (const bool finished : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "window " << static_cast<int>(window) << ", finished " << finished);
            SessionFixture fixture;
            std::stop_source caller;
            // Set only once prepare has returned. A prepare that waited for the held hook would
            // therefore not hang but be delayed by the ten seconds in stopHere.
            std::promise<void> returnedPromise;
            std::shared_future<void> returned = returnedPromise.get_future().share();
            std::atomic<bool> stopped = false;
            // Stops the caller once, then holds the preparation until the caller is gone.
            const auto stopHere = [&] {
                // exchange returns the previous value, so only the first arrival stops the caller
                // and waits. Later calls pass straight through.
                if (stopped.exchange(true))
                    return;
                caller.request_stop();
                (void)returned.wait_for(std::chrono::seconds(10));
            };
            OptimizePrivilegeSession::Hooks hooks = fixture.hooks();
            // Replaces the fixture's hook so that the stop comes before installed is set: the rule
            // arrives when the caller has already gone.
            hooks.install = [&](std::stop_token) {
                ++fixture.installs;
                if (window == Window::installing)
                    stopHere();
                fixture.installed = true;
                return OptimizePrivilegePreparation {Outcome::ready, {}};
            };
            hooks.verify = [&] {
                // Checking installed skips a verification made before the installation, when there
                // is no rule to withdraw yet. The probe below does the same.
                if (window == Window::verifying && fixture.installed)
                    stopHere();
                return fixture.installed && fixture.filesMatch;
            };
            // Has to be replaced before the session is built, as the session is handed this
            // pointer. The fixture's operationAnswer plays no part here.
            fixture.runner = std::make_shared<ScriptedRunner>([&](const ChildCommand &command, std::stop_token) {
                if (command == planFor().command(std::nullopt)) {
                    if (window == Window::probing && fixture.installed)
                        stopHere();
                    return fixture.installed ? output("quarnvel-v1\n") : output("", 1);
                }
                return output("revoked\n");
            });
            {
                // The inner scope destroys the session before the last check, so without finish
                // the destructor alone has to bring about the revoke.
                OptimizePrivilegeSession session(fixture.runner, planFor(), hooks);
                EXPECT_EQ(session.prepare(501, "/home/alice", caller.get_token()).outcome, Outcome::cancelled);
                // Lets the held preparation go on, so its ready can arrive while the session is
                // finished or destroyed.
                returnedPromise.set_value();
                if (finished) {
                    session.finish();
                    EXPECT_EQ(fixture.helperRuns(), std::vector {planFor().revokeCommand()});
                }
            }
            // Still a single entry: after finish has revoked the rule, the destructor must not do
            // it again.
            EXPECT_EQ(fixture.helperRuns(), std::vector {planFor().revokeCommand()});
        }
    }
}

TEST(OptimizePrivilegeSession, LeftoverRuleIsRevokedOnlyWhenTheInstalledFilesAreThisPlans)
{
    OptimizeHelperFixture fixture;
    const auto runner = std::make_shared<ScriptedRunner>(
        [](const ChildCommand &, std::stop_token) { return output("revoked\n"); });
    // Nothing is installed yet, so this call must stay silent, as must the next one without a
    // plan.
    OptimizePrivilegeSession::revokeLeftoverRule(*runner, fixture.plan);
    OptimizePrivilegeSession::revokeLeftoverRule(*runner, std::nullopt);
    EXPECT_TRUE(runner->commands().empty());
    // Does not go through the scripted runner, so the list checked below holds the revoke command
    // alone.
    ASSERT_EQ(fixture.runInstaller().exitCode, 0);
    OptimizePrivilegeSession::revokeLeftoverRule(*runner, fixture.plan);
    EXPECT_EQ(runner->commands(), std::vector {fixture.plan.revokeCommand()});
}

// Nothing is scripted here, so the refusal has to come before any prompt. The uid is the real one
// of this process, which leaves the temporary home as the only reason to refuse.
TEST(OptimizePrivilegeSession, ProductionWiringRefusesATemporaryHome)
{
    test::TemporaryFolder home;
    const auto session = OptimizePrivilegeSession::production();
    const std::uint32_t uid = ::getuid();
    const std::string restricted = "Administrator maintenance is restricted to the invoking account's actual home.";
    EXPECT_EQ(
        session->prepare(uid, home.path(), {}), (OptimizePrivilegePreparation {Outcome::unavailable, restricted}));
    EXPECT_EQ(session->run(Operation::periodicMaintenance, uid, home.path(), {}),
        (OptimizePrivilegeResult {Kind::unavailable, restricted}));
    // Nothing was prepared, so finish must also cope with a session that has no rule to revoke.
    session->finish();
}

} // namespace
} // namespace quarnvel
