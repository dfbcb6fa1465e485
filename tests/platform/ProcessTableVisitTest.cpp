/*
 * Checks that a ProcessTable walk hands each process of a table to its visitor, full for the asked
 * owner and cut down to the owner for anyone else. The first test builds a small fake proc folder
 * so that failures and limits can be staged, while the others fork children and walk the real
 * /proc. Most walks go through visitAll, which gathers the results in a map by pid. The
 * parameterised test walks the live table again and again through one ProcessWalkFiles and
 * compares each result with a fresh walk, so its steps depend on their order: files are first
 * kept, then reused, then outlived by their processes.
 */
#include "platform/ProcessTable.h"

#include "platform/ProcessWalk.h"
#include "support/ProcessFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

// A failed comparison names the read's call and error, or the process's identity, not bytes.
static void PrintTo(const SysResult<ProcessInfo> &result, std::ostream *out)
{
    // GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in quarnvel itself;
    // inside the unnamed namespace it would not be found. A result that holds an error has no
    // process to read, hence the early return.
    if (!result) {
        *out << result.error().message();
        return;
    }
    *out << "pid " << result->pid << " owner " << result->owner << " state '" << (result->state ? result->state : '-')
         << "' exe \"" << result->executablePath << "\" (error " << result->executableError << ") app \""
         << result->bundleIdentifier << "\" command \"" << result->commandName << '"';
}

namespace {

using test::addProcess;

std::map<pid_t, SysResult<ProcessInfo>> visitAll(const ProcessTable &table, uid_t owner, std::size_t limit = 100,
    ProcessDetail detail = ProcessDetail::withApplication)
{
    std::map<pid_t, SysResult<ProcessInfo>> seen;
    // The nullptr asks for a walk without kept files, which makes this the fresh reading that the
    // kept walk is later measured against.
    const auto walked = table.visitOwnedBy(
        owner, limit,
        [&](pid_t pid, const SysResult<ProcessInfo> &process) {
            // emplace keeps the first result for a pid, and failed readings are stored like good
            // ones so that tests can look at their errors.
            seen.emplace(pid, process);
            return true;
        },
        nullptr, detail);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed walk is recorded
    // here and the caller still gets what was seen.
    EXPECT_TRUE(walked);
    return seen;
}

TEST(ProcessTableVisit, ReadsTheOwnersProcessesAndNoMoreThanTheOwnerOfOthers)
{
    test::TemporaryFolder proc;
    // The application's identifier is the part of the last path element between the launcher name
    // and the trailing number: app-gnome-org.example.Editor-7.scope gives org.example.Editor.
    const std::string app
        = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.example.Editor-7.scope\n";
    addProcess(proc, 100, "codex", 5000, "1000\t1000\t1000\t1000", "/usr/bin/codex");
    proc.writeFile("100/cgroup", app);
    addProcess(proc, 200, "codex", 5001, "1001\t1001\t1001\t1001", "/usr/bin/codex"); // another account
    proc.writeFile("200/cgroup", app);
    // The stat file is then written over with state Z, which is what the zombie check further down
    // reads.
    addProcess(proc, 300, "ended", 5002, "1000\t1000\t1000\t1000", "");
    proc.writeFile("300/stat", "300 (ended) Z 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 5002 0\n");
    addProcess(proc, 400, "agent", 5003, "1000\t1000\t1000\t1000", ""); // its link closed to us
    // The explicit length of 20 carries both NUL bytes, 12 + 1 + 6 + 1. Built from the bare
    // literal, the string would end after /opt/x/agent.
    proc.writeFile("400/cmdline", std::string("/opt/x/agent\0--flag\0", 20));
    proc.writeFile("500/status", "Name:\tx\n"); // no owner
    proc.makeFolder("600"); // gone: its files went first
    const ProcessTable table(proc.path());

    const auto seen = visitAll(table, 1000);
    // All six folders reach the visitor, among them 500 and 600, which cannot be read: one bad
    // process is reported in its place and does not end the walk.
    ASSERT_EQ(seen.size(), 6u);
    const ProcessInfo &codex = seen.at(100).value();
    EXPECT_EQ(codex.owner, 1000u);
    EXPECT_EQ(codex.executablePath, "/usr/bin/codex");
    EXPECT_EQ(codex.bundleIdentifier, "org.example.Editor");
    // Process 200 has an executable and a cgroup file just like process 100, so the empty fields
    // come from the owner not matching and not from missing data.
    const ProcessInfo &other = seen.at(200).value();
    EXPECT_EQ(other.owner, 1001u);
    EXPECT_EQ(other.executablePath, "");
    EXPECT_EQ(other.bundleIdentifier, "");
    EXPECT_TRUE(seen.at(300).value().zombie);
    EXPECT_EQ(seen.at(400).value().commandName, "/opt/x/agent");
    EXPECT_EQ(seen.at(500).error().code, EINVAL);
    EXPECT_EQ(seen.at(600).error().code, ESRCH);

    // Six processes against a limit of 5 is an error, while a limit of exactly 6 passes.
    EXPECT_EQ(table.visitOwnedBy(1000, 5, [](pid_t, const auto &) { return true; }).error().code, EOVERFLOW);
    int visited = 0;
    // The visitor returns true at 1 and false at 2, so the walk stops after the second of six
    // processes. Stopping early still counts as success.
    EXPECT_TRUE(table.visitOwnedBy(1000, 6, [&](pid_t, const auto &) { return ++visited < 2; }));
    EXPECT_EQ(visited, 2);
}

// On procfs a process is this account's by its folder; the walk reads it as the table does.
TEST(ProcessTableVisit, FindsAChildOfThisAccountInTheLiveTable)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only waits to be killed. It leaves through _exit, so it never runs the test
    // program's exit handlers or flushes its copied output buffers.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    std::optional<ProcessInfo> found;
    const ProcessTable table = ProcessTable::production();
    const auto walked = table.visitOwnedBy(::getuid(), 65'535, [&](pid_t pid, const SysResult<ProcessInfo> &process) {
        if (pid == child && process)
            found = *process;
        return true;
    });
    // The direct reading has to come before the kill, since a reaped pid has nothing left to read.
    // The assertions wait until after it, because a failing ASSERT returns at once and would leave
    // the child running.
    const auto expected = table.read(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(walked);
    ASSERT_TRUE(found);
    ASSERT_TRUE(expected);
    EXPECT_EQ(found->owner, ::getuid());
    // A forked child that has not called exec runs the same executable as the test, so the test's
    // own link gives the expected path.
    EXPECT_EQ(found->executablePath, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(found->bundleIdentifier, expected->bundleIdentifier);
}

// A child that waits for a byte on a pipe and then becomes sleep.
struct Child {
    pid_t pid = -1;
    int release = -1;

    Child()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            char byte;
            ::close(ends[1]);
            // The child has closed its copy of the write end, as holding it open would keep its
            // own read from ever seeing the end of the pipe. One byte leads to exec, anything else
            // to exit.
            if (::read(ends[0], &byte, 1) == 1)
                ::execl("/bin/sleep", "sleep", "60", nullptr);
            ::_exit(0);
        }
        ::close(ends[0]);
        release = ends[1];
    }
    ~Child()
    {
        // Waiting after the kill matters as much as the kill: until it is reaped the process stays
        // in the table as a zombie, and a test that expects it gone would fail.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(release);
    }
    bool becomeSleep()
    {
        if (::write(release, "x", 1) != 1)
            return false;
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        // exec happens some time after the write, so the link is polled up to 500 times at 10 ms,
        // about five seconds. A failed read gives an empty path, which simply counts as not yet.
        for (int i = 0; i < 500; ++i) {
            std::error_code error;
            if (std::filesystem::read_symlink(link, error).filename() == "sleep")
                return true;
            ::usleep(10'000);
        }
        return false;
    }
};

// Kept files give what a fresh walk gives, with or without the application lookups, also once
// a process has become another program and once one has gone; the files of gone processes are
// closed, and no more are kept than allowed.
class ProcessTableKeptWalk : public ::testing::TestWithParam<ProcessDetail> { };

INSTANTIATE_TEST_SUITE_P(
    Details, ProcessTableKeptWalk, ::testing::Values(ProcessDetail::withApplication, ProcessDetail::identityOnly));

TEST_P(ProcessTableKeptWalk, KeptFilesReadTheLiveTableAsAFreshWalkDoes)
{
    const ProcessDetail detail = GetParam();
    const ProcessTable table = ProcessTable::production();
    const uid_t owner = ::getuid();
    Child changing;
    auto going = std::make_unique<Child>();
    ASSERT_GT(changing.pid, 0);
    ASSERT_GT(going->pid, 0);
    // Only these four are compared, since other processes of a live machine may start or end
    // between one walk and the next.
    const std::vector<pid_t> watched {1, ::getpid(), changing.pid, going->pid};
    const auto compare = [&](ProcessWalkFiles &kept) {
        const auto fresh = visitAll(table, owner, 65'535, detail);
        // This walk uses the default detail, so under identityOnly it is the fuller reading from
        // which the expected value is derived by emptying the application fields.
        const auto whole = visitAll(table, owner, 65'535);
        std::map<pid_t, SysResult<ProcessInfo>> seen;
        EXPECT_TRUE(table.visitOwnedBy(
            owner, 65'535,
            [&](pid_t pid, const SysResult<ProcessInfo> &process) {
                seen.emplace(pid, process);
                return true;
            },
            &kept, detail));
        for (const pid_t pid : watched) {
            SCOPED_TRACE(pid);
            EXPECT_EQ(seen.contains(pid), fresh.contains(pid));
            if (fresh.contains(pid) && seen.contains(pid)) {
                EXPECT_EQ(seen.at(pid), fresh.at(pid));
            }
            // Without the lookups a process is what a whole reading makes of it, its application aside.
            if (whole.contains(pid) && seen.contains(pid) && whole.at(pid) && seen.at(pid)) {
                ProcessInfo expected = *whole.at(pid);
                if (detail == ProcessDetail::identityOnly)
                    expected.bundlePath = expected.bundleIdentifier = {};
                EXPECT_EQ(*seen.at(pid), expected);
            }
        }
        return seen;
    };

    ProcessWalkFiles kept(65'535); // room for every process of a busy machine
    compare(kept);
    EXPECT_TRUE(kept.holds(changing.pid));
    EXPECT_TRUE(kept.holds(going->pid));
    if (owner != 0) {
        EXPECT_TRUE(kept.holds(1)); // another account's status
    }
    auto seen = compare(kept); // read through the kept files
    EXPECT_EQ(seen.at(changing.pid).value().executablePath, seen.at(going->pid).value().executablePath);

    ASSERT_TRUE(changing.becomeSleep());
    // The pid is copied first because reset destroys the Child, which kills and reaps the process.
    const pid_t gone = going->pid;
    going.reset();
    seen = compare(kept);
    // exec keeps the pid, so files kept from before it must now show the new program.
    EXPECT_EQ(std::filesystem::path(seen.at(changing.pid).value().executablePath).filename(), "sleep");
    EXPECT_FALSE(seen.contains(gone));
    EXPECT_FALSE(kept.holds(gone));

    ProcessWalkFiles few(2);
    // With room for two, the walks must still match fresh ones for all watched processes, and the
    // second walk must not push the count past 2.
    compare(few);
    compare(few);
    EXPECT_EQ(few.size(), 2u);
}

} // namespace
} // namespace quarnvel
