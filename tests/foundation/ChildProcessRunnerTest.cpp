/*
 * Runs small shell scripts as child processes and checks what comes back: output, exit code, and
 * the flags for time-out, cancellation and truncation. A fixture runner admits only scripts
 * registered below its own marked root, while a production runner asks a CommandAllowList, whose
 * rules the tests set. Commands pass these checks before any process starts. Where the moment of a
 * time-out matters, the tests call superviseChild directly with a clock that waits for the script
 * to be ready. Scripts create marker files for the same reason, so that a stop or a signal reaches
 * a child that is really running.
 */
#include "foundation/ChildProcessRunner.h"

#include "foundation/ChildSupervisor.h"
#include "foundation/SystemTools.h"
#include "foundation/Uuid.h"
#include "support/ControllingTerminal.h"
#include "support/Polling.h"
#include "support/StandInPrompts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Steady time that stands still until marker exists, so a time-out counts from the moment the
// child is ready however long a loaded machine takes to start it.
std::function<std::int64_t()> clockHeldUntil(std::string marker)
{
    struct Held {
        std::optional<std::int64_t> since;
        std::optional<std::int64_t> readyAt;
    };
    // A std::function copies what it holds, so the state sits behind a shared pointer: every copy
    // of the clock then sees the same start and the same moment of readiness.
    auto held = std::make_shared<Held>();
    return [held, marker = std::move(marker)] {
        const std::int64_t real
            = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
        if (!held->since)
            held->since = real;
        if (!held->readyAt) {
            // The file is looked for on each call until it is seen once; after that the clock no
            // longer depends on it.
            if (!std::filesystem::exists(marker))
                return *held->since;
            held->readyAt = real;
        }
        // Takes the waiting time out of the reading. With a first call at 100 s and the marker
        // seen at 105 s, a call at 105.3 s returns 100.3 s, so a time-out of 0.3 s is reached just
        // then.
        return *held->since + (real - *held->readyAt);
    };
}

// A fixture root with small shell scripts, as the confined runner requires it.
struct RunnerFixture {
    test::TemporaryFolder folder;
    // fixtureRunner accepts a root only with this prefix followed by a UUID, and with the marker
    // file that the constructor writes into it.
    std::string rootName = "QuarnvelOptimizeFixture-" + Uuid::random().toString();
    std::string root = folder / rootName;
    std::string temporary = folder / "tmp";

    RunnerFixture()
    {
        folder.makeFolder(rootName, 0700);
        folder.makeFolder("tmp", 0700);
        folder.writeFile(rootName + "/.fixture-owner", "", 0600);
    }

    // Returns the absolute path, the form in which a script is both registered and run. The
    // execute bit is needed too, as registration refuses a file without it.
    std::string script(const std::string &name, const std::string &body)
    {
        folder.writeFile(rootName + "/" + name, "#!/bin/sh\n" + body + "\n", 0700);
        return root + "/" + name;
    }

    // A script listed in finishCurrent must be in executables as well, or the runner is refused.
    ChildProcessRunner runner(
        const std::vector<std::string> &executables, const std::vector<std::string> &finishCurrent = {})
    {
        auto made = ChildProcessRunner::fixtureRunner(root, executables, finishCurrent, temporary);
        EXPECT_TRUE(made) << made.error().message;
        return std::move(*made);
    }
};

// The defaults, 30 s and 64 KiB for each stream, are meant to stay out of the way; tests about a
// limit pass their own.
ChildCommand command(const std::string &executable, std::vector<std::string> arguments = {}, double timeout = 30,
    std::int64_t outputLimit = 65536)
{
    return {executable, std::move(arguments), timeout, outputLimit, std::nullopt};
}

ChildCommand variables(const std::string &executable, std::vector<std::string> environment)
{
    ChildCommand request = command(executable);
    request.environment = std::move(environment);
    return request;
}

TEST(ChildProcessRunner, StartsTheChildWithFixedEnvironmentArgumentsAndInput)
{
    RunnerFixture f;
    // A descriptor this process leaves open across exec must still not reach the child.
    const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 3);
    ASSERT_GE(leaked, 3);
    // Reports, in this order, the arguments with a bar after each, the environment the shell was
    // started with, the leaked descriptor if it is open, and the standard input. The bars make an
    // empty argument visible, and exit code 7 cannot be mistaken for a success.
    const std::string echo = f.script("echo",
        "printf '%s|' \"$@\"; echo\n"
        "tr '\\0' '\\n' < /proc/$$/environ\n"
        "[ -e /proc/$$/fd/"
            + std::to_string(leaked)
            + " ] && echo leaked\n"
              "cat\n"
              "echo oops >&2; exit 7");
    auto runner = f.runner({echo});
    ChildCommand request = command(echo, {"a b", "", "c"});
    request.standardInput = "from the input file";
    const auto result = runner.run(request, {});
    ::close(leaked);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->standardOutput, "a b||c|\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\nLC_ALL=C\nfrom the input file");
    EXPECT_EQ(result->standardError, "oops\n");
    EXPECT_EQ(result->exitCode, 7);
    EXPECT_FALSE(result->timedOut || result->cancelled || result->truncated);
    EXPECT_TRUE(std::filesystem::is_empty(f.temporary)); // the input file had no name left

    const auto empty = runner.run(command(echo), {});
    ASSERT_TRUE(empty);
    // Without arguments, printf still applies its format once, which gives the single bar.
    EXPECT_EQ(empty->standardOutput, "|\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\nLC_ALL=C\n"); // input from /dev/null

    // A command's own variables come after the fixed ones; they never replace them.
    ChildCommand withVariable = command(echo);
    withVariable.environment = {"XDG_RUNTIME_DIR=/run/user/1000"};
    const auto variable = runner.run(withVariable, {});
    ASSERT_TRUE(variable);
    EXPECT_EQ(
        variable->standardOutput, "|\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\nLC_ALL=C\nXDG_RUNTIME_DIR=/run/user/1000\n");
}

TEST(ChildProcessRunner, KeepsOutputUpToTheLimitOfEachStream)
{
    RunnerFixture f;
    // The flood is far larger than any pipe buffer. If the runner stopped reading at its limit,
    // the script would block or die of a closed pipe instead of ending with 0.
    const std::string flood = f.script("flood", "yes | head -c 10000000; printf 'err' >&2");
    const std::string bytes = f.script("bytes", "printf 'ok\\377\\300x'");
    auto runner = f.runner({flood, bytes});

    const auto flooded = runner.run(command(flood, {}, 120, 1000), {});
    ASSERT_TRUE(flooded) << flooded.error().message;
    std::string yes;
    while (yes.size() < 1000)
        yes += "y\n";
    EXPECT_EQ(flooded->standardOutput, yes);
    // The limit applies to each stream by itself: the flood on standard output takes nothing from
    // the text on standard error.
    EXPECT_EQ(flooded->standardError, "err");
    EXPECT_TRUE(flooded->truncated);
    EXPECT_FALSE(flooded->timedOut);
    EXPECT_EQ(flooded->exitCode, 0);

    // The script prints exactly 5 bytes, so a limit of 5 cuts nothing and a limit of 4 does. The
    // limit counts the raw bytes: after the two invalid ones are replaced, the text is 9 bytes
    // long and still complete.
    const auto exact = runner.run(command(bytes, {}, 30, 5), {});
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->truncated);
    EXPECT_EQ(exact->standardOutput, "ok\xEF\xBF\xBD\xEF\xBF\xBDx"); // invalid bytes become U+FFFD
    const auto cut = runner.run(command(bytes, {}, 30, 4), {});
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->truncated);
}

TEST(ChildProcessRunner, StopsAChildAtItsTimeOut)
{
    RunnerFixture f;
    const std::string ready = f.folder / "ready";
    // The marker is created after the trap is set, so a time-out counted from it cannot hit a
    // shell that would still die of SIGTERM.
    const std::string stubborn = f.script("stubborn", "trap '' TERM; : > \"$1\"; while :; do sleep 0.05; done");
    const std::string polite = f.script("polite", "exec sleep 30");
    const std::string selfKill = f.script("self", "kill -TERM $$");
    auto runner = f.runner({polite, selfKill});

    // The runner's supervisor, with its time-out counted from the moment TERM is ignored.
    ChildSettings held;
    held.clock = clockHeldUntil(ready);
    auto start = SteadyClock::now();
    const auto killed = superviseChild(command(stubborn, {ready}, 0.3), held, f.temporary, {});
    ASSERT_TRUE(killed) << killed.error().message;
    // Exit codes follow the shell's custom of 128 plus the signal number: 128 + 9 = 137 for
    // SIGKILL, and 128 + 15 = 143 for SIGTERM below.
    EXPECT_EQ(killed->exitCode, 137); // SIGKILL after ignoring SIGTERM
    EXPECT_TRUE(killed->timedOut);
    EXPECT_FALSE(killed->cancelled);
    // The time-out is 0.3 s, so at least as long again passes between SIGTERM and SIGKILL for a
    // child to finish its work.
    EXPECT_GE(secondsSince(start), 0.6);
    EXPECT_LT(secondsSince(start), 20.0);

    const auto terminated = runner.run(command(polite, {}, 0), {}); // zero: stopped at the first check
    ASSERT_TRUE(terminated);
    EXPECT_EQ(terminated->exitCode, 143);
    EXPECT_TRUE(terminated->timedOut);

    const auto own = runner.run(command(selfKill), {});
    ASSERT_TRUE(own);
    EXPECT_EQ(own->exitCode, 143);
    // The code is 143 here as well, so only the flag tells a child that was stopped from one that
    // sent itself the signal.
    EXPECT_FALSE(own->timedOut);
}

TEST(ChildProcessRunner, EndsSoonAfterExitWhenAGrandchildKeepsThePipesOpen)
{
    RunnerFixture f;
    // The sleeping grandchild inherits both output pipes, so they do not reach their end when the
    // script exits. A runner that waited for that end would be held up for 30 s.
    const std::string parent = f.script("parent", "sleep 30 &\necho $!\nexit 3");
    auto runner = f.runner({parent});
    const auto start = SteadyClock::now();
    const auto result = runner.run(command(parent), {});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_LT(secondsSince(start), 20.0); // not the grandchild's 30 s
    EXPECT_EQ(result->exitCode, 3);
    EXPECT_FALSE(result->timedOut);
    const pid_t grandchild = std::stoi(result->standardOutput);
    // The runner also has to see to the process left behind. It is polled for because it may take
    // a moment to vanish after the runner returns.
    EXPECT_TRUE(test::pollUntil([&] { return !test::processRuns(grandchild); }));
}

TEST(ChildProcessRunner, AChildThatDiesWithItsParentKeepsTheSameContract)
{
    RunnerFixture f;
    // The shell counts its descriptors itself: a pipe to another counter would be counted too
    // while the shell still holds its ends.
    const std::string echo = f.script("echo", "printf '%s|' \"$@\"; cat; set -- /proc/$$/fd/*; echo $#; exit 5");
    const std::string ready = f.folder / "ready";
    const std::string stubborn
        = f.script("stubborn", "trap '' TERM; echo $$; : > \"$1\"; while :; do sleep 0.05; done");
    auto runner = f.runner({echo});

    ChildCommand request = command(echo, {"a b", ""});
    request.standardInput = "in";
    request.diesWithParent = true;
    const auto result = runner.run(request, {});
    ASSERT_TRUE(result) << result.error().message;
    // Only the three streams reach the child (beside them: the script the shell reads and the
    // folder it lists).
    EXPECT_EQ(result->standardOutput, "a b||in5\n");
    EXPECT_EQ(result->exitCode, 5);

    // The runner returns only once the timed-out child is reaped, not merely signalled; its
    // time-out counts from the moment TERM is ignored.
    ChildCommand timed = command(stubborn, {ready}, 0.3);
    timed.diesWithParent = true;
    ChildSettings held;
    held.clock = clockHeldUntil(ready);
    const auto killed = superviseChild(timed, held, f.temporary, {});
    ASSERT_TRUE(killed) << killed.error().message;
    EXPECT_TRUE(killed->timedOut);
    EXPECT_EQ(killed->exitCode, 137);
    const pid_t pid = std::stoi(killed->standardOutput);
    // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
    // is not yet reaped still counts as existing, so ESRCH proves that it was reaped.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);

    // A start that fails is reported as one, as posix_spawn reports it.
    ChildCommand missing = command(f.root + "/missing");
    missing.diesWithParent = true;
    const auto failed = superviseChild(missing, ChildSettings {}, f.temporary, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ChildCommandError::Kind::spawn);
    EXPECT_EQ(failed.error().code, ENOENT);
}

TEST(ChildProcessRunner, AChildThatDiesWithItsParentIsKilledWithIt)
{
    RunnerFixture f;
    const std::string marker = f.folder / "pid";
    // exec keeps the process id, so the number written to the marker is also that of the sleep
    // which has to die.
    const std::string waiting = f.script("waiting", "echo $$ > \"$1\"; exec sleep 30");
    auto runner = f.runner({waiting});
    // The orphan comes to this process, so its end can be read.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    // The forked copy plays the parent that gets killed. Should run come back after all, _exit
    // ends the copy there and keeps it from going on with the other tests.
    if (parent == 0) {
        ChildCommand request = command(waiting, {marker});
        request.diesWithParent = true;
        (void)runner.run(request, {});
        ::_exit(0);
    }
    std::string text;
    // Waits up to 1000 × 10 ms, or 10 s, for the process id. Killing the parent any earlier could
    // hit it before it had started its child.
    for (int i = 0; i < 1000 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(marker);
        std::getline(in, text);
    }
    ::kill(parent, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(parent, &status, 0), parent);
    // Checked only after the parent is killed and reaped, so a failure leaves no parent behind.
    ASSERT_FALSE(text.empty());
    const pid_t child = std::stoi(text);
    // waitpid works only on the caller's own children. The orphan became one through the subreaper
    // setting, since its real parent is gone.
    EXPECT_EQ(::waitpid(child, &status, 0), child); // within its 30 s of sleep, or the test fails
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ChildProcessRunner, AChildHasNoTerminalToAskForAPasswordOn)
{
    // As when the application is started from a shell: the shell's terminal would take
    // what the user types, echoed, and a prompt started behind it stops there.
    if (test::ranUnderControllingTerminal())
        return;
    RunnerFixture f;
    // Opening /dev/tty fails for a process without a controlling terminal, and read fails at once
    // on an empty input. Field 6 of the stat file is the session id; equal to the process id, it
    // shows that the child leads a session of its own.
    const std::string probe = f.script("probe",
        "if ( : </dev/tty ) 2>/dev/null; then echo terminal; else echo 'no terminal'; fi\n"
        "if read -r line; then echo 'input'; fi\n"
        "set -- $(cut -d' ' -f6 /proc/$$/stat); [ \"$1\" = $$ ] && echo 'leads its session'");
    auto runner = f.runner({probe});
    // Both ways of starting a child have to give it the same surroundings.
    for (const bool diesWithParent : {false, true}) {
        ChildCommand request = command(probe);
        request.diesWithParent = diesWithParent;
        const auto result = runner.run(request, {});
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->standardOutput, "no terminal\nleads its session\n") << diesWithParent;
    }
}

TEST(ChildProcessRunner, CancellationStopsTheChildAndIsReportedInTheResult)
{
    RunnerFixture f;
    const std::string waiting = f.script("waiting", "touch \"$1\"; exec sleep 30");
    auto runner = f.runner({waiting});

    std::stop_source cancelled;
    cancelled.request_stop();
    // A stop requested beforehand comes back as an error, because no child ran that could have a
    // result. The file it would have created proves that.
    const auto before = runner.run(command(waiting, {f.folder / "never"}), cancelled.get_token());
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().kind, ChildCommandError::Kind::cancelled);
    EXPECT_FALSE(std::filesystem::exists(f.folder / "never"));

    std::stop_source stop;
    const std::string marker = f.folder / "started";
    std::jthread canceller([&] {
        // Requests the stop only once the script has created its marker, so the cancellation meets
        // a running child and not the check before the start.
        while (!std::filesystem::exists(marker))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    const auto result = runner.run(command(waiting, {marker}), stop.get_token());
    ASSERT_TRUE(result) << result.error().message;
    // A child that did run yields a result even when cancelled, with the flag set and the exit
    // code of the signal that ended it.
    EXPECT_TRUE(result->cancelled);
    EXPECT_FALSE(result->timedOut);
    EXPECT_EQ(result->exitCode, 143);
}

TEST(ChildProcessRunner, FinishCurrentCommandsRunToTheirOwnEnd)
{
    RunnerFixture f;
    // Runs for half a second, well past the time-out of 0.1 s, and ends with a code of its own
    // that a signal could not produce.
    const std::string helper = f.script("helper", "touch \"$1\"; sleep 0.5; exit 7");
    auto runner = f.runner({helper}, {helper});

    const auto start = SteadyClock::now();
    const auto timedOut = runner.run(command(helper, {f.folder / "a"}, 0.1), {});
    ASSERT_TRUE(timedOut) << timedOut.error().message;
    EXPECT_EQ(timedOut->exitCode, 7);
    // The flag reports that the time ran out although nothing was done to the child, so a caller
    // must not take it to mean that the work was cut short.
    EXPECT_TRUE(timedOut->timedOut);
    EXPECT_GE(secondsSince(start), 0.5);

    std::stop_source stop;
    const std::string marker = f.folder / "b";
    std::jthread canceller([&] {
        while (!std::filesystem::exists(marker))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    // The same holds for a stop: the helper still ends with 7, and the request shows only in the
    // flag.
    const auto cancelled = runner.run(command(helper, {marker}), stop.get_token());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->exitCode, 7);
    EXPECT_TRUE(cancelled->cancelled);
}

TEST(ChildProcessRunner, RefusesMalformedCommandsBeforeAnyRule)
{
    RunnerFixture f;
    const std::string marker = f.folder / "ran";
    const std::string script = f.script("script", "touch '" + marker + "'");
    // Its allow list is empty, so a well-formed command gets as far as the rules and is refused
    // there. The message thus tells which check a command failed, and the malformed ones must fail
    // earlier.
    const ChildProcessRunner production(std::make_shared<CommandAllowList>(), f.temporary);
    const std::string atLimit(ChildProcessRunner::maximumInputBytes, 'i');
    struct Case {
        const char *name;
        ChildCommand command;
        std::string message;
    };
    // Strings with a NUL are built with an explicit length, as they would otherwise end at that
    // byte. The two input sizes stand on either side of the limit: exactly 64 MiB passes the size
    // check and is refused only by the rules.
    const Case cases[] = {
        {"relative", command("script"), "Invalid command arguments."},
        {"NUL in argument", command(script, {std::string("a\0b", 3)}), "Invalid command arguments."},
        {"NUL in path", command(script + std::string("\0x", 2)), "Invalid command arguments."},
        {"input over 64 MiB", {script, {}, 1, 1, atLimit + "i"}, "Command input exceeds the bounded helper protocol."},
        {"input of 64 MiB", {script, {}, 1, 1, atLimit},
            "This command is outside the implemented maintenance catalog."},
        {"no rule admits it", command(script), "This command is outside the implemented maintenance catalog."},
        {"variable without a value", variables(script, {"XDG_RUNTIME_DIR"}), "Invalid command environment."},
        {"variable without a name", variables(script, {"=x"}), "Invalid command environment."},
        {"lower-case name", variables(script, {"home=/x"}), "Invalid command environment."},
        {"search path", variables(script, {"PATH=/tmp"}), "Invalid command environment."},
        {"locale", variables(script, {"LC_ALL=de_DE"}), "Invalid command environment."},
        {"NUL in a value", variables(script, {std::string("A=\0b", 4)}), "Invalid command environment."},
    };
    for (const Case &c : cases) {
        const auto result = production.run(c.command, {});
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), ChildCommandError::refused(c.message)) << c.name;
    }
    // None of the refused commands ran, not even those whose path names a real script.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ChildProcessRunner, RunsWhatARegisteredRuleAdmits)
{
    RunnerFixture f;
    const std::string script = f.script("probe", "echo admitted");
    const std::string helper = f.script("helper", "sleep 0.3; echo finished");
    // The runner shares this list, so rules set after its creation still take effect, as the
    // refusal before and the success after show.
    auto allowList = std::make_shared<CommandAllowList>();
    const ChildProcessRunner runner(allowList, f.temporary);
    EXPECT_FALSE(runner.permitsProductionCommand(command(script)));

    // A rule sees the whole command and not just its path, which is why the same script with one
    // more argument is refused below.
    allowList->setRule(CommandRule::diagnostics,
        [&](const ChildCommand &c) { return c.executable == script && c.arguments.empty() && !c.standardInput; });
    allowList->setRule(
        CommandRule::cleanSystemHelper, [&](const ChildCommand &c) { return c.executable == helper; });
    const auto admitted = runner.run(command(script), {});
    ASSERT_TRUE(admitted) << admitted.error().message;
    EXPECT_EQ(admitted->standardOutput, "admitted\n");
    EXPECT_FALSE(runner.run(command(script, {"extra"}), {}));

    // A helper's own command line is never stopped at its time-out.
    const auto finished = runner.run(command(helper, {}, 0.05), {});
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->standardOutput, "finished\n");
    EXPECT_TRUE(finished->timedOut);
}

TEST(ChildProcessRunner, OwnEntriesNameOnlyToolsLinuxHas)
{
    const CommandAllowList empty;
    const std::string ps(*systemTool("/bin/ps"));
    struct Case {
        ChildCommand command;
        bool permitted;
    };
    // Even without rules, the list admits the exact ps call, and only up to an output limit of 1
    // MiB and without input. One byte more, an input or other arguments are enough for a refusal.
    const Case cases[] = {
        {command(ps, {"-axo", "pcpu=,comm="}, 5, 1 << 20), true},
        {command(ps, {"-axo", "pcpu=,comm="}, 5, (1 << 20) + 1), false},
        {{ps, {"-axo", "pcpu=,comm="}, 5, 100, std::string("x")}, false},
        {command(ps, {"-ax"}), false},
        {command("/usr/bin/qlmanage", {"-r", "cache"}), false},
        {command("/usr/bin/hdiutil", {"detach", "/Volumes/Disk"}), false},
        {command("/usr/bin/memory_pressure", {"-Q"}), false},
        {command("/usr/bin/sudo", {"-n", "true"}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(empty.permits(c.command), c.permitted) << c.command.executable;
    EXPECT_FALSE(systemTool("/usr/bin/qlmanage"));
    // Names of macOS tools are translated to their Linux counterparts; where there is none, as for
    // qlmanage above, the result is empty.
    EXPECT_EQ(systemTool("/usr/bin/osascript"), "/usr/bin/pkexec");
    EXPECT_EQ(systemTool("/usr/bin/log"), "/usr/bin/journalctl");
}

TEST(ChildProcessRunner, FinishCurrentFollowsTheHelpersRules)
{
    CommandAllowList list;
    const ChildCommand sudo = command("/usr/bin/sudo", {"-n", "helper"});
    const ChildCommand prompt = command("/usr/bin/pkexec", {"install"});
    const ChildCommand other = command("/usr/bin/git", {"status"});
    // The first rule goes by the number of arguments and the second by their text, so a command
    // can match a rule whatever its executable. The checks below then show where the executable
    // decides as well.
    list.setRule(CommandRule::cleanSystemHelper, [](const ChildCommand &c) { return c.arguments.size() == 2; });
    list.setRule(CommandRule::desktopTools, [](const ChildCommand &c) { return c.arguments[0] == "status"; });
    EXPECT_TRUE(list.finishesCurrent(sudo));
    // The maintenance helper stops its own work at its limit, so its sudo is signalled on
    // a stop or at the deadline like any other command.
    list.setRule(CommandRule::cleanSystemHelper, {});
    // The same sudo command is now admitted by another rule, and that alone changes the answer:
    // what counts is the rule that admits a command, not just that sudo runs it.
    list.setRule(CommandRule::optimizeHelper, [](const ChildCommand &c) { return c.arguments.size() == 2; });
    EXPECT_FALSE(list.finishesCurrent(sudo));
    EXPECT_FALSE(list.finishesCurrent(command("/usr/bin/pkexec", {"-n", "helper"}))); // a prompt may be stopped
    EXPECT_FALSE(list.finishesCurrent(prompt));
    EXPECT_FALSE(list.finishesCurrent(other)); // desktop tools only through sudo
    EXPECT_TRUE(list.finishesCurrent(command("/usr/bin/sudo", {"status"})));
}

TEST(ChildProcessRunner, FixtureRunnerChecksItsRootAndExecutables)
{
    RunnerFixture f;
    const std::string script = f.script("script", "echo hi");
    const std::string other = f.script("other", "echo other");
    f.folder.writeFile(f.rootName + "/plain", "", 0600);

    test::TemporaryFolder elsewhere;
    // This folder has the marker and the other one a proper UUID name, so each root fails for one
    // reason only.
    elsewhere.makeFolder("QuarnvelOptimizeFixture-not-a-uuid");
    elsewhere.writeFile("QuarnvelOptimizeFixture-not-a-uuid/.fixture-owner", "");
    const std::string unmarked = elsewhere / ("QuarnvelOptimizeFixture-" + Uuid::random().toString());
    // makeFolder takes a path relative to the temporary folder, so the folder's own path and the
    // slash after it are cut off.
    elsewhere.makeFolder(unmarked.substr(elsewhere.path().size() + 1));

    struct Case {
        const char *name;
        std::string root;
        std::vector<std::string> executables;
        std::vector<std::string> finishCurrent;
        std::string message;
    };
    const Case cases[] = {
        {"not a UUID", elsewhere / "QuarnvelOptimizeFixture-not-a-uuid", {}, {},
            "An explicitly named UUID fixture root is required."},
        {"no marker", unmarked, {}, {}, "Fixture ownership marker is missing or invalid."},
        {"not executable", f.root, {f.root + "/plain"}, {}, "Invalid fixture executable."},
        {"finish-current not registered", f.root, {script}, {other},
            "Finish-current fixtures must also be registered executables."},
        {"outside the root", f.root, {elsewhere / "x"}, {},
            "Path is outside the configured home: " + (elsewhere / "x")},
    };
    for (const Case &c : cases) {
        const auto runner = ChildProcessRunner::fixtureRunner(c.root, c.executables, c.finishCurrent);
        ASSERT_FALSE(runner) << c.name;
        EXPECT_EQ(runner.error(), ChildCommandError::refused(c.message)) << c.name;
    }

    auto runner = f.runner({script});
    // This script lies in the root and is executable, but it was not registered, and being in the
    // root is not enough.
    EXPECT_EQ(runner.run(command(other), {}).error().message, "Executable was not authorized for this fixture.");
    ASSERT_TRUE(runner.run(command(script), {}));
    // Replaced by a file with a second link: refused at the next run.
    ASSERT_EQ(::unlink(script.c_str()), 0);
    // The path is still registered and the file can be executed, but it now has two names. The
    // refusal shows that the file is examined at each run and not just when the runner is made.
    ASSERT_EQ(::link(other.c_str(), script.c_str()), 0);
    EXPECT_EQ(runner.run(command(script), {}).error().message, "Invalid fixture executable.");
}

} // namespace
} // namespace quarnvel
