/*
 * Exercises the service transport against real child processes. A forked sleep stands in for a
 * service: its pid becomes a full identity through the process table, and that identity goes to
 * terminate, whose result is compared with what happened to the child. The fixture's hooks point
 * the transport at sleep and a temporary home and count the SIGTERMs sent, so a refusal can be
 * shown to have signalled nobody. Account and home refusals are tested by feeding in made-up
 * accounts. Tests that need an accepted account skip under root, which the transport refuses.
 */
#include "optimize/engine/NativeOptimizeGlitchTransport.h"

#include "optimize/engine/GlitchTestAccount.h"
#include "optimize/engine/OptimizeGlitchEngine.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using Kind = OptimizeGlitchTerminationKind;
using Clock = std::chrono::steady_clock;

using test::me;
// Serves both as the path to exec and as the path the process table must report afterwards, so it
// has to be the program's real location and not a link to it.
const std::string sleepProgram = "/usr/bin/sleep";

// A child running sleep, optionally ignoring SIGTERM; killed and reaped on scope exit.
class Sleeper {
public:
    enum class OnTerm { exit, ignore };
    explicit Sleeper(OnTerm onTerm)
    {
        m_pid = ::fork();
        // The child must not return into the test body. If exec fails, _exit ends it without
        // running the exit handlers or flushing the buffers copied from the parent.
        if (m_pid == 0) {
            if (onTerm == OnTerm::ignore)
                ::signal(SIGTERM, SIG_IGN); // an ignored signal stays ignored across exec
            ::execl(sleepProgram.c_str(), "sleep", "30", nullptr);
            ::_exit(127);
        }
        // Wait for the exec, so the table shows sleep rather than this test.
        const auto table = ProcessTable::production();
        // Polls up to 400 times at 5 ms, about two seconds. The signal setting is made before
        // exec, so once the table shows sleep, an ignoring child is already ignoring SIGTERM.
        for (int i = 0; i < 400 && table.executablePath(m_pid).value_or("") != sleepProgram; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Sleeper()
    {
        // After waitpid has collected the child the kernel may give its pid to another process, so
        // a reaped child must not be killed again. SIGKILL is used because an ignoring child would
        // outlast SIGTERM and leave waitpid blocked.
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Waits for the child and tells whether that signal ended it.
    [[nodiscard]] bool endedBy(int signal)
    {
        // Blocks until the child ends. A sleep that runs out its 30 seconds exits normally, so
        // WIFSIGNALED is false and the answer is no. Collecting the child here also relieves the
        // destructor of doing it.
        int status = 0;
        m_reaped = ::waitpid(m_pid, &status, 0) == m_pid;
        return m_reaped && WIFSIGNALED(status) && WTERMSIG(status) == signal;
    }
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // A killed child stays in the table as a zombie until it is waited for, so being listed is not
    // enough to count as alive.
    [[nodiscard]] bool alive() const
    {
        const auto info = ProcessTable::production().find(m_pid);
        return info && !info->zombie;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Must outlive the transports built from its hooks, since the counting hook keeps a pointer to it.
struct Fixture {
    test::TemporaryFolder home;
    int signals = 0;

    // Starts from the live hooks and replaces the service table, the account and the signal call.
    // Reading an identity therefore still goes to the real process table unless a test overrides
    // it.
    NativeOptimizeGlitchTransport::Hooks hooks()
    {
        auto hooks = NativeOptimizeGlitchTransport::liveHooks();
        hooks.services = {{"sleep"}, "/usr/bin/"};
        hooks.account = {me, me, home.path()};
        // The live function is copied out before the member is overwritten; the wrapper needs it
        // to pass the signal on after counting it.
        auto signal = hooks.signalTERM;
        hooks.signalTERM = [this, signal](int pidfd) {
            ++signals;
            return signal(pidfd);
        };
        return hooks;
    }
    // The home and uid match the account in the hooks, so this transport gets past the account
    // check that other tests provoke.
    NativeOptimizeGlitchTransport transport() { return NativeOptimizeGlitchTransport(home.path(), me, hooks()); }
};

// The result has two layers: the outer one says whether the lookup worked, the inner one whether
// it found a process. A failed lookup gives false here, so it cannot pass for a missing process.
bool hasNoIdentity(pid_t pid)
{
    const auto identity = NativeOptimizeGlitchTransport::identity(ProcessTable::production(), pid);
    return identity && !*identity;
}

// A missing identity is recorded as a failure that does not end the test, and an empty identity is
// returned so the caller can go on.
QuickFixProcessIdentity identityOf(pid_t pid)
{
    const auto identity = NativeOptimizeGlitchTransport::identity(ProcessTable::production(), pid);
    EXPECT_TRUE(identity && *identity) << pid;
    return identity && *identity ? **identity : QuickFixProcessIdentity {};
}

TEST(NativeOptimizeGlitchTransport, AskedProcessesQuitOrAreLeftRunning)
{
    if (me == 0)
        GTEST_SKIP() << "the refresh refuses root";
    Fixture fixture;
    const Sleeper stubborn(Sleeper::OnTerm::ignore);
    Sleeper willing(Sleeper::OnTerm::exit);
    const auto transport = fixture.transport();

    const auto snapshot = transport.snapshot({});
    ASSERT_TRUE(snapshot) << snapshot.error().message;
    // Whole identities are compared, so a wrong path, account or start time gives 0 and a process
    // listed twice gives 2.
    EXPECT_EQ(std::ranges::count(snapshot->processes, identityOf(stubborn.pid())), 1);
    EXPECT_EQ(std::ranges::count(snapshot->processes, identityOf(willing.pid())), 1);

    auto started = Clock::now();
    EXPECT_EQ(transport.terminate(identityOf(willing.pid()), {}),
        (OptimizeGlitchTerminationResult {Kind::quit, true, "The service quit."}));
    // The stubborn child below takes at least 1900 ms, so staying under 1500 ms shows that
    // terminate noticed the exit and did not sit out the full wait.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500));
    // The child is collected here for the first time, so terminate reported that it quit while it
    // was still an unreaped zombie.
    EXPECT_TRUE(willing.endedBy(SIGTERM));

    started = Clock::now();
    const auto kept = transport.terminate(identityOf(stubborn.pid()), {});
    // The request is not escalated: the child ignores SIGTERM, is reported as signalled but still
    // running, and is alive afterwards.
    EXPECT_EQ(kept.kind, Kind::stillRunning);
    EXPECT_TRUE(kept.signalled);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1900));
    EXPECT_TRUE(stubborn.alive());
    // One signal for each of the two terminate calls, so the stubborn child was not asked again
    // while the transport waited.
    EXPECT_EQ(fixture.signals, 2);

    // A zombie, or a pid that was never there, has no identity, and the snapshot skips it.
    const Sleeper zombie(Sleeper::OnTerm::exit);
    ::kill(zombie.pid(), SIGKILL);
    // The kill takes effect a little later, so wait until the child has turned into a zombie.
    // Nobody reaps it before the scope ends, which keeps it in the table for the checks below.
    for (int i = 0; i < 400 && zombie.alive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(hasNoIdentity(zombie.pid()));
    EXPECT_TRUE(hasNoIdentity(4'000'000));
    const auto later = transport.snapshot({});
    ASSERT_TRUE(later);
    EXPECT_FALSE(std::ranges::any_of(
        later->processes, [&zombie](const QuickFixProcessIdentity &process) { return process.pid == zombie.pid(); }));
}

TEST(NativeOptimizeGlitchTransport, OnlyTheReviewedProcessIsSignalled)
{
    if (me == 0)
        GTEST_SKIP() << "the refresh refuses root";
    Fixture fixture;
    const Sleeper sleeper(Sleeper::OnTerm::exit);
    const QuickFixProcessIdentity reviewed = identityOf(sleeper.pid());

    // The pid now names another program: same id, later start.
    auto hooks = fixture.hooks();
    // Stands in for the second look at the pid. The sleeper is really running and one second of
    // start time is the sole difference, so the refusal must come from comparing start times.
    hooks.readIdentity = [&reviewed](std::int32_t) {
        QuickFixProcessIdentity other = reviewed;
        ++other.startSeconds;
        return std::optional(other);
    };
    const NativeOptimizeGlitchTransport reused(fixture.home.path(), me, hooks);
    EXPECT_EQ(reused.terminate(reviewed, {}),
        (OptimizeGlitchTerminationResult {
            Kind::unchanged, false, "The service restarted on its own; nothing was changed."}));

    const auto transport = fixture.transport();
    struct Case {
        const char *name;
        QuickFixProcessIdentity identity;
        Kind kind;
    };
    // Begins with /usr/bin/ and ends in sleep, so a check of just the prefix and the last name
    // would accept it. The ".." piece has to be noticed.
    auto outside = reviewed;
    outside.executablePath = "/usr/bin/../bin/sleep";
    auto otherName = reviewed;
    otherName.executablePath = "/usr/bin/env";
    auto otherAccount = reviewed;
    otherAccount.uid = me + 1;
    auto noStart = reviewed;
    noStart.startSeconds = 0;
    auto gone = reviewed;
    // The other fields are still acceptable, so the lookup finds no process and the result is
    // alreadyGone where the other rows give unchanged.
    gone.pid = 4'000'000;
    // The row for this program gives the test's own pid with an allowed path and account; a signal
    // sent there would end the test run itself.
    const Case cases[] = {
        {"a path through /../", outside, Kind::unchanged},
        {"another name", otherName, Kind::unchanged},
        {"another account", otherAccount, Kind::unchanged},
        {"no start time", noStart, Kind::unchanged},
        {"this program", {::getpid(), me, sleepProgram, 1, 0}, Kind::unchanged},
        {"gone", gone, Kind::alreadyGone},
    };
    for (const Case &c : cases)
        EXPECT_EQ(transport.terminate(c.identity, {}).kind, c.kind) << c.name;

    // The identity is the valid one and its process is running, so the stop request alone explains
    // why nothing is sent.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(transport.terminate(reviewed, stop.get_token()),
        (OptimizeGlitchTerminationResult {Kind::cancelled, false, "Stopped before refreshing."}));
    EXPECT_TRUE(transport.snapshot(stop.get_token()).error().cancelled);

    EXPECT_EQ(fixture.signals, 0);
    EXPECT_TRUE(sleeper.alive());
}

TEST(NativeOptimizeGlitchTransport, RefusesAnotherAccountOrHome)
{
    Fixture fixture;
    test::TemporaryFolder elsewhere;
    elsewhere.makeSymlink(fixture.home.path(), "home-link");
    elsewhere.writeFile("file", "");
    const std::string unprivileged = "Service refresh requires the current unprivileged user account.";
    const std::string redirected = "Live service refresh is unavailable for a redirected home directory.";

    // The account is what the process is said to run as; home and uid are what the caller asks
    // for. The rows set these against each other.
    struct Case {
        const char *name;
        NativeOptimizeGlitchTransport::Account account;
        std::string home;
        std::uint32_t uid;
        std::string refusal; // empty: accepted
    };
    // The root row asks for uid 0 and is refused although both sides agree. In the row where home
    // is a file both sides name the same file, so it is the folder check that fails and not the
    // comparison. The linked home names the same folder by another path and is accepted.
    const Case cases[] = {
        {"root", {0, 0, fixture.home.path()}, fixture.home.path(), 0, unprivileged},
        {"effective root", {me, 0, fixture.home.path()}, fixture.home.path(), me, unprivileged},
        {"another account", {me, me, fixture.home.path()}, fixture.home.path(), me + 1, unprivileged},
        {"redirected", {me, me, fixture.home.path()}, elsewhere.path(), me, redirected},
        {"no home", {me, me, ""}, fixture.home.path(), me, redirected},
        {"home not a folder", {me, me, elsewhere / "file"}, elsewhere / "file", me,
            "The current home directory could not be validated."},
        {"linked home", {me, me, fixture.home.path()}, elsewhere / "home-link", me, ""},
    };
    for (const Case &c : cases) {
        // Under root the accepted row would carry uid 0 and be refused, so it cannot be tested
        // there.
        if (me == 0 && c.refusal.empty())
            continue;
        auto hooks = fixture.hooks();
        hooks.account = c.account;
        const NativeOptimizeGlitchTransport transport(c.home, c.uid, hooks);
        const auto snapshot = transport.snapshot({});
        EXPECT_EQ(snapshot ? std::string() : snapshot.error().message, c.refusal) << c.name;
        if (!c.refusal.empty()) {
            // Pid 1234 need not exist. The refusal rests on account and home, and carries the same
            // text that snapshot gave.
            EXPECT_EQ(transport.terminate({1234, c.uid, "/usr/bin/sleep", 5, 0}, {}),
                (OptimizeGlitchTerminationResult {Kind::failed, false, c.refusal}))
                << c.name;
        }
    }
    EXPECT_EQ(fixture.signals, 0);

    // The application's own wiring refuses a home that is not the account's.
    const auto live = NativeOptimizeGlitchTransport::live(fixture.home.path(), me).snapshot({});
    ASSERT_FALSE(live);
    // Root fails on both counts, and the account message wins because that check comes first.
    EXPECT_EQ(live.error().message, me == 0 ? unprivileged : redirected);
}

// Started as the README says, through sudo and back to the user, the SUDO_* variables are
// still set: only the real and effective ids say who this program runs as.
TEST(NativeOptimizeGlitchTransport, SudoVariablesAloneDoNotMakeRoot)
{
    if (me == 0)
        GTEST_SKIP() << "the refresh refuses root";
    struct Variable {
        const char *name;
        std::optional<std::string> saved;
    };
    std::vector<Variable> variables {{"SUDO_USER", {}}, {"SUDO_UID", {}}};
    for (Variable &variable : variables) {
        // The value is copied into a string at once, since the setenv that follows may invalidate
        // the pointer getenv returned. An empty optional means the variable was unset and must be
        // unset again.
        if (const char *value = std::getenv(variable.name))
            variable.saved = value;
        ::setenv(variable.name, variable.name == std::string("SUDO_UID") ? std::to_string(me).c_str() : "user", 1);
    }
    // Read while both variables are set. They are put back straight after, so the rest of the run
    // sees its original environment.
    NativeOptimizeGlitchTransport::Account account = NativeOptimizeGlitchTransport::Account::current();
    for (const Variable &variable : variables) {
        if (variable.saved)
            ::setenv(variable.name, variable.saved->c_str(), 1);
        else
            ::unsetenv(variable.name);
    }
    EXPECT_EQ(account.realUid, me);
    EXPECT_EQ(account.effectiveUid, me);

    Fixture fixture;
    auto hooks = fixture.hooks();
    // Just the home is replaced. The ids stay as they were read under the SUDO_* variables, so the
    // accepted snapshot depends on them.
    account.home = fixture.home.path();
    hooks.account = account;
    const auto snapshot = NativeOptimizeGlitchTransport(fixture.home.path(), me, hooks).snapshot({});
    EXPECT_TRUE(snapshot) << snapshot.error().message;
}

TEST(NativeOptimizeGlitchTransport, NoServiceRunsOnThisSystem)
{
    if (me == 0)
        GTEST_SKIP() << "the refresh refuses root";
    const std::vector<QuickFixService> all(allQuickFixServices().begin(), allQuickFixServices().end());
    Fixture fixture;
    auto hooks = fixture.hooks();
    // The real service table replaces the sleep entry while the account still matches the
    // temporary home, so the inspection is allowed and simply finds nothing running.
    hooks.services = NativeOptimizeGlitchTransport::ServiceTable::production();
    const OptimizeEngineConfiguration configuration {
        fixture.home.path(), me, OptimizeExecutionMode::executeUserScope, {}};
    const OptimizeGlitchEngine engine(
        configuration, std::make_shared<NativeOptimizeGlitchTransport>(fixture.home.path(), me, hooks));
    const auto result = engine.run(all, std::nullopt, [](const OptimizeProgress &) {}, {});
    EXPECT_FALSE(result.cancelled);
    // Fatal on purpose: with an empty list the loop below would check nothing and pass.
    ASSERT_EQ(result.outcomes.size(), 4u);
    for (const QuickFixOutcome &outcome : result.outcomes) {
        EXPECT_EQ(outcome,
            (QuickFixOutcome {
                outcome.id, QuickFixStatus::skipped, "Not running right now, so there was nothing to refresh.", 0, 0}));
    }
    EXPECT_EQ(fixture.signals, 0);

    // The application's wiring with a temporary home reaches no process at all.
    const OptimizeGlitchEngine live(configuration,
        std::make_shared<NativeOptimizeGlitchTransport>(NativeOptimizeGlitchTransport::live(fixture.home.path(), me)));
    // The range binds to a member of the temporary result, which keeps the whole result alive for
    // the loop. A refused inspection has to show as failed, distinct from the skipped outcome of a
    // service that is not running.
    for (const QuickFixOutcome &outcome : live.run(all, std::nullopt, [](const OptimizeProgress &) {}, {}).outcomes) {
        EXPECT_EQ(outcome.status, QuickFixStatus::failed);
        EXPECT_EQ(outcome.reason,
            "Service inspection failed: Live service refresh is unavailable for a redirected home directory.");
    }
}

} // namespace
} // namespace quarnvel
