/*
 * Drives the controller's sampling loop by hand and checks what it publishes, how it sorts and
 * inspects groups, and how it quits one. A fake engine counts resets and samples, and the loop's
 * waits are stored instead of slept, so a test moves time on with tick(). A loop starts with a
 * reset and a baseline sample, and each later sample follows a fired wait. The quit test uses a
 * real child process, so that a signal can be told from a mere request to close, and the last test
 * reads fixture roots through the production wiring.
 */
#include "status/controller/StatusController.h"

#include "../engine/StatusAppScope.h"
#include "../engine/StatusMachineFixture.h"
#include "support/ProcessFixture.h"
#include "support/qt/SettleBackground.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// An engine that counts its calls and a timer the test fires by hand.
struct FakeSampling {
    int resets = 0;
    int samples = 0;
    std::optional<double> usage = 10;
    std::optional<double> gpu = 20;
    std::vector<StatusProcessGroup> groups;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waits;

    [[nodiscard]] StatusDependencies dependencies()
    {
        // The callbacks hold this, so the fake must outlive the controller; the tests declare it
        // first for that reason.
        return StatusDependencies {.reset = [this] { ++resets; },
            .sample =
                [this](const StatusListedApps &) {
                    ++samples;
                    StatusSnapshot snapshot;
                    snapshot.cpu.usage = usage;
                    snapshot.gpu.usage = gpu;
                    snapshot.memory.totalBytes = 200;
                    snapshot.memory.usedBytes = 50;
                    snapshot.processes = groups;
                    // The process count doubles as the sample's number, so a test can tell from a
                    // snapshot which sample is being shown.
                    snapshot.processCount = samples;
                    return snapshot;
                },
            .runningApps = [] { return StatusListedApps {}; },
            .wait = [this](std::chrono::milliseconds delay,
                        std::function<void()> done) { waits.emplace_back(delay, std::move(done)); },
            .quitRequests = {}};
    }
    // Fires the pending wait and lets the next sample arrive.
    void tick()
    {
        // Leaves only this method when no wait is pending, and the test itself goes on. The
        // callback is moved out and the list cleared before the call, because the next sample adds
        // a new wait that must not be cleared with the old one.
        ASSERT_FALSE(waits.empty());
        auto next = std::move(waits.back().second);
        waits.clear();
        next();
        test::settleBackground();
    }
};

StatusProcessGroup group(pid_t pid, double watts, bool application, std::string name = "g")
{
    StatusProcessGroup result;
    result.leaderPID = pid;
    result.name = std::move(name);
    result.powerWatts = watts;
    result.isApplication = application;
    return result;
}

TEST(StatusController, BaselineThenSamplesWithHistories)
{
    FakeSampling fake;
    StatusController status(fake.dependencies(), std::chrono::milliseconds(2000));
    status.resume(); // not wanted yet
    test::settleBackground();
    EXPECT_EQ(fake.samples, 0);

    status.setWanted(true);
    status.resume();
    status.resume(); // no second loop
    test::settleBackground();
    EXPECT_EQ(fake.resets, 1);
    EXPECT_EQ(fake.samples, 1);
    ASSERT_TRUE(status.snapshot());
    ASSERT_TRUE(status.health());
    EXPECT_TRUE(status.cpuHistory().empty()); // a baseline adds nothing
    ASSERT_EQ(fake.waits.size(), 1u);
    // The wait after a baseline is 1000 ms, shorter than the interval of 2000 ms that applies from
    // the next sample on.
    EXPECT_EQ(fake.waits[0].first, std::chrono::milliseconds(1000));

    fake.tick();
    EXPECT_EQ(status.cpuHistory(), (std::vector<double> {10}));
    // 50 of 200 bytes in use gives 25 percent.
    EXPECT_EQ(status.memoryHistory(), (std::vector<double> {25}));
    EXPECT_EQ(fake.waits[0].first, std::chrono::milliseconds(2000));

    fake.gpu.reset();
    // With the 10 from the first tick the CPU values are 10, 0, 1 and so on up to 43, 45 in all.
    // Keeping 40 drops 10, 0, 1, 2 and 3, so 4 is now the oldest.
    for (int i = 0; i < 44; ++i) {
        fake.usage = i;
        fake.tick();
    }
    EXPECT_EQ(status.cpuHistory().size(), 40u);
    EXPECT_EQ(status.cpuHistory().front(), 4.0); // 45 samples keep the newest 40
    EXPECT_EQ(status.gpuHistory().size(), 1u); // samples without GPU usage add nothing

    // Leaving the page stops sampling; coming back publishes no baseline over the snapshot.
    const int before = status.snapshot()->processCount;
    // By now 46 samples were taken: the baseline, the first tick and the 44 of the loop. After the
    // return, number 47 is the hidden baseline and the tick publishes number 48, which is before +
    // 2.
    status.setWanted(false);
    fake.tick(); // the old loop's wait fires into nothing
    EXPECT_EQ(fake.samples, before);
    status.setWanted(true);
    status.resume();
    test::settleBackground();
    EXPECT_EQ(fake.resets, 2);
    EXPECT_EQ(fake.samples, before + 1);
    EXPECT_EQ(status.snapshot()->processCount, before); // the new baseline is not shown
    EXPECT_EQ(status.cpuHistory().size(), 40u);
    fake.tick();
    EXPECT_EQ(status.snapshot()->processCount, before + 2);
}

TEST(StatusController, HiddenOrCoveredStopsSampling)
{
    FakeSampling fake;
    StatusController status(fake.dependencies(), std::chrono::milliseconds(2000));
    status.setWanted(true);
    status.resume();
    test::settleBackground();
    EXPECT_TRUE(status.sampling());

    status.updateVisibility(false, false); // minimised
    EXPECT_FALSE(status.sampling());
    // The wait left over from the stopped loop still fires, but takes no further sample.
    fake.tick();
    EXPECT_EQ(fake.samples, 1);

    status.updateVisibility(false, std::nullopt); // no main window: counts as seen
    EXPECT_TRUE(status.sampling());
    test::settleBackground();
    EXPECT_EQ(fake.resets, 2);
    // The first argument wins: a hidden application counts as unseen even if its window is
    // reported as visible.
    status.updateVisibility(true, true); // hidden
    EXPECT_FALSE(status.sampling());
}

TEST(StatusController, SortDrainAndRequests)
{
    FakeSampling fake;
    fake.groups = {group(10, 5.0, false, "daemon"), group(20, 0.2, true, "Maps"), group(30, 0.05, true, "Tiny")};
    StatusController status(fake.dependencies(), std::chrono::milliseconds(2000));
    EXPECT_EQ(status.heaviestDrain(), std::nullopt);
    status.setWanted(true);
    status.resume();
    test::settleBackground();
    // The daemon draws 5 W but is not an application, and Tiny's 0.05 W is too little, which
    // leaves Maps with 0.2 W.
    EXPECT_EQ(status.heaviestDrain()->leaderPID, 20); // an application of 0.1 W or more wins

    EXPECT_EQ(status.sort(), StatusProcessSort::memory);
    EXPECT_FALSE(status.sortAscending());
    // Choosing the current column again flips the direction. A newly chosen column starts in its
    // own direction, ascending for names and descending for power.
    status.toggleSort(StatusProcessSort::memory);
    EXPECT_TRUE(status.sortAscending());
    status.toggleSort(StatusProcessSort::name);
    EXPECT_TRUE(status.sortAscending());
    // Plain byte order would put the capital M of Maps first, so the names are compared without
    // regard to case.
    EXPECT_EQ(status.sortedProcesses().front().name, "daemon");
    status.toggleSort(StatusProcessSort::power);
    EXPECT_FALSE(status.sortAscending());
    EXPECT_EQ(status.sortedProcesses().front().leaderPID, 10);

    // An inspected group follows the newer sample.
    status.setInspected(group(20, 0, true, "old"));
    fake.groups[1].name = "Maps 2";
    fake.tick();
    EXPECT_EQ(status.inspected()->name, "Maps 2");
    fake.groups.erase(fake.groups.begin() + 1);
    fake.tick();
    EXPECT_EQ(status.inspected()->name, "Maps 2"); // gone: the last figures stay

    status.request(StatusPendingAction::Kind::quit, group(1, 0, false, "init"));
    EXPECT_EQ(status.pendingAction(), std::nullopt);
    EXPECT_EQ(status.actionMessage(), "init is part of the system or belongs to another user, so Quarnvel won't quit it.");
}

// The inspected group is its leader process, not its pid: a pid the system gave to another
// process means the leader ended, and its last figures stay with nothing offered.
TEST(StatusController, InspectedFollowsTheLeaderProcessNotItsPid)
{
    // Builds a group with pid 20 whose leader carries a start time. Pid and start time together
    // tell a process apart from a later one that was given the same pid.
    const auto led = [](std::string name, std::uint64_t started, double cpu) {
        StatusProcessGroup result = group(20, 0, true, std::move(name));
        StatusProcess leader;
        leader.pid = 20;
        leader.startTicks = started;
        leader.cpuPercent = cpu;
        result.members = {leader};
        result.cpuPercent = cpu;
        return result;
    };
    FakeSampling fake;
    fake.groups = {led("Maps", 100, 1)};
    StatusController status(fake.dependencies(), std::chrono::milliseconds(2000));
    status.setWanted(true);
    status.resume();
    test::settleBackground();
    status.setInspected(fake.groups[0]);
    EXPECT_FALSE(status.inspectedEnded());

    fake.groups = {led("Maps", 100, 7)};
    fake.tick();
    EXPECT_EQ(status.inspected()->cpuPercent, 7);
    EXPECT_FALSE(status.inspectedEnded());

    fake.groups = {led("Other", 900, 50)}; // the same pid, started later: another process
    fake.tick();
    EXPECT_EQ(status.inspected()->name, "Maps");
    EXPECT_EQ(status.inspected()->cpuPercent, 7);
    EXPECT_TRUE(status.inspectedEnded());

    // The original pid and start time are back, yet the figures stay at 7: once ended, an
    // inspection remains ended until setInspected is called again.
    fake.groups = {led("Maps", 100, 3)}; // an ended leader never comes back
    fake.tick();
    EXPECT_EQ(status.inspected()->cpuPercent, 7);
    EXPECT_TRUE(status.inspectedEnded());

    status.setInspected(fake.groups[0]);
    EXPECT_FALSE(status.inspectedEnded());
    fake.groups.clear(); // gone from the sample: ended as well
    fake.tick();
    EXPECT_EQ(status.inspected()->cpuPercent, 3);
    EXPECT_TRUE(status.inspectedEnded());
}

// A quit asks the application's windows to close where it has any, and only then signals it;
// a force quit always signals.
TEST(StatusController, QuitAsksTheWindowsToCloseBeforeAnySignal)
{
    // A real process is needed because the test reads from waitpid whether and by which signal it
    // was ended.
    const pid_t child = test::pausedChild();
    ASSERT_GT(child, 0);
    StatusProcess member;
    member.pid = child;
    member.uid = ::getuid();
    member.path = "/home/u/bin/editor";
    member.cgroup = test::appScope;
    // The start time is read from the running child, so that the group describes this very process
    // and not just its pid.
    member.startTicks = ProcessTable::production().usageOf(child)->startTime;
    StatusProcessGroup editor;
    editor.leaderPID = child;
    editor.name = "Editor";
    editor.executablePath = member.path;
    editor.members = {member};

    FakeSampling fake;
    StatusDependencies dependencies = fake.dependencies();
    std::size_t windows = 2;
    std::vector<std::vector<pid_t>> asked;
    // Both callbacks read windows by reference, so the test can take the windows away later
    // without building a new controller.
    dependencies.quitRequests = {.closable = [&](const std::vector<pid_t> &) { return windows; },
        .close =
            [&](const std::vector<pid_t> &pids) {
                asked.push_back(pids);
                return windows;
            }};
    StatusController status(std::move(dependencies), std::chrono::milliseconds(2000));

    status.request(StatusPendingAction::Kind::quit, editor);
    ASSERT_TRUE(status.pendingAction());
    EXPECT_TRUE(status.pendingAction()->closesWindows);
    status.confirmPendingAction();
    EXPECT_EQ(status.actionMessage(), std::nullopt);
    EXPECT_EQ(asked, (std::vector<std::vector<pid_t>> {{child}}));
    int code = 0;
    // With WNOHANG, 0 means the child has not ended, so closing the windows was all that happened.
    EXPECT_EQ(::waitpid(child, &code, WNOHANG), 0) << "asked, not signalled";

    // This request is never confirmed; the quit requested below takes its place, as the SIGTERM at
    // the end shows.
    status.request(StatusPendingAction::Kind::forceQuit, editor);
    EXPECT_FALSE(status.pendingAction()->closesWindows);
    windows = 0; // and a quit without windows would signal
    status.request(StatusPendingAction::Kind::quit, editor);
    EXPECT_FALSE(status.pendingAction()->closesWindows);
    status.confirmPendingAction();
    EXPECT_EQ(status.actionMessage(), std::nullopt);
    // Blocks until the child has ended and also reaps it. The signal must be SIGTERM, as this was
    // a quit and not a force quit. The close callback was called a second time, and its answer of
    // 0 windows is what led on to the signal.
    ASSERT_EQ(::waitpid(child, &code, 0), child);
    EXPECT_TRUE(WIFSIGNALED(code) && WTERMSIG(code) == SIGTERM);
    EXPECT_EQ(asked.size(), 2u);
}

TEST(StatusController, ProductionWiringReadsFixtureRoots)
{
    test::Machine machine;
    test::SampledProcess process;
    process.pid = 4242;
    process.command = "fixture";
    process.uid = ::getuid();
    process.residentKB = 64;
    test::addSampledProcess(machine.proc, process);
    StatusRoots roots = StatusRoots::production();
    // Only the proc and sysfs roots point at the fixture; the other roots keep their production
    // values, so the checks below stick to figures that the fixture supplies.
    roots.procRoot = machine.roots().procRoot;
    roots.sysfsRoot = machine.roots().sysfsRoot;

    StatusController status(StatusDependencies::forRoots(roots), std::chrono::milliseconds(2000));
    status.setWanted(true);
    status.resume();
    test::settleBackground();
    ASSERT_TRUE(status.snapshot());
    // The fixture's 16,000,000 kB times 1024 is 16,384,000,000 bytes.
    EXPECT_EQ(status.snapshot()->machine.memoryBytes, 16'000'000ull * 1024);
    EXPECT_EQ(status.snapshot()->cpu.coreCount, 2);
    EXPECT_EQ(status.snapshot()->processCount, 1);
    EXPECT_EQ(status.snapshot()->processes.at(0).name, "fixture");
    status.setWanted(false);
}

} // namespace
} // namespace quarnvel
