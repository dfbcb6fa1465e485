/*
 * Checks which command lines reach a helper and which are left to the application. Helper flags go
 * to the built executable in a child process, whose exit code is compared with the expected one.
 * Ordinary lines go straight to dispatchHelperCommandLine in the test process, which gives an
 * empty optional for them.
 */
#include "app/dispatch/HelperDispatch.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {
namespace {

int runExecutable(std::vector<std::string> arguments)
{
    std::vector<char *> argv;
    std::string binary = QUARNVEL_BINARY;
    // These pointers refer to the strings' own buffers, so binary and arguments must stay alive
    // and unchanged until execv.
    argv.push_back(binary.data());
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // A helper must not need a display: take away every way of reaching one.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "none-such-platform", 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A failed execv gives 127; a child ended by a signal gives -1, which no case expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HelperDispatch, EachHelperFlagReachesItsHelperWithoutAWindowSystem)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // The desktop helper answers a malformed line only once it knows it runs as root.
    const int malformedDesktopLine = ::geteuid() == 0 ? 78 : 77;
    const Case cases[] = {
        {{"--quarnvel-clean-admin-v1"}, 64},
        {{"--quarnvel-clean-admin"}, 64},
        {{"--quarnvel-desktop"}, 64},
        {{"--quarnvel-desktop-requests", "inspect"}, 64},
        {{"--quarnvel-desktop-request"}, malformedDesktopLine},
        {{"--quarnvel-desktop-watch", "again"}, malformedDesktopLine},
    };
    for (const Case &c : cases)
        EXPECT_EQ(runExecutable(c.arguments), c.exitCode) << c.arguments.front();
}

TEST(HelperDispatch, AnythingElseStartsTheApplication)
{
    // A bare name, an unlisted flag and a known flag with one dash too few all yield no helper.
    const char *lines[][2]
        = {{"quarnvel", nullptr}, {"quarnvel", "--quarnvel-moved"}, {"quarnvel", "-quarnvel-desktop"}};
    for (auto &line : lines) {
        std::vector<char *> argv {const_cast<char *>(line[0])};
        if (line[1])
            argv.push_back(const_cast<char *>(line[1]));
        EXPECT_FALSE(dispatchHelperCommandLine(argv).has_value()) << (line[1] ? line[1] : "(none)");
    }
}

} // namespace
} // namespace quarnvel
