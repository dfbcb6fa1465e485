/*
 * Spawns a server with the write end of a pipe as its descriptor 3 and reads one line from it, so
 * the constructor returns only once the server has reported, failed or stayed silent too long. The
 * destructor uses the pid kept here to stop and reap it.
 */
#include "support/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quarnvel::test {

ServerProcess::ServerProcess(std::vector<std::string> arguments)
{
    int pipeFds[2];
    if (arguments.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devNull, 1);
        posix_spawn_file_actions_adddup2(&actions, devNull, 2);
    }
    // argv points into the strings of arguments, which have to stay unchanged until the spawn
    // returns.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&m_pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (devNull >= 0)
        ::close(devNull);
    ::close(pipeFds[1]);
    // The pid is unspecified after a failed spawn, so it is reset for the destructor to skip.
    if (spawned != 0) {
        m_pid = -1;
        ::close(pipeFds[0]);
        return;
    }
    // The parent has closed its write end, so a server that dies early gives end of file here
    // instead of a full wait. The 10 seconds apply to each byte, and the newline is not kept.
    pollfd ready {pipeFds[0], POLLIN, 0};
    char c = 0;
    // A bounded wait for the server's own answer, not a timing assumption about the test.
    while (::poll(&ready, 1, 10'000) > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        m_report += c;
    ::close(pipeFds[0]);
}

ServerProcess::~ServerProcess()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

} // namespace quarnvel::test
