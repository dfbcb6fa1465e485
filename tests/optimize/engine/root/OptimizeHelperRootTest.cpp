#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "optimize/engine/OptimizeHelperPlan.h"
#include "privileged/HelperLayoutFixture.h"
#include "support/AccountRun.h"
#include "support/Polling.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::AccountRun;
using test::runAs;

// Why the helper cannot be installed here, or empty.
std::string unavailable()
{
    if (::getuid() != 0)
        return "installs a helper as root; runs only in the root suite";
    const passwd *account = ::getpwnam("nobody");
    if (!account || account->pw_uid == 0)
        return "no unprivileged account named nobody";
    for (const char *tool : {"/usr/bin/sudo", "/usr/sbin/visudo", "/usr/sbin/anacron"}) {
        if (::access(tool, X_OK) != 0)
            return std::string(tool) + " is not installed";
    }
    if (!test::enterPrivateMounts())
        return "no private mount namespace available";
    return {};
}

// The helper's installation folder, the sudoers folder, anacron, its spool and drop_caches
// stand on files in folder, inside this process's private mounts.
void mountHelperWorld(const test::TemporaryFolder &folder)
{
    ::chmod(folder.path().c_str(), 0755);
    folder.makeFolder("opt", 0755);
    folder.makeFolder("sudoers.d", 0755);
    folder.writeFile("drop_caches", "", 0644);
    folder.writeFile("anacron", "", 0755);
    folder.makeFolder("spool", 0755);
    ASSERT_TRUE(test::bindOver(folder / "opt", "/opt"));
    ASSERT_TRUE(test::bindOver(folder / "spool", std::string(OptimizeHelperPlan::periodicSpool)));
    ASSERT_TRUE(test::bindOver(folder / "sudoers.d", "/etc/sudoers.d"));
    ASSERT_TRUE(test::bindOver(folder / "drop_caches", "/proc/sys/vm/drop_caches"));
    ASSERT_TRUE(test::bindOver(folder / "anacron", "/usr/sbin/anacron"));
}

class OptimizeHelperRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = unavailable(); !why.empty())
            GTEST_SKIP() << why;
        account = ::getpwnam("nobody");
        mountHelperWorld(folder);
    }

    const passwd *account = nullptr;
    test::TemporaryFolder folder;
};

// As anacron does: each job's stamp written in the spool (-S, else the system's) before it runs.
constexpr std::string_view standInStamps
    = "spool=/var/spool/anacron; while [ \"$#\" -gt 0 ]; do [ \"$1\" != -S ] || spool=$2; shift; done\n"
      "/usr/bin/printf 20991231 > \"$spool/cron.daily\"\n: > \"$spool/cron.weekly\"\n: > \"$spool/cron.monthly\"\n";

TEST_F(OptimizeHelperRoot, InstalledHelperServesOneAccountThroughSudoUntilRevoked)
{

    const OptimizeHelperPlan plan
        = OptimizeHelperPlan::make(account->pw_name, account->pw_uid, HelperLayout::production()).value();
    const std::string rule = folder / "sudoers.d/quarnvel-optimize";
    struct stat info { };

    // A rule of another owner: refused before anything is written.
    folder.writeFile("sudoers.d/quarnvel-optimize", "foreign\n", 0440);
    ASSERT_EQ(::chown(rule.c_str(), account->pw_uid, 0), 0);
    const test::ProgramResult foreign = test::runProgram(plan.installer().arguments);
    EXPECT_EQ(foreign.exitCode, 78) << foreign.output;
    EXPECT_EQ(folder.readFile("sudoers.d/quarnvel-optimize"), "foreign\n");
    EXPECT_NE(::lstat(plan.helperPath().c_str(), &info), 0);
    ASSERT_EQ(::unlink(rule.c_str()), 0);

    const test::ProgramResult installed = test::runProgram(plan.installer().arguments);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    ASSERT_TRUE(plan.installedFilesMatch());
    ASSERT_EQ(::lstat(plan.helperPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    const auto sudo = [&](std::vector<std::string> words) {
        std::vector<std::string> argv {"/usr/bin/sudo", "-n", "--", plan.helperPath()};
        argv.insert(argv.end(), words.begin(), words.end());
        return runAs(account->pw_uid, account->pw_gid, argv);
    };
    const AccountRun version = sudo({"version"});
    ASSERT_EQ(version.exitCode, 0) << version.error;
    EXPECT_EQ(version.output, "quarnvel-v1\n");
    const AccountRun purge = sudo({"memory-purge"});
    EXPECT_EQ(purge.exitCode, 0) << purge.error;
    EXPECT_EQ(folder.readFile("drop_caches"), "1\n");
    {
        // anacron stamps its jobs before it runs them. A run that finishes keeps its stamps;
        // one ended at the limit or by Stop puts back the ones from before, and takes away
        // those that were not there, so the next run does the work again.
        const std::string stamps(standInStamps);
        const std::string background = "/bin/sleep 300 >/dev/null 2>&1 </dev/null &\necho $! > " + (folder / "child")
            + "\necho $$ > " + (folder / "job") + "\nwait\n";
        struct Run {
            const char *name;
            std::string ending;
            bool stop;
            bool restored;
        } runs[] = {
            {"finished", "exit 0\n", false, false},
            {"at the limit", "exit " + std::to_string(OptimizeHelperPlan::timedOut) + "\n", false, true},
            {"stopped", background, true, true},
        };
        const timespec before[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        for (const Run &run : runs) {
            SCOPED_TRACE(run.name);
            folder.writeFile("spool/cron.daily", "20200101\n", 0600);
            ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "spool/cron.daily").c_str(), before, 0), 0);
            ::unlink((folder / "spool/cron.weekly").c_str());
            ::unlink((folder / "spool/cron.monthly").c_str());
            ::unlink((folder / "child").c_str());
            std::ofstream(folder / "anacron", std::ios::trunc)
                << "#!/bin/sh\necho \"$@\" > " << (folder / "anacron-ran") << "\n"
                << stamps << run.ending;
            if (!run.stop) {
                const AccountRun periodic = sudo({"periodic"});
                EXPECT_EQ(periodic.exitCode, run.restored ? OptimizeHelperPlan::timedOut : 0) << periodic.error;
                EXPECT_EQ(folder.readFile("anacron-ran"), "-d -f -n\n");
            } else {
                // Stop: the account's TERM to its own sudo ends the root job with everything it
                // started (a job waiting in a child, as a cron script's random delay does).
                const std::string line = "/usr/bin/sudo -n -- " + plan.helperPath() + " periodic";
                const AccountRun stopped = runAs(account->pw_uid, account->pw_gid,
                    {"/bin/sh", "-c",
                        line + " & p=$!; while [ ! -s " + (folder / "child") + " ]; do sleep 0.1; done; "
                            + "kill -TERM $p; wait $p; echo $?"});
                EXPECT_NE(stopped.output, "0\n") << stopped.error;
                for (const char *name : {"job", "child"}) {
                    const pid_t pid = std::stoi(folder.readFile(name));
                    bool gone = false;
                    for (int i = 0; i < 100 && !gone; ++i) {
                        gone = ::kill(pid, 0) != 0 && errno == ESRCH;
                        if (!gone)
                            ::usleep(50'000);
                    }
                    EXPECT_TRUE(gone) << name;
                }
            }
            // The run's private spool is gone.
            const auto entries = std::filesystem::directory_iterator(folder / "spool");
            EXPECT_EQ(std::distance(begin(entries), end(entries)), run.restored ? 1 : 3);
            struct stat daily { };
            ASSERT_EQ(::stat((folder / "spool/cron.daily").c_str(), &daily), 0);
            EXPECT_EQ(folder.readFile("spool/cron.daily"), run.restored ? "20200101\n" : "20991231");
            EXPECT_EQ(daily.st_mtim.tv_sec == before[1].tv_sec, run.restored);
            for (const char *name : {"spool/cron.weekly", "spool/cron.monthly"})
                EXPECT_EQ(::access((folder / name).c_str(), F_OK) == 0, !run.restored) << name;
        }
    }
    EXPECT_EQ(sudo({"repair-permissions", std::to_string(account->pw_uid)}).exitCode, 78);
    EXPECT_EQ(sudo({"version", "x"}).exitCode, 64);
    EXPECT_EQ(sudo({"dump-btm"}).exitCode, 64);

    // Started as sudo would start it, but for another account, or without sudo at all.
    const std::vector<std::string> direct {plan.helperPath(), "version"};
    EXPECT_EQ(runAs(0, 0, direct, {},
                  {"SUDO_UID=" + std::to_string(account->pw_uid + 1), "SUDO_USER=" + std::string(account->pw_name)})
                  .exitCode,
        77);
    EXPECT_EQ(runAs(0, 0, direct, {}, {"SUDO_UID=" + std::to_string(account->pw_uid), "SUDO_USER=root"}).exitCode, 77);
    EXPECT_EQ(runAs(account->pw_uid, account->pw_gid, direct).exitCode, 77);

    const AccountRun revoked = sudo({"revoke"});
    EXPECT_EQ(revoked.exitCode, 0) << revoked.error;
    EXPECT_EQ(revoked.output, "revoked\n");
    EXPECT_NE(::lstat(rule.c_str(), &info), 0);
    EXPECT_NE(sudo({"version"}).exitCode, 0);
    EXPECT_FALSE(plan.installedFilesMatch());

    // A link at the rule path is refused and left as it is.
    folder.writeFile("target", "kept", 0644);
    ASSERT_EQ(::symlink((folder / "target").c_str(), rule.c_str()), 0);
    const std::vector<std::string> revoke {plan.helperPath(), "revoke"};
    EXPECT_EQ(runAs(0, 0, revoke, {},
                  {"SUDO_UID=" + std::to_string(account->pw_uid), "SUDO_USER=" + std::string(account->pw_name)})
                  .exitCode,
        78);
    EXPECT_EQ(::lstat(rule.c_str(), &info), 0);
    EXPECT_EQ(folder.readFile("target"), "kept");
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

bool gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A job that ignores TERM, as a cron script may, is ended by KILL: at the helper's limit, and
// on Stop, where the runner signals sudo's group. Either way the week's jobs did not run and
// the spool keeps the stamps it had.
TEST_F(OptimizeHelperRoot, AJobThatOutlivesTermLeavesTheStampsAsTheyWere)
{
    const OptimizeHelperPlan plan = OptimizeHelperPlan::make(
        account->pw_name, account->pw_uid, HelperLayout::production(), {.seconds = 4, .killGraceSeconds = 1})
                                        .value();
    const test::ProgramResult installed = test::runProgram(plan.installer().arguments);
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    std::ofstream(folder / "anacron", std::ios::trunc)
        << "#!/bin/sh\ntrap '' TERM\n"
        << standInStamps
        // The daily scripts begin with Debian's 0anacron, which stamps the system's spool itself.
        << "/usr/bin/printf 20991231 > /var/spool/anacron/cron.daily\n"
        // The helper's shell is the parent of timeout, anacron's parent.
        << "set -- $(cat /proc/$PPID/stat); echo \"$4\" > " << (folder / "shell.tmp") << "; mv "
        << (folder / "shell.tmp") << " " << (folder / "shell") << "\n"
        << "echo $$ > " << (folder / "job.tmp") << "; mv " << (folder / "job.tmp") << " " << (folder / "job")
        << "\nexec /bin/sleep 300 >/dev/null 2>&1 </dev/null\n";

    const timespec before[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "at the limit");
        folder.writeFile("spool/cron.daily", "20200101\n", 0600);
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "spool/cron.daily").c_str(), before, 0), 0);
        ::unlink((folder / "spool/cron.weekly").c_str());
        ::unlink((folder / "job").c_str());
        ::unlink((folder / "shell").c_str());

        // The account's own runner, as the application runs it: the account cannot signal root's
        // processes, only its sudo.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(account->pw_gid, account->pw_gid, account->pw_gid) != 0
                || ::setresuid(account->pw_uid, account->pw_uid, account->pw_uid) != 0)
                ::_exit(90);
            auto allow = std::make_shared<CommandAllowList>();
            allow->setRule(
                CommandRule::optimizeHelper, [&plan](const ChildCommand &command) { return plan.recognizes(command); });
            const ChildProcessRunner runner(allow, "/tmp");
            std::stop_source stopping;
            std::jthread stopper([&] {
                if (stop && test::pollUntil([&] { return ::access((folder / "job").c_str(), F_OK) == 0; }))
                    stopping.request_stop();
            });
            const auto ran = runner.run(plan.command(OptimizePrivilegedOperation::periodicMaintenance), stopping.get_token());
            ::_exit(ran && ran->cancelled == stop ? 0 : 91);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // What the helper does after its job ends decides the spool: wait until it is gone.
        ASSERT_TRUE(test::pollUntil([&] { return ::access((folder / "shell").c_str(), F_OK) == 0; }));
        const pid_t job = std::stoi(folder.readFile("job"));
        const pid_t shell = std::stoi(folder.readFile("shell"));
        EXPECT_TRUE(test::pollUntil([&] { return gone(job) && gone(shell); }));

        struct stat daily { };
        ASSERT_EQ(::stat((folder / "spool/cron.daily").c_str(), &daily), 0);
        EXPECT_EQ(folder.readFile("spool/cron.daily"), "20200101\n");
        EXPECT_EQ(daily.st_mtim.tv_sec, before[1].tv_sec);
        EXPECT_NE(::access((folder / "spool/cron.weekly").c_str(), F_OK), 0);
    }
}

} // namespace
} // namespace quarnvel
