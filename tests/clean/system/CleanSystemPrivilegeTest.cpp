/*
 * Drives the administrator helper's client, CleanSystemPrivilege, and its installer,
 * CleanSystemSecurityInstaller, with scripted child processes, so that outcomes, messages and
 * recorded commands can be compared exactly. The client first asks the helper for its version and
 * sends a framed inspect or remove request only after the right answer, which is why the Client
 * struct answers that check itself. Installation goes from a staged copy of the program through a
 * prompt to an outcome, and one test runs that path with real processes and a fake prompt. The
 * stop tests hold a prompt open with promises and need their waits in the order written.
 */
#include "clean/system/CleanSystemPrivilege.h"

#include "CleanSystemFixture.h"
#include "CleanSystemPlanFixture.h"
#include "clean/system/CleanSystemAdaptiveTransport.h"
#include "clean/system/CleanSystemSecurityInstaller.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::CleanSystemPlanFixture;
using test::ScriptedRunner;
using Outcome = OptimizePrivilegePreparation::Outcome;
using Result = std::expected<ChildCommandResult, ChildCommandError>;
using Source = CleanSystemSourceID;

// Expected word for word from both the client and the adaptive transport when no helper answers,
// because the errors are compared whole.
constexpr std::string_view authorizeFirst
    = "Authorize System Data explicitly before using administrator Clean. Scanning does not install a helper.";

// Returns the expected type rather than the bare result, so a scripted answer can hold a finished
// command or a launch error. Tests dereference it to set flags such as timedOut on an otherwise
// good answer.
Result output(std::string standardOutput, int exitCode = 0)
{
    ChildCommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = std::move(standardOutput);
    return result;
}

// Whether an installation left its copy of the program behind.
bool stageLeft(const CleanSystemHelperPlan &plan)
{
    // The error_code overload does not throw. symlink_status does not follow links, so even a
    // dangling link counts as left behind, and so does a path whose lookup fails for a reason
    // other than absence.
    std::error_code ignored;
    return std::filesystem::symlink_status(plan.stagingFolder(), ignored).type()
        != std::filesystem::file_type::not_found;
}

// Tells the client's version check from real requests by the last argument. The command must have
// at least one argument, since back() on an empty list is undefined.
bool isVersion(const ChildCommand &command)
{
    return command.arguments.back() == "version";
}

// Uses the uid the tests run under, but replaces root's 0 with 1000, because the client turns uid
// 0 away and the tests that expect an answer would then fail in a root container.
CleanSystemConfiguration account()
{
    return {static_cast<std::uint32_t>(::getuid() == 0 ? 1000 : ::getuid()), {}, 1'000'000, 64, std::nullopt};
}

// The policy takes its uid from the given configuration, so client and plan agree as long as both
// get the same one. Passing another configuration gives a plan for a different account, which the
// availability test uses on purpose.
CleanSystemHelperPlan planFor(const CleanSystemConfiguration &configuration)
{
    return CleanSystemHelperPlan::make(HelperLayout::production(),
        {1, configuration.uid, "alice", std::string(64, 'a'), "com.quarnvel.app"}, "/run/user/1000/QuarnvelAdminStage",
        "/usr/bin/quarnvel");
}

// The smallest snapshot the client accepts for system logs: the source and its expected root, with
// no eligible records. Tests change one field of it to get a response that must be refused.
CleanSystemSnapshot logsSnapshot()
{
    CleanSystemSnapshot snapshot;
    snapshot.source = Source::systemLogs;
    snapshot.root = "/var/log";
    snapshot.wholeRootSizeIsComplete = true;
    return snapshot;
}

// A response that cannot be encoded becomes an empty answer instead of an exception, so the
// mistake shows as a mismatch in what the client returns.
std::string frameOf(const CleanSystemWire::Response &response)
{
    return CleanSystemWire::encode(response).value_or("");
}

// A client whose helper is installed and answers; requests get the given answer.
struct Client {
    std::shared_ptr<ScriptedRunner> runner;
    std::shared_ptr<CleanSystemPrivilege> privilege;

    // The version check is answered here and never reaches the request callback, so that callback
    // sees only inspect, remove or revoke commands. The callback is copied, but what it captures
    // by reference must outlive this object.
    explicit Client(ScriptedRunner::Answer request, CleanSystemPrivilege::Hooks hooks = {})
    {
        runner = std::make_shared<ScriptedRunner>([request](const ChildCommand &command, std::stop_token stop) {
            return isVersion(command) ? output("quarnvel-clean-v1\n") : request(command, stop);
        });
        // Only hooks the test left empty are filled in, so a test can replace one check and keep
        // the other passing.
        if (!hooks.contextMatches)
            hooks.contextMatches = [] { return true; };
        if (!hooks.verify)
            hooks.verify = [] { return true; };
        // The runner is shared with the client, which lets a test read the recorded commands
        // through the runner member afterwards.
        privilege = std::make_shared<CleanSystemPrivilege>(account(), runner, planFor(account()), hooks);
    }
};

TEST(CleanSystemPrivilege, AvailabilityNeedsTheContextTheFilesAndTheExactVersionAnswer)
{
    struct Case {
        const char *name;
        Result answer;
        bool available;
    };
    // The flagged results start from the correct version text and exit code 0, so only the flag
    // can be what makes the helper unavailable.
    ChildCommandResult timedOut = *output("quarnvel-clean-v1\n");
    timedOut.timedOut = true;
    ChildCommandResult truncated = *output("quarnvel-clean-v1\n");
    truncated.truncated = true;
    // Blanks around the version are ignored, but the text between them must match exactly. A right
    // answer still counts as none when the command failed, ran out of time or was cut short.
    const Case cases[] = {
        {"with a newline", output("quarnvel-clean-v1\n"), true},
        {"with blanks", output("  quarnvel-clean-v1  "), true},
        {"other version", output("quarnvel-clean-v2\n"), false},
        {"failed", output("quarnvel-clean-v1\n", 1), false},
        {"timed out", timedOut, false},
        {"truncated", truncated, false},
        {"runner error", std::unexpected(ChildCommandError::launch("no")), false},
    };
    for (const Case &c : cases) {
        auto runner
            = std::make_shared<ScriptedRunner>([&](const ChildCommand &, std::stop_token) { return c.answer; });
        // The context and file checks both pass here, which leaves the runner's answer as the only
        // thing that can decide.
        CleanSystemPrivilege privilege(
            account(), runner, planFor(account()), {[] { return true; }, [] { return true; }, {}, {}});
        EXPECT_EQ(privilege.availability(), c.available) << c.name;
    }

    // Not this account, not verified, a fixture or no plan: false, and nothing runs.
    auto runner = std::make_shared<ScriptedRunner>(
        [](const ChildCommand &, std::stop_token) { return output("quarnvel-clean-v1"); });
    // The runner above would give the right version, so each false below has to come from a check
    // made before the helper is run.
    CleanSystemConfiguration fixture = account();
    fixture.fixtureRoot = "/tmp/fixture";
    CleanSystemConfiguration root = account();
    root.uid = 0;
    const auto yes = [] { return true; };
    const auto no = [] { return false; };
    CleanSystemPrivilege refusedContext(account(), runner, planFor(account()), {no, yes, {}, {}});
    CleanSystemPrivilege unverified(account(), runner, planFor(account()), {yes, no, {}, {}});
    CleanSystemPrivilege onFixture(fixture, runner, planFor(fixture), {yes, yes, {}, {}});
    CleanSystemPrivilege noPlan(account(), runner, std::nullopt, {yes, yes, {}, {}});
    // The client belongs to the account but the plan's policy carries uid 0. The two must name the
    // same user even when both hooks say yes.
    CleanSystemPrivilege otherAccount(account(), runner, planFor(root), {yes, yes, {}, {}});
    // The context hook is left empty, so the client's own context check runs, and it does not
    // accept this uid 0 configuration.
    CleanSystemPrivilege defaultContextForRoot(root, runner, planFor(root), {{}, yes, {}, {}});
    for (CleanSystemPrivilege *privilege :
        {&refusedContext, &unverified, &onFixture, &noPlan, &otherAccount, &defaultContextForRoot})
        EXPECT_FALSE(privilege->availability());
    // The unverified client is missing here on purpose: files that do not match yet lead prepare
    // to an installation instead of this refusal, as the next test shows with a verify hook that
    // returns false.
    for (CleanSystemPrivilege *privilege :
        {&refusedContext, &onFixture, &noPlan, &otherAccount, &defaultContextForRoot})
        EXPECT_EQ(privilege->prepare({}),
            (OptimizePrivilegePreparation {
                Outcome::unavailable, "Administrator Clean is restricted to the invoking application/account."}));
    // Covers the availability and prepare calls above together: a refusal must not start even the
    // version check.
    EXPECT_TRUE(runner->commands().empty());
}

TEST(CleanSystemPrivilege, PrepareInstallsOnlyWhenNeededAndVerifiesAfterwards)
{
    int installs = 0;
    // Links the two fakes: the install hook sets it, and from then on the runner answers the
    // version check as an installed helper would.
    bool installed = false;
    auto runner = std::make_shared<ScriptedRunner>([&](const ChildCommand &, std::stop_token) {
        return installed ? output("quarnvel-clean-v1\n") : output("", 1);
    });
    const auto yes = [] { return true; };
    CleanSystemPrivilege::Hooks hooks {yes, yes,
        [&](std::stop_token) {
            ++installs;
            installed = true;
            return OptimizePrivilegePreparation {Outcome::ready, {}};
        },
        {}};
    // The first prepare gets exit code 1 from the version check, calls the install hook, and
    // checks again. The second check now succeeds, so the outcome is ready after one installation.
    CleanSystemPrivilege privilege(account(), runner, planFor(account()), hooks);
    EXPECT_EQ(privilege.prepare({}).outcome, Outcome::ready);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(privilege.prepare({}).outcome, Outcome::ready); // already answering: no second prompt
    EXPECT_EQ(installs, 1);

    // The installation's own outcomes pass through; a ready one must then verify.
    struct Case {
        // What the install hook returns, what the verify hook says, and what prepare must make of
        // the two.
        OptimizePrivilegePreparation installation;
        bool verifies;
        OptimizePrivilegePreparation expected;
    };
    // Denied and failed come back unchanged, message included, even though verification would
    // pass. A ready installation is not believed by itself: when verification then fails, prepare
    // turns it into a failure with its own sentence.
    const Case cases[] = {
        {{Outcome::denied, {}}, true, {Outcome::denied, {}}},
        {{Outcome::failed, "Separate Clean administrator setup did not complete."}, true,
            {Outcome::failed, "Separate Clean administrator setup did not complete."}},
        {{Outcome::ready, {}}, false,
            {Outcome::failed, "The separate Clean administrator helper could not be verified after setup."}},
    };
    for (const Case &c : cases) {
        // The helper never answers, so each prepare gets as far as the install hook.
        auto silent
            = std::make_shared<ScriptedRunner>([](const ChildCommand &, std::stop_token) { return output("", 1); });
        CleanSystemPrivilege failing(account(), silent, planFor(account()),
            {yes, [&] { return c.verifies; }, [&](std::stop_token) { return c.installation; }, {}});
        EXPECT_EQ(failing.prepare({}), c.expected);
    }

    // A caller stopped while the prompt is up gets "cancelled"; the installation stays.
    std::stop_source caller;
    auto silent
        = std::make_shared<ScriptedRunner>([](const ChildCommand &, std::stop_token) { return output("", 1); });
    CleanSystemPrivilege cancelled(account(), silent, planFor(account()),
        {yes, yes,
            [&](std::stop_token) {
                // Requests the stop from inside the hook, which places it exactly between the
                // start of the installation and its result. The hook still reports ready, and
                // prepare must let the caller's stop win over that.
                caller.request_stop();
                return OptimizePrivilegePreparation {Outcome::ready, {}};
            },
            {}});
    EXPECT_EQ(cancelled.prepare(caller.get_token()).outcome, Outcome::cancelled);
    // A stop token cannot be reset, so a second call with the same token ends as cancelled too.
    EXPECT_EQ(cancelled.prepare(caller.get_token()).outcome, Outcome::cancelled);
}

TEST(CleanSystemPrivilege, ResponsesAreCheckedBeforeAnythingIsReturned)
{
    const CleanSystemMutationReceipt receipt {CleanRemovalStatus::removed, 4096, 1, "Removed."};
    // Differs from the accepted snapshot in its root alone, a folder below the expected one.
    CleanSystemSnapshot otherRoot = logsSnapshot();
    otherRoot.root = "/var/log/journal";
    // One scripted helper answer and the exact error it must lead to.
    struct Case {
        const char *name;
        Result answer;
        std::optional<CleanSystemError> error; // none: the snapshot is returned
    };
    // Response fields stand in the order version, source, snapshot, receipt, error text. The first
    // row is accepted, and the rows built from frames each depart from it in one respect. An
    // inspection answer must carry version 1, the requested source and that source's root, and it
    // must not carry a receipt.
    const Case cases[] = {
        {"snapshot", output(frameOf({1, Source::systemLogs, logsSnapshot(), {}, {}})), std::nullopt},
        {"snapshot and receipt", output(frameOf({1, Source::systemLogs, logsSnapshot(), receipt, {}})),
            CleanSystemError::refused("Invalid administrator inspection response.")},
        {"other root", output(frameOf({1, Source::systemLogs, otherRoot, {}, {}})),
            CleanSystemError::refused("Invalid administrator inspection response.")},
        {"other source", output(frameOf({1, Source::unifiedLogs, logsSnapshot(), {}, {}})),
            CleanSystemError::refused("Administrator response belongs to a different source/version.")},
        {"version 2", output(frameOf({2, Source::systemLogs, logsSnapshot(), {}, {}})),
            CleanSystemError::refused("Administrator response belongs to a different source/version.")},
        {"helper error", output(frameOf({1, Source::systemLogs, {}, {}, "Refused by the helper."})),
            CleanSystemError::refused("Refused by the helper.")},
        {"valid frame but failed exit",
            [] {
                // The frame alone would be accepted, so this shows that a failed exit code
                // outweighs it. The helper's standard error is appended to the client's sentence
                // unchanged, with its final newline.
                Result result = output(frameOf({1, Source::systemLogs, logsSnapshot(), {}, {}}), 77);
                result->standardError = "Administrator helper requires its installed path and invoking sudo account.\n";
                return result;
            }(),
            CleanSystemError::unavailable(
                "Administrator Clean request failed or its response was incomplete. Completed "
                "changes, if any, are not rolled back. Administrator helper requires its "
                "installed path and invoking sudo account.\n")},
        {"inspection past its deadline",
            [&] {
                // A complete frame does not save an inspection that ran past its deadline. Removal
                // differs: there a complete receipt is kept, because it records changes already
                // made.
                Result result = output(frameOf({1, Source::systemLogs, logsSnapshot(), {}, {}}));
                result->timedOut = true;
                return result;
            }(),
            CleanSystemError::unavailable(
                "Administrator inspection exceeded its deadline or returned no complete mutation receipt.")},
        {"not a frame", output("garbage"), CleanSystemError::refused("Invalid administrator protocol frame.")},
    };
    for (const Case &c : cases) {
        // The answer is given to the inspect request only. The version check before it succeeds,
        // so an error here comes from checking the response and not from a missing helper.
        Client client([&](const ChildCommand &, std::stop_token) { return c.answer; });
        const auto snapshot = client.privilege->inspect(Source::systemLogs, {});
        if (!c.error) {
            // Must stop the test on failure, since the next line dereferences the snapshot.
            ASSERT_TRUE(snapshot) << c.name << ": " << snapshot.error().message();
            EXPECT_EQ(*snapshot, logsSnapshot());
            continue;
        }
        ASSERT_FALSE(snapshot) << c.name;
        EXPECT_EQ(snapshot.error(), *c.error) << c.name;
    }

    // Every request is checked, framed and sent as the plan's command; inspection runs the helper twice.
    Client client([](const ChildCommand &, std::stop_token) {
        return output(frameOf({1, Source::systemLogs, logsSnapshot(), {}, {}}));
    });
    ASSERT_TRUE(client.privilege->inspect(Source::systemLogs, {}));
    const auto commands = client.runner->commands();
    // The first command is the version check and the second carries the framed request, hence the
    // index 1 below.
    ASSERT_EQ(commands.size(), 2u);
    // Compares the whole command with one built from the plan, so a change in the arguments, the
    // uid, the operation or the encoded input is caught at once.
    EXPECT_EQ(commands[1],
        planFor(account()).command(CleanSystemWire::Operation::inspect,
            CleanSystemWire::encode(CleanSystemWire::Request {
                                        1, account().uid, CleanSystemWire::Operation::inspect, Source::systemLogs, {}})
                .value()));
}

TEST(CleanSystemPrivilege, RemovalReceiptsAndTheirDeadline)
{
    const CleanSystemMutationReceipt receipt {CleanRemovalStatus::removed, 4096, 1, "Removed."};
    const CleanSystemRemovalRequest request {Source::systemLogs, logsSnapshot()};
    Client finished([&](const ChildCommand &command, std::stop_token) {
        // The framed request travels on standard input. The version check never gets here, so the
        // expectation applies to the removal command alone.
        EXPECT_TRUE(command.standardInput);
        return output(frameOf({1, Source::systemLogs, {}, receipt, {}}));
    });
    EXPECT_EQ(finished.privilege->remove(request, {}), receipt);

    // The helper passed its deadline but still delivered a complete receipt. Turning that into an
    // error would hide a deletion that took place, so the receipt is returned with a note.
    Client late([&](const ChildCommand &, std::stop_token) {
        Result result = output(frameOf({1, Source::systemLogs, {}, receipt, {}}));
        result->timedOut = true;
        return result;
    });
    // Only the message grows: "Removed." is followed by the deadline sentence, while the status,
    // the 4096 bytes and the 1 entry stay as the helper reported them.
    CleanSystemMutationReceipt extended = receipt;
    extended.message += " The request exceeded its deadline and was allowed to finish; this receipt records its "
                        "completed changes.";
    EXPECT_EQ(late.privilege->remove(request, {}), extended);

    // Three answers that are no valid receipt: a count of -1, a receipt accompanied by a snapshot,
    // and a response with neither. All of them end in the same refusal.
    CleanSystemMutationReceipt negative = receipt;
    negative.removedEntries = -1;
    for (const CleanSystemWire::Response &response :
        {CleanSystemWire::Response {1, Source::systemLogs, {}, negative, {}},
            CleanSystemWire::Response {1, Source::systemLogs, logsSnapshot(), receipt, {}},
            CleanSystemWire::Response {1, Source::systemLogs, {}, {}, {}}}) {
        // Capturing the response by reference is fine because the braced list lives until the loop
        // ends.
        Client client([&](const ChildCommand &, std::stop_token) { return output(frameOf(response)); });
        const auto removed = client.privilege->remove(request, {});
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), CleanSystemError::refused("Invalid administrator mutation receipt."));
    }
}

TEST(CleanSystemPrivilege, WithoutAnAnsweringHelperNothingIsSentAndTheAdaptiveTransportStaysLocal)
{
    // Exit code 1 for every command stands for a helper that is not installed, while both hooks
    // pass, so the version answer is what fails.
    auto runner
        = std::make_shared<ScriptedRunner>([](const ChildCommand &, std::stop_token) { return output("", 1); });
    const auto yes = [] { return true; };
    auto privilege = std::make_shared<CleanSystemPrivilege>(
        account(), runner, planFor(account()), CleanSystemPrivilege::Hooks {yes, yes, {}, {}});
    const auto removed = privilege->remove({Source::systemLogs, logsSnapshot()}, {});
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), CleanSystemError::unavailable(std::string(authorizeFirst)));

    // The adaptive transport measures locally and never falls back for removal.
    const test::CleanSystemFixture local;
    // The local fixture supplies the files to measure and the client above supplies the
    // administrator side, which does not answer.
    CleanSystemAdaptiveTransport transport(local.configuration, privilege);
    EXPECT_FALSE(transport.administratorAvailable());
    // Succeeds without the helper, because the measurement falls back to the fixture's own files.
    EXPECT_TRUE(transport.inspect(Source::systemLogs, {}));
    // The error is the client's advice to authorize first, which shows that the removal was not
    // handed to a local transport.
    EXPECT_EQ(transport.remove({Source::systemLogs, logsSnapshot()}, {}).error(),
        CleanSystemError::unavailable(std::string(authorizeFirst)));
    // Takes in the direct remove as well as the three adaptive calls, so no framed request was
    // sent by any of them.
    for (const ChildCommand &command : runner->commands())
        EXPECT_TRUE(isVersion(command)); // only ever the version check

    // Revoke runs the plan's revoke command only when the files are this plan's.
    privilege->revoke();
    // Revoking needs matching files but no answering helper: the runner still returns exit code 1,
    // and the command is sent all the same.
    EXPECT_EQ(runner->commands().back(), planFor(account()).revokeCommand());
    // Counted after the successful revoke, so an unchanged count shows that the client with the
    // failing verify hook ran nothing.
    const std::size_t before = runner->commands().size();
    CleanSystemPrivilege unverified(account(), runner, planFor(account()), {yes, [] { return false; }, {}, {}});
    unverified.revoke();
    EXPECT_EQ(runner->commands().size(), before);
}

TEST(CleanSystemSecurityInstaller, PromptOutcomes)
{
    // Trace lines of the script's cleanup, which follow whatever the script printed last. The
    // installer has to leave them out both when it looks for the success marker and when it quotes
    // the last steps.
    const std::string trap = "+ /bin/rm -rf /opt/quarnvel/.clean-admin.AbCd1234\n+ /bin/rm -f a b\n";
    const std::string incomplete = "Separate Clean administrator setup did not complete.";
    struct Case {
        const char *name;
        Result answer;
        OptimizePrivilegePreparation expected;
    };
    // pkexec ends with 127 for several different reasons, so the following results share that code
    // and can be told apart only by their standard error.
    ChildCommandResult noAgent = *output("", 127);
    noAgent.standardError = "Error executing command as another user: No authentication agent found.\n";
    ChildCommandResult noBus = *output("", 127);
    noBus.standardError = "Error getting authority: Error initializing authority: Could not connect: No such file or "
                          "directory\n";
    ChildCommandResult noTerminal = *output("", 127);
    noTerminal.standardError = "Error creating textual authentication agent: Error opening current controlling "
                               "terminal for the process (`/dev/tty'): No such device or address "
                               "(polkit-error-quark, 0)\n";
    ChildCommandResult notAllowed = *output("", 127);
    notAllowed.standardError = "Error executing command as another user: Not authorized\n\nThis incident has been "
                               "reported.\n";
    // The same refusal text, but with a trace line on standard output. That line means the script
    // had already started, so the result is a failed setup and no longer a refusal.
    ChildCommandResult notAllowedAfterScript = *output("+ /usr/bin/id -u\n", 127);
    notAllowedAfterScript.standardError = notAllowed.standardError;
    // Here 127 is the shell's own code for a command it cannot find, so it must not be read as a
    // missing prompt.
    ChildCommandResult otherFailure = *output("", 127);
    otherFailure.standardError = "/bin/sh: 1: /usr/bin/mktemp: not found\n";
    // Contains the success marker, yet output that was cut short is not accepted as proof of an
    // installation.
    ChildCommandResult truncated = *output("__QUARNVEL_CLEAN_INSTALL_OK__\n" + trap);
    truncated.truncated = true;
    ChildCommandResult stopped = *output("", 143);
    stopped.cancelled = true;
    // Ready needs the marker, blanks trimmed, as the last line before the cleanup trace. Otherwise
    // the message quotes at most the last two remaining lines, joined by " | ": of "+ cd /", "+
    // /usr/bin/id -u" and "+ [ 1000 = 0 ]" the first is dropped. Standard output is preferred to
    // standard error when both have text, and the 400-character line is cut to 300.
    const Case cases[] = {
        {"marker then the trap", output("+ mv a b\n__QUARNVEL_CLEAN_INSTALL_OK__\n" + trap), {Outcome::ready, {}}},
        {"marker with blanks", output("  __QUARNVEL_CLEAN_INSTALL_OK__ \t\n" + trap), {Outcome::ready, {}}},
        {"marker then another line", output("__QUARNVEL_CLEAN_INSTALL_OK__\n+ late step\n" + trap),
            {Outcome::failed, incomplete + " Last step: __QUARNVEL_CLEAN_INSTALL_OK__ | + late step"}},
        {"stopped before the trap", output("+ cd /\n+ /usr/bin/id -u\n+ [ 1000 = 0 ]\n", 77),
            {Outcome::failed, incomplete + " Last step: + /usr/bin/id -u | + [ 1000 = 0 ]"}},
        {"dismissed", output("", 126), {Outcome::denied, {}}},
        {"no agent", noAgent,
            {Outcome::noPrompt, "Error executing command as another user: No authentication agent found."}},
        {"no system bus", noBus,
            {Outcome::noPrompt,
                "Error getting authority: Error initializing authority: Could not connect: No such file or directory"}},
        {"no agent and no terminal", noTerminal,
            {Outcome::noPrompt,
                "Error creating textual authentication agent: Error opening current controlling terminal for the "
                "process (`/dev/tty'): No such device or address (polkit-error-quark, 0)"}},
        // polkit's no, by a rule without asking or to a password a text agent could not get
        // accepted, is no dismissed dialog: the page says the rights were refused.
        {"not authorized", notAllowed, {Outcome::refused, {}}},
        {"not authorized after the script spoke", notAllowedAfterScript,
            {Outcome::failed, incomplete + " Last step: + /usr/bin/id -u"}},
        {"127 for another reason", otherFailure,
            {Outcome::failed, incomplete + " Last step: /bin/sh: 1: /usr/bin/mktemp: not found"}},
        {"nothing said", output("", 1), {Outcome::failed, incomplete}},
        {"truncated", truncated, {Outcome::failed, incomplete + " Last step: __QUARNVEL_CLEAN_INSTALL_OK__"}},
        // A prompt stopped before its script said anything is a failure like any other.
        {"stopped", stopped, {Outcome::failed, incomplete}},
        {"not started", std::unexpected(ChildCommandError::launch("The tool could not be started.")),
            {Outcome::failed, "The tool could not be started."}},
        {"not started, without a sentence", std::unexpected(ChildCommandError::cancelledBeforeStart()),
            {Outcome::failed, incomplete}},
        {"long line", output(std::string(400, 'x') + "\n", 1),
            {Outcome::failed, incomplete + " Last step: " + std::string(300, 'x')}},
    };
    // One plan serves all cases, so each of them has to remove its staged copy, whether the prompt
    // succeeded, failed or never started.
    CleanSystemPlanFixture fixture;
    for (const Case &c : cases) {
        const auto runner
            = std::make_shared<ScriptedRunner>([&](const ChildCommand &, std::stop_token) { return c.answer; });
        EXPECT_EQ(CleanSystemSecurityInstaller::install(fixture.plan, runner, {}), c.expected) << c.name;
        EXPECT_FALSE(stageLeft(fixture.plan)) << c.name;
    }
    // Without a plan there is nothing to stage or ask for, so the installer must return before it
    // touches this runner.
    const auto unused
        = std::make_shared<ScriptedRunner>([](const ChildCommand &, std::stop_token) { return output(""); });
    EXPECT_EQ(CleanSystemSecurityInstaller::install(std::nullopt, unused, {}),
        (OptimizePrivilegePreparation {
            Outcome::unavailable, "The invoking application/account could not be verified."}));
    EXPECT_TRUE(unused->commands().empty());
}

TEST(CleanSystemSecurityInstaller, FakePromptRunsTheRealScriptFromAFreshStaging)
{
    CleanSystemPlanFixture fixture;
    // Stands in for pkexec: notes what the stage holds, then runs the program it is given, as the same user.
    fixture.folder.writeFile("prompt",
        "#!/bin/sh\nstat -c %a '" + fixture.plan.stagingFolder() + "' > '" + fixture.folder / "stage-mode"
            + "'\nls -A '" + fixture.plan.stagingFolder() + "' > '" + fixture.folder / "stage-names"
            + "'\nexec \"$@\"\n",
        0755);
    // 126 is the code pkexec uses when the user closes the dialog.
    fixture.folder.writeFile("dismissed", "#!/bin/sh\nexit 126\n", 0755);
    fixture.folder.writeFile("no-agent",
        "#!/bin/sh\necho 'Error executing command as another user: No authentication agent found.' >&2\nexit 127\n",
        0755);
    // Only the prompt program is swapped. The other paths stay those of the fixture, so the real
    // script works on the fixture's layout.
    HelperLayout layout = fixture.layout;
    layout.prompt = fixture.folder / "prompt";
    // An old staged file is replaced.
    fixture.folder.writeFile("runtime/QuarnvelAdminStage/stale", "old", 0644);
    // The prompt belongs to the layout a plan is made from, so each fake prompt below needs a plan
    // of its own.
    const CleanSystemHelperPlan plan = CleanSystemHelperPlan::make(
        layout, fixture.plan.policy(), fixture.plan.stagingFolder(), fixture.folder / "running");
    // Starts real processes, unlike the scripted runners, so the script's own steps and exit code
    // are put to the test.
    const auto runner = test::executingRunner();
    EXPECT_EQ(
        CleanSystemSecurityInstaller::install(plan, runner, {}), (OptimizePrivilegePreparation {Outcome::ready, {}}));
    // Looks at the files the script put in place, since the ready outcome rests only on what the
    // script printed.
    EXPECT_TRUE(plan.installedFilesMatch());
    // The prompt saw a fresh 0700 stage holding only the copy; the installation removes it.
    EXPECT_EQ(fixture.folder.readFile("stage-mode"), "700\n");
    // The single name also shows that the stale file from before was gone by the time the prompt
    // ran.
    EXPECT_EQ(fixture.folder.readFile("stage-names"), "quarnvel\n");
    EXPECT_FALSE(stageLeft(plan));

    layout.prompt = fixture.folder / "dismissed";
    const CleanSystemHelperPlan dismissed = CleanSystemHelperPlan::make(
        layout, fixture.plan.policy(), fixture.plan.stagingFolder(), fixture.folder / "running");
    // The fake prompt exits before it runs the script, so the stage has to be removed by the
    // installer itself.
    EXPECT_EQ(CleanSystemSecurityInstaller::install(dismissed, runner, {}).outcome, Outcome::denied);
    EXPECT_FALSE(stageLeft(dismissed));
    layout.prompt = fixture.folder / "no-agent";
    const CleanSystemHelperPlan noAgent = CleanSystemHelperPlan::make(
        layout, fixture.plan.policy(), fixture.plan.stagingFolder(), fixture.folder / "running");
    EXPECT_EQ(CleanSystemSecurityInstaller::install(noAgent, runner, {}),
        (OptimizePrivilegePreparation {Outcome::failed,
            "Separate Clean administrator setup did not complete. Last step: "
            "Error executing command as another user: No authentication "
            "agent found."}));
    EXPECT_FALSE(stageLeft(noAgent));

    // Staging that cannot be made fails before any prompt.
    const CleanSystemHelperPlan unstageable = CleanSystemHelperPlan::make(
        layout, fixture.plan.policy(), fixture.folder / "missing/QuarnvelAdminStage", fixture.folder / "running");
    // The parent folder "missing" does not exist, so the stage cannot be created. Only the start
    // of the message is compared, because the rest depends on the underlying error.
    const auto result = CleanSystemSecurityInstaller::install(unstageable, runner, {});
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_TRUE(result.message.starts_with("Quarnvel could not prepare its administrator helper copy: "))
        << result.message;

    // A program put in place of the verified one since is not staged, and nothing is asked.
    fixture.folder.writeFile("other", test::elfWithDynamicTag(DT_NEEDED), 0755);
    // Renaming puts a different file under the same path. The plan was made before this, so the
    // check has to notice that the path no longer leads to the program the plan was made for.
    std::filesystem::rename(fixture.folder / "other", fixture.folder / "running");
    const auto unasked
        = std::make_shared<ScriptedRunner>([](const ChildCommand &, std::stop_token) { return output(""); });
    EXPECT_EQ(CleanSystemSecurityInstaller::install(plan, unasked, {}),
        (OptimizePrivilegePreparation {Outcome::failed,
            "Quarnvel could not prepare its administrator helper copy: The application executable was replaced after "
            "Quarnvel started. Quit Quarnvel and open it again."}));
    // Shows that the program is checked before the prompt, so the user is not asked to approve a
    // copy that would be refused.
    EXPECT_TRUE(unasked->commands().empty());
}

TEST(CleanSystemSecurityInstaller, StoppingWhileThePromptIsUpReturnsAtOnceAndRevokesALateInstallation)
{
    CleanSystemPlanFixture fixture;
    // Keeps the fake prompt open until the test gives the answer, well after the installation call
    // has returned.
    std::promise<void> answerPromise;
    std::shared_future<void> answer = answerPromise.get_future().share();
    std::promise<void> shownPromise;
    // A promise can be set only once, so a second revoke would throw instead of passing unnoticed.
    // The same holds for a second prompt and shownPromise.
    std::promise<void> revokedPromise;
    const std::string trap = "+ /bin/rm -rf x\n";
    // The call that waits for the user goes on after install has returned. What it captures by
    // reference must therefore stay alive until the revoke has been seen at the end of the test.
    const auto runner = std::make_shared<ScriptedRunner>([&](const ChildCommand &command, std::stop_token) {
        if (command == fixture.plan.revokeCommand()) {
            revokedPromise.set_value();
            return output("revoked\n");
        }
        shownPromise.set_value();
        answer.wait(); // the user answers whenever they like
        return output("__QUARNVEL_CLEAN_INSTALL_OK__\n" + trap);
    });
    std::stop_source stop;
    // Runs on its own thread because the prompt blocks, while this thread has to request the stop.
    auto installing = std::async(std::launch::async,
        [&] { return CleanSystemSecurityInstaller::install(fixture.plan, runner, stop.get_token()); });
    // Waits until the prompt is really up. Stopping earlier would test an installation that had
    // not started yet.
    shownPromise.get_future().wait();
    stop.request_stop();
    // The answer has not been given at this point, so install can be ready only if it stopped
    // waiting for the prompt.
    ASSERT_EQ(installing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(installing.get().outcome, Outcome::cancelled);
    // Only the prompt has run so far. The revoke has to wait for the user's answer, since before
    // that it is unknown whether anything gets installed.
    EXPECT_EQ(runner->commands().size(), 1u);
    // The staged copy is removed with the cancellation, even though the prompt is still open.
    EXPECT_FALSE(stageLeft(fixture.plan));

    // The user approves after all, and the runner reports the success marker. Nobody is waiting
    // for that installation any longer, so it must be undone by the revoke command.
    answerPromise.set_value();
    ASSERT_EQ(revokedPromise.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto commands = runner->commands();
    ASSERT_EQ(commands.size(), 2u);
    // The order matters: the prompt command comes first and the revoke second, as a revoke before
    // the late installation would leave the helper in place.
    EXPECT_EQ(commands[0], fixture.plan.fallback());
    EXPECT_EQ(commands[1], fixture.plan.revokeCommand());
}

TEST(CleanSystemPrivilege, CancelledPrepareReturnsAtOnceAndStopsAPromptNobodyWaitsFor)
{
    const auto yes = [] { return true; };
    // Keeps the helper unanswered, so prepare goes on to the install hook that plays the open
    // prompt.
    auto silent
        = std::make_shared<ScriptedRunner>([](const ChildCommand &, std::stop_token) { return output("", 1); });
    std::promise<void> promptStopped;
    std::promise<void> shown;
    CleanSystemPrivilege privilege(account(), silent, planFor(account()),
        {yes, yes,
            [&](std::stop_token stop) {
                shown.set_value();
                std::promise<void> stopped;
                // If the stop came before this line, the callback runs at once in the constructor,
                // so the wait below cannot miss it.
                const std::stop_callback onStop(stop, [&] { stopped.set_value(); });
                stopped.get_future().wait();
                // Reached only once the hook's own token was stopped, which proves that the
                // caller's cancellation is passed on to the prompt.
                promptStopped.set_value();
                return OptimizePrivilegePreparation {Outcome::cancelled, {}};
            },
            {}});
    std::stop_source caller;
    auto preparing = std::async(std::launch::async, [&] { return privilege.prepare(caller.get_token()); });
    // Makes sure the hook is running before the stop, so that the cancellation meets an open
    // prompt.
    shown.get_future().wait();
    caller.request_stop();
    ASSERT_EQ(preparing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(preparing.get().outcome, Outcome::cancelled);
    // Waited for separately, because prepare may return before the hook has noticed its stop.
    EXPECT_EQ(promptStopped.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace
} // namespace quarnvel
