/*
 * Runs a separate probe program through the shell and checks its exit code, so a skipped test
 * can't pass for a successful one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace quarnvel {
namespace {

int probeExit(const std::string &environment, const std::string &filter)
{
    // Dropping the inherited variable first leaves the case's own setting as the only one the
    // probe sees.
    const std::string command = "env -u QUARNVEL_ROOT_TESTS_REQUIRED " + environment + " '" QUARNVEL_ROOT_SKIP_PROBE
                                "' --gtest_filter=" + filter + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A shell that did not exit normally gives -1, which matches none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RootTestSkips, ASkippedPrivilegedTestIsNeverCountedAsPassed)
{
    struct Case {
        const char *environment;
        const char *filter;
        int exitCode;
    };
    const Case cases[] = {
        {"", "Probe.Passes", 0},
        {"", "Probe.*", 77}, // CTest shows it as skipped
        {"", "Probe.Skips", 77},
        {"QUARNVEL_ROOT_TESTS_REQUIRED=1", "Probe.Skips", 1}, // a machine that has root: a failure
        {"QUARNVEL_ROOT_TESTS_REQUIRED=1", "Probe.Passes", 0},
        {"QUARNVEL_ROOT_TESTS_REQUIRED=0", "Probe.Skips", 77},
    };
    for (const Case &c : cases)
        EXPECT_EQ(probeExit(c.environment, c.filter), c.exitCode) << c.environment << " " << c.filter;
}

} // namespace
} // namespace quarnvel
