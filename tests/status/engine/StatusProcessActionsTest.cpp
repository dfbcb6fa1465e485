/*
 * Checks which process groups the user may quit, which processes are marked as keeping a session
 * running, how signals are sent, and the texts and details shown for a process. The permission and
 * marking tests work on hand-made records. The signal test uses real child processes and the real
 * /proc, because only there can a signal be seen to arrive. The details test reads a /proc built
 * in a temporary folder.
 */
#include "status/engine/StatusProcessActions.h"

#include "status/engine/StatusAppScope.h"
#include "support/ProcessFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::appScope;

// Makes a group whose only member is also its leader. The start ticks and the group's own
// executable path are left unset, so a test that needs them fills them in.
StatusProcessGroup groupOf(pid_t pid, uid_t uid, std::optional<std::string> path, std::string cgroup)
{
    StatusProcess member;
    member.pid = pid;
    member.uid = uid;
    member.name = "member";
    member.path = path;
    member.cgroup = std::move(cgroup);
    // These figures are chosen for their rounding in the summary: 3.0 MiB, 12.3% and, for the
    // power below, 346 mW.
    member.memoryBytes = 3 * 1048576;
    member.cpuPercent = 12.34;
    StatusProcessGroup group;
    group.leaderPID = pid;
    group.name = "Maps";
    group.members = {member};
    group.memoryBytes = member.memoryBytes;
    group.cpuPercent = member.cpuPercent;
    group.powerWatts = 0.3456;
    return group;
}

TEST(StatusProcessActions, CanQuitOnlyTheUsersOwnApplications)
{
    // The account running the tests counts as the user, and me + 1 stands for somebody else.
    const uid_t me = ::getuid();
    const std::string home = "/home/u/.local/bin/maps";
    struct Case {
        const char *label;
        StatusProcessGroup group;
        bool allowed;
    };
    StatusProcessGroup leaderMissing = groupOf(4000, me, home, appScope);
    // No member has this pid, so there is no leader record to judge the group by.
    leaderMissing.leaderPID = 4001;
    const std::string session = "/user.slice/user-1000.slice/session-2.scope";
    StatusProcessGroup flatpak = groupOf(4000, me, "/usr/bin/bwrap", appScope);
    flatpak.executablePath = "/usr/bin/bwrap";
    StatusProcessGroup infrastructure = groupOf(4000, me, home, session);
    // The row for an ordinary application has the same path and session scope, so this mark alone
    // turns the answer to no.
    infrastructure.members[0].sessionInfrastructure = true;
    // Within the user's manager only units under app.slice may be quit; its init.scope,
    // session.slice and dbus.service are refused. A session scope counts only inside user.slice.
    // The path must be known but may lie anywhere, /usr/bin included.
    const Case cases[] = {
        {"an application scope", groupOf(4000, me, home, appScope), true},
        {"app.slice service",
            groupOf(4000, me, home, "/user.slice/user-1000.slice/user@1000.service/app.slice/x.service"), true},
        {"process 1", groupOf(1, me, home, appScope), false},
        {"this program", groupOf(::getpid(), me, home, appScope), false},
        {"another user", groupOf(4000, me + 1, home, appScope), false},
        {"an application of a session without application scopes", groupOf(4000, me, home, session), true},
        {"what keeps the session running", infrastructure, false},
        {"a session scope of another slice", groupOf(4000, me, home, "/system.slice/session-2.scope"), false},
        {"the manager itself", groupOf(4000, me, home, "/user.slice/user-1000.slice/user@1000.service/init.scope"),
            false},
        {"the desktop shell",
            groupOf(4000, me, home,
                "/user.slice/user-1000.slice/user@1000.service/session.slice/org.gnome.Shell@wayland.service"),
            false},
        {"the audio server",
            groupOf(4000, me, home, "/user.slice/user-1000.slice/user@1000.service/session.slice/pipewire.service"),
            false},
        {"the bus", groupOf(4000, me, home, "/user.slice/user-1000.slice/user@1000.service/dbus.service"), false},
        {"a system service", groupOf(4000, me, home, "/system.slice/app-x.scope"), false},
        {"no cgroup", groupOf(4000, me, home, ""), false},
        {"no path", groupOf(4000, me, std::nullopt, appScope), false},
        {"a packaged application", groupOf(4000, me, "/usr/bin/firefox-esr", appScope), true},
        {"a packaged application in its session",
            groupOf(4000, me, "/usr/lib/libreoffice/program/soffice.bin", session), true},
        {"a Flatpak application", flatpak, true},
        {"leader not a member", leaderMissing, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatusProcessActions::canQuit(c.group), c.allowed) << c.label;

    // Performing an action checks the permission too, and a refusal has its own text, unlike that
    // of a failed signal.
    EXPECT_EQ(StatusProcessActions::perform(StatusPendingAction::Kind::quit, groupOf(1, me, home, appScope)),
        "Maps can't be quit from Quarnvel.");
}

// A session without application scopes runs everything in its own scope: what keeps it
// running is marked, the user's applications beside it are not.
TEST(StatusProcessActions, SessionInfrastructure)
{
    const std::string session = "/user.slice/user-1000.slice/session-2.scope";
    const std::string other = "/user.slice/user-1000.slice/session-7.scope";
    struct Row {
        pid_t pid;
        pid_t parent;
        std::uint64_t started;
        std::string cgroup;
        std::string path;
        bool infrastructure;
    };
    // Three things lead to a mark: being the session's leader or its child, being an ancestor of
    // this program, or being a known part of a desktop session. Process 907 shows the last one: it
    // has the same parent as xclock, which stays unmarked. In the other session bash is the
    // leader's child and is marked, while htop is one step further down and is not.
    const Row rows[] = {
        {900, 1, 50, session, "/usr/bin/login", true}, // the earliest of the session: its leader
        {901, 900, 51, session, "/usr/bin/bash", true}, // the leader's child, the login shell
        {902, 901, 52, session, "/usr/bin/startx", true},
        {903, 902, 53, session, "/usr/bin/xinit", true},
        {904, 903, 54, session, "/usr/lib/xorg/Xorg", true},
        {905, 903, 54, session, "/usr/bin/openbox", true},
        {906, 1, 55, session, "/usr/bin/dbus-daemon", true},
        {907, 905, 56, session, "/usr/lib/policykit-1-gnome/polkit-gnome-authentication-agent-1", true},
        {908, 905, 57, session, "/usr/bin/xterm", true}, // this program's ancestor
        {909, 908, 58, session, "/usr/bin/bash", true},
        {910, 909, 59, session, "/opt/quarnvel/quarnvel", true}, // this program
        {911, 905, 60, session, "/usr/bin/xclock", false},
        {912, 905, 61, session, "/usr/lib/firefox-esr/firefox-esr", false},
        {913, 912, 62, session, "/usr/lib/firefox-esr/firefox-esr", false},
        {920, 1, 70, other, "/usr/sbin/sshd", true}, // another session has its own leader
        {921, 920, 71, other, "/usr/bin/bash", true},
        {922, 921, 72, other, "/usr/bin/htop", false},
        {930, 1, 10, appScope, "/usr/bin/gnome-maps", false}, // application scopes have no leader
        {931, 930, 11, appScope, "/usr/bin/Xwayland", false},
    };
    std::vector<StatusProcess> processes;
    for (const Row &row : rows) {
        StatusProcess process;
        process.pid = row.pid;
        process.parentPID = row.parent;
        process.startTicks = row.started;
        process.cgroup = row.cgroup;
        process.path = row.path;
        // The kernel keeps only 15 bytes of a command name, so the agent of process 907 is known
        // here as polkit-gnome-au and only its path shows the rest.
        process.name = row.path.substr(row.path.rfind('/') + 1).substr(0, 15);
        processes.push_back(process);
    }
    // 910 stands for this program, which makes its ancestors 909, 908, 905, 903, 902, 901 and 900.
    // The marks are set in the list itself, whose order still matches the rows for the comparison
    // below.
    StatusProcessActions::markSessionInfrastructure(processes, 910);
    for (std::size_t i = 0; i < processes.size(); ++i)
        EXPECT_EQ(processes[i].sessionInfrastructure, rows[i].infrastructure) << rows[i].path << " " << rows[i].pid;
}

TEST(StatusProcessActions, SignalsGoOnlyToTheSampledProcess)
{
    const ProcessTable table = ProcessTable::production();
    for (const auto kind : {StatusPendingAction::Kind::quit, StatusPendingAction::Kind::forceQuit}) {
        // Each kind needs a child of its own, since the signal ends it.
        const pid_t child = test::pausedChild();
        ASSERT_GT(child, 0);
        const auto usage = table.usageOf(child);
        ASSERT_TRUE(usage);
        // The owner, path and scope all permit quitting, so the start ticks alone decide what
        // happens next.
        StatusProcessGroup group = groupOf(child, ::getuid(), "/home/u/bin/sleeper", appScope);

        // Start ticks that differ from the sample: another process now, nothing is sent.
        group.members[0].startTicks = usage->startTime + 1;
        EXPECT_EQ(StatusProcessActions::perform(kind, group, table), "Maps couldn't be stopped.");
        int status = 0;
        // With WNOHANG a result of 0 means that the child exists and has not ended.
        EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);

        group.members[0].startTicks = usage->startTime;
        EXPECT_EQ(StatusProcessActions::perform(kind, group, table), std::nullopt);
        // Waiting also reaps the child. Until then it would stay in /proc as a zombie, and the
        // last check of the loop would not be about a process that is gone.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // Quitting asks with SIGTERM, which a program can handle; forcing uses SIGKILL, which it
        // cannot.
        EXPECT_EQ(WTERMSIG(status), kind == StatusPendingAction::Kind::quit ? SIGTERM : SIGKILL);

        // Gone now.
        EXPECT_EQ(StatusProcessActions::perform(kind, group, table), "Maps couldn't be stopped.");
    }
}

TEST(StatusProcessActions, SummaryText)
{
    // With no executable path and empty details, the Path and User lines are left out altogether.
    StatusProcessGroup group = groupOf(4000, 1000, std::nullopt, appScope);
    EXPECT_EQ(StatusProcessActions::summary(group, {}),
        "Maps — 1 process\nCPU 12.3% · Memory 3.0 MiB · Power 346 mW\nProcesses:\n  member (4000) 3.0 MiB 12.3%");
    group.executablePath = "/opt/Maps.app";
    // The header keeps 12.3% and 3.0 MiB although the member is now listed twice: it shows the
    // group's own totals and does not add up the members.
    group.members.push_back(group.members[0]);
    StatusProcessDetails details;
    details.user = "ana";
    EXPECT_EQ(StatusProcessActions::summary(group, details),
        "Maps — 2 processes\nCPU 12.3% · Memory 3.0 MiB · Power 346 mW\nPath: /opt/Maps.app\nUser: ana\nProcesses:\n"
        "  member (4000) 3.0 MiB 12.3%\n  member (4000) 3.0 MiB 12.3%");
}

TEST(StatusProcessDetails, ReadsThreadsFilesFolderAndParents)
{
    test::TemporaryFolder proc;
    // Builds a single line of descent in which each process is the child of the pid before it, and
    // process 1 has parent 0.
    for (pid_t pid = 1; pid <= 10; ++pid) {
        test::SampledProcess process;
        process.pid = pid;
        process.parent = pid - 1;
        process.command = "p" + std::to_string(pid);
        process.uid = 0;
        process.threads = 3;
        test::addSampledProcess(proc, process);
    }
    // Open files are counted by the entries of the fd folder, here two.
    proc.writeFile("10/fd/0", "");
    proc.writeFile("10/fd/1", "");
    proc.makeSymlink("/home/u/work", "10/cwd");
    const ProcessTable table(proc.path());

    const auto details = StatusProcessDetails::read(10, table);
    EXPECT_EQ(details.threads, 3);
    EXPECT_EQ(details.openFiles, 2);
    EXPECT_EQ(details.workingDirectory, "/home/u/work");
    EXPECT_EQ(details.user, "root");
    // The chain is cut to 8 entries and runs from the oldest to the process itself, so for process
    // 10 it starts at 10 - 7 = 3.
    ASSERT_EQ(details.parentChain.size(), 8u); // its 7 nearest ancestors and itself
    EXPECT_EQ(details.parentChain.front().pid, 3);
    EXPECT_EQ(details.parentChain.back().name, "p10");

    // Parent 0 ends the chain, leaving the process alone in it. Its missing fd folder gives no
    // count instead of 0.
    const auto first = StatusProcessDetails::read(1, table);
    ASSERT_EQ(first.parentChain.size(), 1u);
    EXPECT_EQ(first.openFiles, std::nullopt);
    EXPECT_EQ(first.workingDirectory, std::nullopt);

    // A process that is not there gives wholly empty details, without even a chain entry for the
    // pid asked about.
    const auto gone = StatusProcessDetails::read(99, table);
    EXPECT_EQ(gone, StatusProcessDetails {});
}

} // namespace
} // namespace quarnvel
