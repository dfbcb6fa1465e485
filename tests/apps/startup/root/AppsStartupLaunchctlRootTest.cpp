/*
 * Checks, with real root rights, which user the startup code acts as. The first test starts the
 * launchctl tool as a child process on a throwaway home and then inspects the owner, mode and
 * content of the state it leaves behind. The second calls the context check directly in a child
 * whose real and effective users differ. Each change of user happens in a child process, so the
 * test process stays root, and a missing precondition skips the test.
 */
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupLaunchctlState.h"
#include "apps/startup/AppsStartupPaths.h"
#include "support/AccountRun.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Returns the tool's own exit code, 127 when it could not be executed, or -1 when waiting failed
// or a signal ended it, so a crash never reads as 0.
int runTool(const std::vector<std::string> &arguments)
{
    const std::string tool = std::filesystem::path(QUARNVEL_BINARY).parent_path() / AppsStartupPaths::launchctlName;
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char *> argv {const_cast<char *>(tool.c_str())};
        // Taken by reference because argv only borrows the characters: a copy would die with each
        // turn of the loop and leave dangling pointers for execv.
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Root never writes into a home: the tool changes to the account before it touches its state.
TEST(AppsStartupLaunchctlRootTest, AUserDomainChangeIsWrittenAsThatAccount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const auto account = accountWithHome();
    if (!account)
        GTEST_SKIP() << "no unprivileged account with a home folder";
    if (!enterPrivateMounts())
        GTEST_SKIP() << "no private mount namespace";
    const std::string home = account->home;
    // The empty tmpfs hides the real home and belongs to the account, which can then create its
    // folders there. For uid and gid 1000 this reads "mode=0700,size=8m,uid=1000,gid=1000".
    const std::string options
        = "mode=0700,size=8m,uid=" + std::to_string(account->uid) + ",gid=" + std::to_string(account->gid);
    if (::mount("tmpfs", home.c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "no tmpfs over the home folder: " << std::strerror(errno);

    const std::string domain = "gui/" + std::to_string(account->uid);
    ASSERT_EQ(runTool({"disable", domain + "/com.example.job"}), 0);
    const std::string state = AppsStartupPaths::userStateFolder(home) + "/state.json";
    struct stat info { };
    ASSERT_EQ(::stat(state.c_str(), &info), 0) << state;
    EXPECT_EQ(info.st_uid, account->uid);
    // The mask drops the file type but keeps the set-ID and sticky bits: a regular file's 0100600
    // becomes 0600, while 0104600 would fail.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(AppsStartupPaths::userStateFolder(home).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, account->uid);
    std::stringstream bytes;
    bytes << std::ifstream(state).rdbuf();
    const auto decoded = AppsStartupLaunchctlState::decode(bytes.str());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->disabled, (std::map<std::string, bool> {{"com.example.job", true}}));

    // Reading the account's domain runs as the account too.
    EXPECT_EQ(runTool({"print-disabled", domain}), 0);
}

// A set-user-ID process acts for its real user only as far as the kernel lets it: no startup work.
TEST(AppsStartupLaunchctlRootTest, TheAccountCheckRefusesASetUserIdProcess)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    constexpr uid_t account = 65534;
    const pid_t child = ::fork();
    if (child == 0) {
        // Real user 65534 with effective and saved user 0 is the state of a set-user-ID root
        // program started by that account.
        if (::setresuid(account, 0, 0) != 0)
            ::_exit(2);
        AppsStartupConfiguration configuration = AppsStartupConfiguration::production();
        // Matches the real user, so the configured uid is not what differs from the caller.
        configuration.uid = account;
        const auto checked = AppsStartupFS::validateContext(configuration);
        ::_exit(!checked
                    && checked.error().message()
                        == "Startup management requires the invoking unprivileged user account."
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace quarnvel::test
