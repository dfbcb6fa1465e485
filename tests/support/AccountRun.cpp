/*
 * Runs work under another user's identity in a forked child and brings the result back through
 * pipes. One function executes a program and collects its output, error text and exit code;
 * another runs a C++ callable and returns its string; a third finds an account to use for this. In
 * both children the groups are dropped first, then the group id, then the user id, because a
 * process that has given up root may no longer change its groups.
 */
#include "support/AccountRun.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {

AccountRun runAs(uid_t uid, gid_t gid, const std::vector<std::string> &argv, const std::string &input,
    std::vector<std::string> environmentEntries)
{
    int in[2], out[2], err[2];
    // Close-on-exec keeps the spare pipe ends out of the program. dup2 clears the flag on
    // descriptors 0 to 2, so just those stay open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    std::vector<char *> arguments;
    for (const std::string &argument : argv)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    // execve needs both arrays to end with a null pointer.
    arguments.push_back(nullptr);
    environmentEntries.push_back("PATH=/usr/bin:/bin");
    std::vector<char *> environment;
    for (std::string &entry : environmentEntries)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Changing groups needs privileges, so a run as the current user skips it and works
        // without root.
        const bool same = uid == ::getuid() && gid == ::getgid();
        if (!same && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::execve(arguments[0], arguments.data(), environment.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!input.empty())
        (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    AccountRun run;
    char buffer[65536];
    // Reading ends when the last write end is closed, which is why the parent closed its own
    // copies above.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(n));
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        run.error.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal is reported the way a shell does it: SIGKILL (9) gives 137. A child that
    // could not switch user gives 126, a failed execve 127.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::optional<TestAccount> accountWithHome()
{
    ::setpwent();
    std::optional<TestAccount> found;
    while (const passwd *entry = ::getpwent()) {
        struct stat info { };
        // Takes the first account with a user id from 1000 to 59999 whose home is an existing
        // directory other than the root; without one the result is empty.
        if (entry->pw_uid >= 1000 && entry->pw_uid < 60000 && std::string_view(entry->pw_dir) != "/"
            && ::stat(entry->pw_dir, &info) == 0 && S_ISDIR(info.st_mode)) {
            found = TestAccount {entry->pw_uid, entry->pw_gid, entry->pw_dir};
            break;
        }
    }
    ::endpwent();
    return found;
}

std::string textAs(const TestAccount &account, const std::function<std::string()> &work)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return "child failed: no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0
            || ::setresuid(account.uid, account.uid, account.uid) != 0)
            ::_exit(2);
        // Runs in the child, so changes it makes to variables are lost to the caller; only the
        // returned text crosses the pipe.
        const std::string text = work();
        (void)!::write(pipe[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed: " + text;
}

} // namespace quarnvel::test
