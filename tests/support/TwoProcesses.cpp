/*
 * Forks to run work in a child process and turns the child's exit status or death by signal into a
 * bool.
 */
#include "support/TwoProcesses.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {

bool inTwoProcesses(const std::function<bool(int process)> &work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    // _exit leaves without running exit handlers or flushing the stdio buffers copied from the
    // test process.
    if (child == 0)
        ::_exit(work(0) ? 0 : 1);
    const bool parent = work(1);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    return parent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool killedIn(const std::function<void()> &work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        work();
        ::_exit(1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

} // namespace quarnvel::test
