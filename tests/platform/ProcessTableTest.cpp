/*
 * Exercises the process table against two kinds of tree: temporary folders filled with
 * hand-written process files, whose results are known in advance, and the machine's own /proc,
 * where forked children, threads, pipes and signals bring about the changes to be seen. The first
 * tests cover single reads, listings and the parsing of paths and loadavg. Later ones pass one
 * keeper object (open files, pidfds or a listing) to successive calls and check that the answers
 * still follow the processes and that ended ones are dropped. Children stay paused or blocked on a
 * pipe, so the test decides when they change.
 */
#include "platform/ProcessTable.h"

#include "platform/OpenFileLimit.h"
#include "platform/ProcFileParse.h"
#include "platform/ProcessListing.h"
#include "platform/ProcessPidfds.h"
#include "platform/ProcessWalk.h"
#include "platform/PropertyList.h"
#include "support/ProcessFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <system_error>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::addBundle;
using test::addProcess;

TEST(ProcessTable, ReadsOneProcessTellingGoneFromUnreadable)
{
    test::TemporaryFolder proc;
    addProcess(proc, 100, "tool", 5000, "1000\t1000\t1000\t1000", "/opt/tool (deleted)");
    addProcess(proc, 200, "ended", 5001, "1000\t1000\t1000\t1000", "");
    // Replaces the stat file just made with one in state Z, which is what the zombie flag is read
    // from.
    proc.writeFile("200/stat", "200 (ended) Z 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 5001 0\n");
    // Its status file exists, so this process counts as present but unreadable, unlike 400 below.
    proc.writeFile("300/stat", "300 no parentheses\n");
    proc.writeFile("300/status", "Uid:\t0\t0\t0\t0\n");
    proc.writeFile("400/stat", "400 (gone) S 1 2 3\n"); // vanished before its status was read
    // A folder whose name is no number must not appear among the ids.
    proc.makeFolder("kernel");
    const ProcessTable table(proc.path());

    // The kernel appends " (deleted)" to the link of an unlinked executable; the path is given
    // without it.
    EXPECT_EQ(table.executablePath(100).value_or(""), "/opt/tool");
    EXPECT_EQ(table.read(100, ProcessDetail::identityOnly)->startTime, 5000u);
    EXPECT_FALSE(table.read(100)->zombie);
    EXPECT_TRUE(table.read(200)->zombie);
    // EINVAL says that the process is there but its stat makes no sense, ESRCH that it is gone. A
    // missing status file (400) means the same as a missing folder (999).
    EXPECT_EQ(table.read(300).error().code, EINVAL);
    EXPECT_EQ(table.read(400).error().code, ESRCH);
    EXPECT_EQ(table.read(999).error().code, ESRCH);
    EXPECT_EQ(table.executablePath(999).error().code, ESRCH);

    // The tree holds exactly four numbered folders, so a limit of 4 just suffices.
    auto ids = table.processIds(4);
    ASSERT_TRUE(ids);
    // A directory is read in no particular order, so the ids are sorted before they are compared.
    std::ranges::sort(*ids);
    EXPECT_EQ(*ids, (std::vector<pid_t> {100, 200, 300, 400}));
    // One id too many fails the call; a list cut off at 3 would pass for a complete one.
    EXPECT_EQ(table.processIds(3).error().code, EOVERFLOW);
}

TEST(ProcessTable, ReadsTheProcessFilesOfAFixtureTree)
{
    // One folder stands for the disk with its bundles, the other for /proc. The executable links
    // in the second point into the first.
    test::TemporaryFolder root;
    test::TemporaryFolder proc;
    addBundle(root, "Applications/Foo.app", "com.example.foo");
    addBundle(root, "Applications/Outer.app/Contents/Helpers/Inner.app", "com.example.inner");
    root.writeFile("Applications/Linked.app/Contents/MacOS/Main", "");
    root.makeSymlink(root / "Applications/Foo.app/Contents/Info.plist", "Applications/Linked.app/Contents/Info.plist");

    addProcess(proc, 100, "bash", 5000, "1000\t1000\t1000\t1000", "/usr/bin/bash");
    // The name holds parentheses, and the real uid 1001 differs from the effective 0, so the
    // listing by owner below shows which of the two counts.
    addProcess(proc, 200, "a) b (c", 7777, "1001\t0\t0\t0", root / "Applications/Foo.app/Contents/MacOS/Main");
    addProcess(proc, 300, "kworker/0:1", 12, "0\t0\t0\t0", "");
    addProcess(proc, 500, "tool", 900, "1000\t1000\t1000\t1000", "/opt/tool (deleted)");
    addProcess(
        proc, 600, "linked", 901, "1000\t1000\t1000\t1000", root / "Applications/Linked.app/Contents/MacOS/Main");
    addProcess(proc, 800, "inner", 902, "1000\t1000\t1000\t1000",
        root / "Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Main");
    proc.writeFile("400/stat", "400 (gone) S 1 2 3\n"); // vanished before its status was read
    // Status is readable here but stat is not, so the listing leaves the process out, and find
    // gives nothing.
    proc.writeFile("700/stat", "700 no parentheses\n");
    proc.writeFile("700/status", "Uid:\t0\t0\t0\t0\n");
    // Starts with digits but is not a number as a whole, so it is no process.
    proc.makeFolder("12ab");
    // If this link were taken for a process, 100 would be listed twice.
    proc.makeSymlink("100", "self");
    proc.writeFile("uptime", "1.0 2.0\n");

    // A sleeping process; one without an executable link says why it has none.
    const auto info = [](pid_t pid, std::uint64_t started, uid_t owner, std::string executable, std::string bundle,
                          std::string identifier) {
        ProcessInfo process;
        process.pid = pid;
        process.parent = 4; // the fixture fills field 4 with its own number
        process.startTime = started;
        process.owner = owner;
        process.executableError = executable.empty() ? ENOENT : 0;
        process.executablePath = std::move(executable);
        process.bundlePath = std::move(bundle);
        process.bundleIdentifier = std::move(identifier);
        process.state = 'S';
        return process;
    };
    const ProcessInfo bash = info(100, 5000, 1000, "/usr/bin/bash", "", "");
    const ProcessInfo foo = info(200, 7777, 1001, root / "Applications/Foo.app/Contents/MacOS/Main",
        root / "Applications/Foo.app", "com.example.foo");
    const ProcessInfo kernelThread = info(300, 12, 0, "", "", "");
    const ProcessInfo deleted = info(500, 900, 1000, "/opt/tool", "", "");
    // The Info.plist is a link: not followed, so no identifier.
    const ProcessInfo linked = info(
        600, 901, 1000, root / "Applications/Linked.app/Contents/MacOS/Main", root / "Applications/Linked.app", "");
    // The executable lies in two nested bundles; the innermost, Inner.app, is the one that names
    // it.
    const ProcessInfo inner
        = info(800, 902, 1000, root / "Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Main",
            root / "Applications/Outer.app/Contents/Helpers/Inner.app", "com.example.inner");
    // Five characters and the NUL that ends the argument. The length is explicit because a string
    // made from the pointer alone would lose the NUL.
    proc.writeFile("100/cmdline", std::string("-bash\0", 6));
    ProcessInfo bashNamed = bash;
    bashNamed.commandName = "-bash";

    const ProcessTable table(proc.path());
    // The vectors are compared in order, so this also requires ascending pids. 400 and 700 are
    // skipped without spoiling the rest.
    EXPECT_EQ(table.list(), (std::vector<ProcessInfo> {bashNamed, foo, kernelThread, deleted, linked, inner}));
    EXPECT_EQ(table.listOwnedBy(1001), (std::vector<ProcessInfo> {foo}));
    EXPECT_EQ(table.find(200), foo);
    EXPECT_FALSE(table.find(400));
    EXPECT_FALSE(table.find(700));
    EXPECT_FALSE(table.find(999));
    // 0 is not the id of any process under /proc.
    EXPECT_FALSE(table.find(0));
    // A tree that does not exist gives an empty list, not an error or an exception.
    EXPECT_TRUE(ProcessTable(proc / "missing").list().empty());

    // A listing just made is read as it stands.
    std::vector<ProcessUsage> usage;
    // Only the pids handed in are read: 100 is in the tree but not in the result, and 999, which
    // has no folder, is dropped silently.
    const std::vector<pid_t> listed {200, 999};
    table.usage(usage, {}, nullptr, &listed);
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].pid, 200);
}

TEST(ProcessTable, EnclosingBundleComparesWholeComponents)
{
    struct Case {
        std::string path;
        std::optional<std::string> bundle;
    };
    // The deepest component ending in .app that has something below it wins, so Inner.app beats
    // Outer.app, and a path that ends at Foo.app itself gives nothing. A bare .app has no name and
    // does not count, nor do .apps and .application. Doubled slashes collapse:
    // /a//Foo.app//Contents gives /a/Foo.app.
    const Case cases[] = {
        {"/Applications/Foo.app/Contents/MacOS/Foo", "/Applications/Foo.app"},
        {"/a/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner", "/a/Outer.app/Contents/Helpers/Inner.app"},
        {"/a//Foo.app//Contents/MacOS/Foo", "/a/Foo.app"},
        {"relative/Foo.app/Foo", "relative/Foo.app"},
        {"/Applications/Foo.app", std::nullopt},
        {"/x/Foo.apps/bin/foo", std::nullopt},
        {"/x/Foo.application/bin/foo", std::nullopt},
        {"/x/.app/bin/foo", std::nullopt},
        {"/usr/bin/bash", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(enclosingBundle(c.path), c.bundle) << c.path;
}

TEST(ProcessTable, LastPidIsTheFifthFieldOfLoadavg)
{
    struct Case {
        std::string_view loadavg;
        std::optional<pid_t> last;
    };
    // The whole fifth field must be a positive number that fits a pid_t: 45x7 is refused, not cut
    // to 45, and the twenty nines would overflow. The newline at the end is optional.
    const Case cases[] = {
        {"0.00 0.01 0.05 1/123 4567\n", 4567},
        {"0.00 0.01 0.05 1/123 4567", 4567},
        {"0.00 0.01 0.05 1/123\n", std::nullopt},
        {"0.00 0.01 0.05 1/123 45x7\n", std::nullopt},
        {"0.00 0.01 0.05 1/123 -4567\n", std::nullopt},
        {"0.00 0.01 0.05 1/123 0\n", std::nullopt},
        {"0.00 0.01 0.05 1/123 99999999999999999999\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseLastPid(c.loadavg), c.last) << c.loadavg;
}

TEST(ProcessTable, ApplicationsOutsideBundlesByScopeOrSandbox)
{
    test::TemporaryFolder root;
    test::TemporaryFolder proc;
    addBundle(root, "Applications/Foo.app", "com.example.foo");
    struct Case {
        const char *cgroup;
        const char *flatpakInfo; // nullptr: not sandboxed
        std::string identifier;
    };
    // The cgroup is a path of the unified hierarchy in each row. In the sixth row it names no
    // application, so the sandbox file decides, and there the name under [Instance] must be passed
    // over.
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4242.scope\n",
            nullptr, "org.gnome.Terminal"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Editor-7.scope\n", nullptr,
            "org.example.Editor"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-kde-org.kde.dolphin@a1b2.service\n", nullptr,
            "org.kde.dolphin"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-my\\x2dtool-9.scope\n", nullptr,
            "my-tool"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.example.Viewer-31.scope\n",
            "[Application]\nname=org.example.Viewer\nruntime=runtime/org.example.Platform\n", "org.example.Viewer"},
        {"0::/user.slice/user-1000.slice/session-2.scope\n",
            "[Instance]\nname=wrong\n[Application]\nname=org.example.Sandboxed\n", "org.example.Sandboxed"},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", nullptr, ""},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app.slice\n", nullptr, ""},
        {"0::/system.slice/app-broken.scope\n", nullptr, ""},
    };
    // Each row becomes one process: the nine rows take the pids 100 to 108 and the bundled one
    // after the loop takes 109.
    pid_t pid = 100;
    // Filled while the processes are made, so the listing can be checked by pid without relying on
    // its order.
    std::map<pid_t, std::string> expected;
    for (const Case &c : cases) {
        addProcess(proc, pid, "app", 1, "1000\t1000\t1000\t1000", "/usr/bin/app");
        proc.writeFile(std::to_string(pid) + "/cgroup", c.cgroup);
        // An ordinary folder stands in for the root link of a real process; the sandbox file is
        // looked for below it.
        proc.makeFolder(std::to_string(pid) + "/root");
        if (c.flatpakInfo)
            proc.writeFile(std::to_string(pid) + "/root/.flatpak-info", c.flatpakInfo);
        expected[pid] = c.identifier;
        ++pid;
    }
    // A bundle names its application whatever its scope says.
    addProcess(proc, pid, "foo", 1, "1000\t1000\t1000\t1000", root / "Applications/Foo.app/Contents/MacOS/Main");
    // This scope alone would give org.gnome.Terminal, so the expected com.example.foo shows that
    // the bundle goes first.
    proc.writeFile(std::to_string(pid) + "/cgroup", cases[0].cgroup);
    expected[pid] = "com.example.foo";

    for (const ProcessInfo &process : ProcessTable(proc.path()).list())
        EXPECT_EQ(process.bundleIdentifier, expected.at(process.pid)) << process.pid;
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

// Stat files are kept only on procfs, read again from their start, and closed once their process is gone.
TEST(ProcessTable, KeptStatFilesAreReadAgainAndFollowTheListing)
{
    // An absent pid gives std::nullopt, which keeps "not listed" apart from "used no CPU time".
    const auto cpuOf = [](const std::vector<ProcessUsage> &usage, pid_t pid) {
        const auto found = std::ranges::find(usage, pid, &ProcessUsage::pid);
        return found == usage.end() ? std::optional<std::uint64_t>() : found->cpuNanoseconds;
    };
    // A fixture tree is no procfs: a replaced file there would still read its old text.
    test::TemporaryFolder proc;
    test::SampledProcess fixture;
    fixture.pid = 10;
    fixture.command = "p";
    test::addSampledProcess(proc, fixture);
    // As the application does: the default room is a share of the descriptors, and a busy
    // machine has more processes than a quarter of the usual 1,024.
    ASSERT_TRUE(raiseOpenFileLimit());
    // Lives across the calls below, because the files opened by one reading are what the next one
    // reads again.
    ProcessStatFiles kept;
    EXPECT_EQ(ProcessTable(proc.path()).usage({}, &kept).size(), 1u);
    EXPECT_EQ(kept.size(), 0u);

    // The child sleeps until it is killed, giving the test a process whose end it controls.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const ProcessTable live = ProcessTable::production();
    const auto before = cpuOf(live.usage({}, &kept), ::getpid());
    EXPECT_TRUE(kept.holds(::getpid()));
    EXPECT_TRUE(kept.holds(child));
    // Spins instead of sleeping because only running adds CPU time. 60 ms spans several of the
    // usual 10 ms clock ticks, so the figure has to move.
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(60);)
        ;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child was reaped just before, so it is missing from this listing, which is what lets its
    // file be closed.
    const auto usage = live.usage({}, &kept);
    const auto after = cpuOf(usage, ::getpid());
    ASSERT_TRUE(before && after);
    EXPECT_GT(*after, *before) << "the kept file gives the figures of the moment";
    EXPECT_FALSE(cpuOf(usage, child));
    EXPECT_FALSE(kept.holds(child));

    // Within its room.
    ProcessStatFiles small(2);
    // The room limits the files kept, not the processes read: the result has more than two entries
    // while two files stay open.
    EXPECT_GT(live.usage({}, &small).size(), 2u);
    EXPECT_EQ(small.size(), 2u);
}

// A kept status file is read again from its start.
TEST(ProcessTable, KeptFilesGiveTheFiguresOfTheMoment)
{
    const auto threadsOf = [](const std::vector<ProcessUsage> &usage) {
        const auto found = std::ranges::find(usage, ::getpid(), &ProcessUsage::pid);
        return found == usage.end() ? 0 : found->threads;
    };
    const ProcessTable live = ProcessTable::production();
    ProcessStatFiles kept;
    const int before = threadsOf(live.usage({}, &kept));
    // 0 would mean that this process was not found, and the comparisons below would then prove
    // nothing.
    ASSERT_GT(before, 0);
    std::promise<void> finish;
    // The thread blocks on the future until finish is set, so it surely exists during the next
    // reading.
    std::thread beside([done = finish.get_future()] { done.wait(); });
    const int during = threadsOf(live.usage({}, &kept));
    // Must come before join, which would otherwise wait forever for a thread still blocked on the
    // future.
    finish.set_value();
    beside.join();
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(threadsOf(live.usage({}, &kept)), before);
}

// A followed process is told ended by its pidfd once it has exited, before it is reaped; a
// pid with another start time is ended at once and never followed; a fixture tree's start
// times are read on every call.
TEST(ProcessTable, EndedProcessesAreToldByTheirPidfdOrStartTime)
{
    const ProcessTable live = ProcessTable::production();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const auto self = live.startTime(::getpid());
    const auto started = live.startTime(child);
    ASSERT_TRUE(self && started);
    // A pid can be given to a new process later, so the start time goes with it to say which
    // process is meant.
    const std::vector<std::pair<pid_t, std::uint64_t>> both {{::getpid(), *self}, {child, *started}};
    ProcessPidfds followed;
    // The first call starts following the two processes; the repeat below must give the same
    // answer from the pidfds already held.
    EXPECT_EQ(live.ended(both, followed), std::vector<pid_t> {});
    EXPECT_TRUE(followed.holds(child));
    EXPECT_EQ(live.ended(both, followed), std::vector<pid_t> {});
    // With room for one pidfd, the other process still has to be judged correctly without being
    // followed.
    ProcessPidfds one(1);
    EXPECT_EQ(live.ended(both, one), std::vector<pid_t> {});
    EXPECT_EQ(one.size(), 1u);

    ::kill(child, SIGKILL);
    siginfo_t exited {};
    // WNOWAIT waits for the exit but leaves the child unreaped. It is then still a zombie in /proc
    // with its old start time, so comparing start times could not tell that it ended; its pidfd
    // can.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(live.ended(both, followed), std::vector<pid_t> {child});
    // An ended process gives its descriptor back at once, while the one still running stays
    // followed.
    EXPECT_FALSE(followed.holds(child));
    EXPECT_TRUE(followed.holds(::getpid()));
    ::waitpid(child, nullptr, 0);
    // A start time one higher than the real one stands for a process whose pid has since been
    // reused: the pid is alive, yet the process asked about is not.
    EXPECT_EQ(live.ended({{::getpid(), *self + 1}}, followed), std::vector<pid_t> {::getpid()});
    // The list just passed no longer names this process with its true start time, so the pidfd
    // held for it is let go too.
    EXPECT_EQ(followed.size(), 0u);

    test::TemporaryFolder proc;
    test::SampledProcess fixture;
    fixture.pid = 10;
    fixture.command = "p";
    fixture.started = 5;
    test::addSampledProcess(proc, fixture);
    const ProcessTable table(proc.path());
    ProcessPidfds none;
    // 10 has the expected start time, and 11 has no folder and therefore has ended.
    EXPECT_EQ(table.ended({{10, 5}, {11, 5}}, none), std::vector<pid_t> {11});
    // A pid of the fixture may belong to an unrelated process of the machine, so a pidfd opened
    // for it would report on the wrong one.
    EXPECT_EQ(none.size(), 0u);
    // The same pid returns with start time 6 instead of 5, as if it had been reused between two
    // calls.
    std::filesystem::remove_all(proc / "10");
    fixture.started = 6;
    test::addSampledProcess(proc, fixture);
    EXPECT_EQ(table.ended({{10, 5}}, none), std::vector<pid_t> {10});
}

// A tree that is not this process's own procfs is listed afresh on every call, whatever its
// loadavg and "self" say.
TEST(ProcessTable, AKeptListingOfAFixtureTreeIsMadeAfresh)
{
    test::TemporaryFolder proc;
    // Made out of order, so that the sorted result below cannot come from the order of creation.
    for (const char *pid : {"30", "10", "20"})
        proc.makeFolder(pid);
    // Together with the self link below, this makes the folder look like this process's own
    // procfs, with 30 as the last pid given out.
    proc.writeFile("loadavg", "0.00 0.01 0.05 1/3 30\n");
    proc.makeSymlink(std::to_string(::getpid()), "self");
    const ProcessTable table(proc.path());
    // The number is how many calls may pass before a kept list is made anew; 15 is more than this
    // test makes, so reuse would show up as a stale list.
    ProcessListing kept(15);
    const auto listed = [&] { return table.processIds(kept).value_or(std::vector<pid_t> {}); };
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(listed(), (std::vector<pid_t> {10, 20, 30}));
    // loadavg still says 30, so the new folder is noticed only if the tree itself is read again.
    proc.makeFolder("15");
    EXPECT_EQ(listed(), (std::vector<pid_t> {10, 15, 20, 30}));
    std::filesystem::remove(proc / "20");
    EXPECT_EQ(listed(), (std::vector<pid_t> {10, 15, 30}));
}

// On this process's own procfs a child forked since the last call is listed on the next, a
// thread never, and a child that has been reaped is gone at the latest after relistCalls calls.
TEST(ProcessTable, AKeptListingFollowsTheProcessesOfOwnProcfs)
{
    const ProcessTable live = ProcessTable::production();
    constexpr std::uint64_t relistCalls = 4;
    ProcessListing kept(relistCalls);
    // The order is checked on each call because the lookups below use a binary search, which is
    // meaningless on an unsorted list.
    const auto listed = [&] {
        auto ids = live.processIds(kept);
        EXPECT_TRUE(ids && std::ranges::is_sorted(*ids));
        return ids.value_or(std::vector<pid_t> {});
    };
    const auto lists = [](const std::vector<pid_t> &ids, pid_t pid) { return std::ranges::binary_search(ids, pid); };
    for (int call = 0; call < 3; ++call)
        EXPECT_TRUE(lists(listed(), ::getpid()));

    const pid_t child = test::pausedChild();
    ASSERT_GT(child, 0);
    // Hands the thread's id to the test; the second promise keeps the thread alive until it has
    // been listed.
    std::promise<pid_t> started;
    std::promise<void> finish;
    std::thread beside([&started, done = finish.get_future()] {
        started.set_value(::gettid());
        done.wait();
    });
    // Waits until the thread runs. Its id can be opened under /proc although a directory listing
    // leaves it out, so finding a folder for an id does not yet make it a process.
    const pid_t thread = started.get_future().get();
    const auto ids = listed();
    finish.set_value();
    beside.join();
    EXPECT_TRUE(lists(ids, ::getpid()));
    EXPECT_TRUE(lists(ids, child));
    EXPECT_FALSE(lists(ids, thread));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // A reaped child may still be listed for a few calls, so up to relistCalls, here 4, are made
    // and it must be missing from one of them.
    bool gone = false;
    for (std::uint64_t call = 0; call < relistCalls && !gone; ++call)
        gone = !lists(listed(), child);
    EXPECT_TRUE(gone);
}

// A look through a kept cgroup file gives what a fresh look gives, also after an exec, and
// forgets a process that has gone; a fixture tree keeps nothing.
TEST(ProcessTable, KeptLooksGiveWhatAFreshLookGives)
{
    // Holds the child before its exec until the test has looked at it in its first form.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Blocks until the byte arrives; then the child turns into sleep while keeping its pid.
        char byte = 0;
        (void)::read(go[0], &byte, 1);
        ::execl("/bin/sleep", "sleep", "60", nullptr);
        ::_exit(127);
    }
    const ProcessTable live = ProcessTable::production();
    // Looks at one pid and returns what the callback was given. A null kept makes it a fresh look.
    const auto look = [&](const ProcessTable &table, pid_t pid, ProcessWalkFiles *kept) {
        // Starts as a failure, so a process for which the callback is not run also counts as not
        // seen.
        SysResult<ProcessInfo> seen = sysFailure("read", ENOENT);
        (void)table.readEachIfOwnedBy(
            {pid}, ::geteuid(),
            [&seen](pid_t, const SysResult<ProcessInfo> &process) {
                seen = process;
                return true;
            },
            kept);
        return seen;
    };
    const auto expectSame = [](const SysResult<ProcessInfo> &kept, const SysResult<ProcessInfo> &fresh) {
        ASSERT_TRUE(kept && fresh);
        EXPECT_EQ(kept->owner, fresh->owner);
        EXPECT_EQ(kept->startTime, fresh->startTime);
        EXPECT_EQ(kept->executablePath, fresh->executablePath);
        EXPECT_EQ(kept->bundleIdentifier, fresh->bundleIdentifier);
    };
    ProcessWalkFiles kept;
    // The first look fills the keeper and the second, two lines further down, uses what it holds.
    // Both are compared with a look that has no keeper.
    expectSame(look(live, child, &kept), look(live, child, nullptr));
    EXPECT_TRUE(kept.holds(child));
    expectSame(look(live, child, &kept), look(live, child, nullptr));

    ASSERT_EQ(::write(go[1], "x", 1), 1);
    // The exec happens some time after the byte is written, so the link is polled up to 500 times,
    // 10 ms apart, about five seconds.
    for (int i = 0; i < 500 && !live.executablePath(child).value_or("").ends_with("/sleep"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(live.executablePath(child).value_or("").ends_with("/sleep"));
    // An exec leaves pid and start time as they were but changes the executable, so a match on
    // those two must not bring back the old path.
    expectSame(look(live, child, &kept), look(live, child, nullptr));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The failed look itself drops the entry; no separate call is needed to clear it.
    EXPECT_FALSE(look(live, child, &kept));
    EXPECT_FALSE(kept.holds(child));
    ::close(go[0]);
    ::close(go[1]);

    test::TemporaryFolder proc;
    addProcess(proc, 100, "bash", 5000, "1000\t1000\t1000\t1000", "/usr/bin/bash");
    ProcessWalkFiles none;
    EXPECT_TRUE(look(ProcessTable(proc.path()), 100, &none));
    EXPECT_EQ(none.size(), 0u);
}

// A process in a Flatpak sandbox (here: its root changed to a folder holding .flatpak-info, in a
// user namespace of its own) is that application also when looked at through a kept file.
TEST(ProcessTable, KeptLooksTellTheSandboxAsAFreshLookDoes)
{
    test::TemporaryFolder sandbox;
    {
        // The inner block closes the stream, so the text has reached the file before the child
        // makes this folder its root.
        std::ofstream info(sandbox.path() + "/.flatpak-info");
        info << "[Application]\nname=org.example.Sandboxed\n";
    }
    // Through ready the child reports how its set-up went; done, to which nothing is written,
    // keeps it blocked until it is killed.
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An ordinary user may not call chroot, but in a user namespace of its own the process
        // holds the capability for it, hence the order of the two calls. The letter tells the test
        // whether both succeeded.
        const char entered = ::unshare(CLONE_NEWUSER) == 0 && ::chroot(sandbox.path().c_str()) == 0 ? 'y' : 'n';
        (void)::write(ready[1], &entered, 1);
        char byte = 0;
        (void)::read(done[0], &byte, 1);
        ::_exit(0);
    }
    char entered = 0;
    // Waiting for the letter makes sure that the root has been changed, or the attempt has failed,
    // before any look.
    ASSERT_EQ(::read(ready[0], &entered, 1), 1);
    // Shared by the skipped and the full run, so that neither leaves a child or open pipes behind.
    const auto finish = [&] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        for (int *ends : {ready, done}) {
            ::close(ends[0]);
            ::close(ends[1]);
        }
    };
    if (entered != 'y') {
        // Comes first because GTEST_SKIP returns from the test at once.
        finish();
        GTEST_SKIP() << "no user namespace to change a root in";
    }
    const ProcessTable live = ProcessTable::production();
    const auto look = [&](ProcessWalkFiles *kept) {
        std::optional<ProcessInfo> seen;
        (void)live.readEachIfOwnedBy(
            {child}, ::geteuid(),
            [&seen](pid_t, const SysResult<ProcessInfo> &process) {
                if (process)
                    seen = *process;
                return true;
            },
            kept);
        return seen;
    };
    // The fresh look is checked against the known id first, so the kept looks are not compared
    // with a result that is itself wrong.
    const auto fresh = look(nullptr);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->bundleIdentifier, "org.example.Sandboxed");
    ProcessWalkFiles kept;
    // The first round fills the keeper, and the next two must find the sandbox again through it.
    for (const char *moment : {"first look", "kept look", "kept look again"}) {
        const auto seen = look(&kept);
        ASSERT_TRUE(seen) << moment;
        EXPECT_EQ(seen->bundleIdentifier, fresh->bundleIdentifier) << moment;
    }
    EXPECT_TRUE(kept.holds(child));
    finish();
}

// Waits until the process has the given number of threads and each sleeps, so its figures
// hold still between two reads.
bool settlesAsleep(pid_t pid, std::size_t threads)
{
    // Gives up after 500 attempts with pauses of 10 ms, so about five seconds or somewhat more.
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::size_t asleep = 0;
        // With an error code the iterator does not throw when the process is gone; the loop is
        // then empty and the count stays 0.
        std::error_code error;
        for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The name may itself contain parentheses, so the last one counts. The state stands
            // two characters on: in "42 (x) S" the parenthesis is at index 5 and the S at 7.
            const auto close = line.rfind(')');
            if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') {
                // One thread in another state voids the count for this attempt, whatever was
                // counted before it.
                asleep = 0;
                break;
            }
            ++asleep;
        }
        // The exact count also makes the wait last until a second thread has been started.
        if (asleep == threads)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A caller gets what a fresh read gives at that moment, also where a process that has not run
// since is not read again: after it renamed itself, after its parent exited and it was given to
// another, and on a full reading, whose io is the one read with its last stat. With threads, the
// main one never runs: another renames the process.
TEST(ProcessTable, KeptProcessesGiveWhatAFreshReadGives)
{
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "a second thread renames it" : "one thread");
        test::TemporaryFolder folder;
        // Over rename the test asks for a new name and over renamed it hears that it is done;
        // leave tells the parent to exit, and grandchild brings back the pid of the process under
        // test.
        int rename[2];
        int renamed[2];
        int leave[2];
        int grandchild[2];
        for (int *ends : {rename, renamed, leave, grandchild})
            ASSERT_EQ(::pipe(ends), 0);
        // Two forks are needed: the process under test has to lose its parent, so that parent must
        // be a process the test can let exit.
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            const pid_t child = ::fork();
            if (child == 0) {
                // Some storage traffic of its own, where the file system counts it.
                if (FILE *file = std::fopen((folder.path() + "/written").c_str(), "w")) {
                    const std::string text(65536, 'w');
                    std::fwrite(text.data(), 1, text.size(), file);
                    std::fclose(file);
                }
                // Answers each byte with one renaming. /proc/self/comm names the main thread,
                // whichever thread writes to it, and that is also the name in the stat file of the
                // process.
                const auto renames = [&] {
                    char byte = 0;
                    while (::read(rename[0], &byte, 1) == 1) {
                        if (FILE *comm = std::fopen("/proc/self/comm", "w")) {
                            std::fputs("renamed", comm);
                            std::fclose(comm);
                        }
                        (void)::write(renamed[1], &byte, 1);
                    }
                    ::_exit(0);
                };
                if (threaded) {
                    // The main thread only pauses from here on, so its name changes without it
                    // having run. It also must not leave this scope, since the detached thread
                    // still uses the pipes by reference.
                    std::thread(renames).detach();
                    for (;;)
                        ::pause();
                }
                // Does not come back, as it ends in _exit; otherwise the child would go on into
                // the code meant for its parent.
                renames();
            }
            (void)::write(grandchild[1], &child, sizeof child);
            // The parent exits on this byte without waiting for its child, which the system then
            // hands to another process.
            char byte = 0;
            (void)::read(leave[0], &byte, 1);
            ::_exit(0);
        }
        pid_t child = 0;
        ASSERT_EQ(::read(grandchild[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
        const std::size_t threads = threaded ? 2 : 1;
        // A process still starting up would change its figures between the kept and the fresh
        // read.
        ASSERT_TRUE(settlesAsleep(child, threads));

        const ProcessTable live = ProcessTable::production();
        ASSERT_TRUE(raiseOpenFileLimit()); // room to keep the files of every process of the machine
        ProcessStatFiles kept;
        ProcessTable::UsageRead wanted = ProcessTable::UsageRead::all;
        // Reads wanted by reference, so each call below can ask for another kind of reading from
        // the same keeper.
        const auto choice = [&wanted](pid_t, std::uint64_t, std::uint64_t) { return wanted; };
        const auto sampled = [&] {
            const auto usage = live.usage(choice, &kept);
            const auto found = std::ranges::find(usage, child, &ProcessUsage::pid);
            return found == usage.end() ? std::optional<ProcessUsage>() : *found;
        };
        // Takes the kept reading first and a fresh one right after it. The process sleeps in
        // between, so any difference comes from the keeping.
        const auto expectFresh = [&](const char *moment, ProcessTable::UsageRead read) {
            wanted = read;
            const auto got = sampled();
            const auto fresh = live.usageOf(child);
            ASSERT_TRUE(got && fresh) << moment;
            EXPECT_TRUE(kept.holds(child)) << moment;
            EXPECT_EQ(got->parent, fresh->parent) << moment;
            EXPECT_EQ(got->name, fresh->name) << moment;
            EXPECT_EQ(got->startTime, fresh->startTime) << moment;
            EXPECT_EQ(got->cpuNanoseconds, fresh->cpuNanoseconds) << moment;
            EXPECT_EQ(got->threads, fresh->threads) << moment;
            // These fields are compared only for a full reading; one limited to stat is not
            // expected to bring them up to date.
            if (read == ProcessTable::UsageRead::all) {
                EXPECT_EQ(got->owner, fresh->owner) << moment;
                EXPECT_EQ(got->residentBytes, fresh->residentBytes) << moment;
                EXPECT_EQ(got->readBytes, fresh->readBytes) << moment;
                EXPECT_EQ(got->writtenBytes, fresh->writtenBytes) << moment;
                EXPECT_EQ(got->cgroup, fresh->cgroup) << moment;
                EXPECT_EQ(got->runNanoseconds, fresh->runNanoseconds) << moment;
            }
        };
        using enum ProcessTable::UsageRead;
        // The process does not run during these four rounds: a full reading fills the keeper, two
        // short ones may reuse it, and the last must again be complete.
        for (const auto &[moment, read] : std::initializer_list<std::pair<const char *, ProcessTable::UsageRead>> {
                 {"first", all}, {"second", statOnly}, {"unchanged", statOnly}, {"read in full", all}})
            expectFresh(moment, read);
        EXPECT_EQ(sampled()->parent, parent);

        char byte = 'n';
        ASSERT_EQ(::write(rename[1], &byte, 1), 1);
        // The answer shows that the name has been written; without it the next reading could still
        // rightly find the old one.
        ASSERT_EQ(::read(renamed[0], &byte, 1), 1);
        // Renaming made a thread run, so the figures have to come to rest again before they are
        // compared.
        ASSERT_TRUE(settlesAsleep(child, threads));
        expectFresh("renamed", statOnly);
        EXPECT_EQ(sampled()->name, "renamed");
        expectFresh("renamed, read in full", all);

        ASSERT_EQ(::write(leave[1], &byte, 1), 1);
        // Once the parent has been reaped, its child is sure to have been handed on.
        ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
        // The child has not run for this change, so an unchanged run time is no proof that its
        // stat line is still the same.
        expectFresh("given to another parent", statOnly);
        // Only a difference is checked, since the new parent need not be process 1: a subreaper
        // may take the child instead.
        EXPECT_NE(sampled()->parent, parent);

        ::kill(child, SIGKILL);
        for (int *ends : {rename, renamed, leave, grandchild}) {
            ::close(ends[0]);
            ::close(ends[1]);
        }
    }
}

} // namespace
} // namespace quarnvel
