#include "support/ControllingTerminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace quarnvel::test {

namespace {

constexpr std::string_view childMarker = "QUARNVEL_TEST_UNDER_TERMINAL=1";

bool isChild()
{
    const char *value = ::getenv("QUARNVEL_TEST_UNDER_TERMINAL");
    return value && std::string_view(value) == "1";
}

} // namespace

bool ranUnderControllingTerminal()
{
    if (isChild()) {
        const int terminal = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        EXPECT_GE(terminal, 0) << "the test runs without its controlling terminal";
        if (terminal >= 0)
            ::close(terminal);
        return false;
    }
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0
        || ::ptsname_r(master, name, sizeof name) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return true;
    }
    // Everything the child needs is made before fork: it may only call async-signal-safe functions.
    std::vector<std::string> entries {std::string(childMarker)};
    for (char **entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    std::vector<char *> environment;
    for (std::string &entry : entries)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::vector<char *> argv {const_cast<char *>(self.c_str()), const_cast<char *>(filter.c_str()), nullptr};

    const pid_t child = ::fork();
    if (child == 0) {
        // A session leader without a terminal takes the first one it opens as its own.
        if (::setsid() < 0 || ::open(name, O_RDWR | O_CLOEXEC) < 0)
            ::_exit(126);
        ::execve(self.c_str(), argv.data(), environment.data());
        ::_exit(127);
    }
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    ::close(master); // kept open until the run ended, so the terminal never hung up under it
    EXPECT_TRUE(waited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run under a terminal failed with status " << status;
    return true;
}

} // namespace quarnvel::test
