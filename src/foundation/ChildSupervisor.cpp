#include "foundation/ChildSupervisor.h"

#include "foundation/Utf8.h"
#include "platform/Sys.h"
#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

constexpr std::int64_t drainAfterExit = 100'000'000; // ns the pipes get after the child exits
constexpr std::int64_t drainAfterExitMax = 300'000'000; // ns after which the run ends regardless
constexpr int passWaitMilliseconds = 10; // while stopping, and where no pidfd can watch the child
constexpr int readsPerPass = 32;
constexpr std::size_t readSize = 8192;

using Failure = std::unexpected<ChildCommandError>;

Failure launchFailure(std::string message)
{
    return Failure(ChildCommandError::launch(std::move(message)));
}

Failure stepFailure(ChildCommandError::Kind kind, std::string message, int code)
{
    return Failure(ChildCommandError::failed(kind, std::move(message), code));
}

std::int64_t monotonicNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A descriptor at 3 or above, so that placing the child's 0, 1 and 2 never clobbers it.
UniqueFd aboveStandardStreams(UniqueFd fd)
{
    if (fd.get() > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    return moved < 0 ? UniqueFd() : UniqueFd(moved);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, ChildCommandError> makePipe(ChildCommandError::Kind kind, const char *name)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return stepFailure(kind, std::string(name) + ": " + errnoText(errno), errno);
    Pipe pipe {aboveStandardStreams(UniqueFd(ends[0])), aboveStandardStreams(UniqueFd(ends[1]))};
    if (!pipe.read || !pipe.write)
        return stepFailure(kind, std::string(name) + ": " + errnoText(EMFILE), EMFILE);
    return pipe;
}

// The unlinked temporary file that carries standard input: it never travels through a pipe.
std::expected<UniqueFd, ChildCommandError> inputDescriptor(const std::string &bytes, const std::string &folder)
{
    std::string name = folder + "/QuarnvelCleanInput-XXXXXX";
    UniqueFd file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file)
        return launchFailure("Could not create helper input.");
    if (::unlink(name.c_str()) != 0)
        return launchFailure("Could not unlink helper input.");
    if (::fchmod(file.get(), 0600) != 0)
        return launchFailure("Could not protect helper input.");
    file = aboveStandardStreams(std::move(file));
    if (!file)
        return launchFailure("Could not protect helper input.");
    if (!sys::writeAll(file.get(), bytes))
        return launchFailure("Could not write helper input.");
    if (::lseek(file.get(), 0, SEEK_SET) != 0)
        return launchFailure("Could not rewind helper input.");
    return file;
}

// Owns what posix_spawn needs and releases it on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions {};
    posix_spawnattr_t attributes {};
    bool hasActions = false;
    bool hasAttributes = false;

    ~SpawnSetup()
    {
        if (hasActions)
            ::posix_spawn_file_actions_destroy(&actions);
        if (hasAttributes)
            ::posix_spawnattr_destroy(&attributes);
    }
};

std::expected<void, ChildCommandError> prepare(
    SpawnSetup &setup, const Pipe &out, const Pipe &err, const UniqueFd &input)
{
    if (::posix_spawn_file_actions_init(&setup.actions) != 0)
        return launchFailure("Could not initialize child file actions.");
    setup.hasActions = true;
    posix_spawn_file_actions_t *actions = &setup.actions;
    const bool placed = ::posix_spawn_file_actions_adddup2(actions, out.write.get(), STDOUT_FILENO) == 0
        && ::posix_spawn_file_actions_adddup2(actions, err.write.get(), STDERR_FILENO) == 0
        && (input ? ::posix_spawn_file_actions_adddup2(actions, input.get(), STDIN_FILENO) == 0
                  : ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0)
        // Nothing else is inherited: every descriptor above the three streams is closed.
        && ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) == 0;
    if (!placed)
        return launchFailure("Could not initialize child file actions.");

    if (::posix_spawnattr_init(&setup.attributes) != 0)
        return launchFailure("Could not initialize child attributes.");
    setup.hasAttributes = true;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // The child leads a new session, so every signal below reaches its descendants, and it
    // has no controlling terminal: a program that would ask for a password there (pkexec
    // without an agent) fails at once instead of stopping in the background of the shell
    // this process was started from. It starts with default signal handling whatever this
    // process ignores or blocks.
    const bool configured = ::posix_spawnattr_setflags(
                                &setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)
            == 0
        && ::posix_spawnattr_setsigmask(&setup.attributes, &none) == 0
        && ::posix_spawnattr_setsigdefault(&setup.attributes, &all) == 0;
    if (!configured)
        return launchFailure("Could not initialize child attributes.");
    return {};
}

// The child side of forkDyingWithParent: async-signal-safe calls only. Whatever fails is
// reported through the status pipe as an errno before the child exits.
[[noreturn]] void becomeDyingChild(pid_t parent, const char *path, char *const argv[], char *const environment[],
    int out, int err, int input, int status)
{
    const auto fail = [status] {
        const int code = errno;
        (void)::write(status, &code, sizeof code);
        ::_exit(127);
    };
    struct sigaction standard { };
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            (void)::sigaction(signal, &standard, nullptr); // the C library's own signals answer EINVAL
    }
    if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail();
    // The parent may have died before the death signal was armed.
    if (::getppid() != parent) {
        errno = ESRCH;
        fail();
    }
    if (input < 0)
        input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0
        || ::dup2(input, STDIN_FILENO) < 0)
        fail();
    // The status pipe is close-on-exec and above the streams; closing from its number up
    // would drop it, so every other descriptor goes, one range on each side of it.
    if (status > STDERR_FILENO + 1)
        (void)::close_range(STDERR_FILENO + 1, static_cast<unsigned>(status - 1), 0);
    (void)::close_range(static_cast<unsigned>(status + 1), ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, environment);
    fail();
    ::_exit(127);
}

// posix_spawn's contract (an errno result, the child in its own session, default signals,
// only the three streams inherited) for a child that gets PR_SET_PDEATHSIG.
int forkDyingWithParent(pid_t &pid, const char *path, char *const argv[], char *const environment[], const Pipe &out,
    const Pipe &err, const UniqueFd &input)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    UniqueFd statusRead = aboveStandardStreams(UniqueFd(ends[0]));
    UniqueFd statusWrite = aboveStandardStreams(UniqueFd(ends[1]));
    if (!statusRead || !statusWrite)
        return EMFILE;
    const pid_t parent = ::getpid();
    // No handler of this process may run in the child before its signals are reset.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid = ::fork();
    if (pid == 0)
        becomeDyingChild(parent, path, argv, environment, out.write.get(), err.write.get(), input ? input.get() : -1,
            statusWrite.get());
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        return forkError;
    statusWrite.reset();
    int childError = 0;
    const ssize_t got = retryOnInterrupt([&] { return ::read(statusRead.get(), &childError, sizeof childError); });
    if (got <= 0)
        return 0; // closed by a successful exec
    siginfo_t info {};
    (void)retryOnInterrupt([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED); });
    return childError != 0 ? childError : ECHILD;
}

// Reads what one pipe holds now, keeping at most limit bytes in all; the rest is read
// and dropped so that a talkative child never blocks on a full pipe.
void drain(UniqueFd &pipe, std::string &kept, std::int64_t limit, bool &truncated)
{
    if (!pipe)
        return;
    char buffer[readSize];
    for (int attempt = 0; attempt < readsPerPass; ++attempt) {
        const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n > 0) {
            const std::int64_t room = limit - static_cast<std::int64_t>(kept.size());
            const std::int64_t keep = std::clamp<std::int64_t>(room, 0, n);
            kept.append(buffer, static_cast<std::size_t>(keep));
            if (n > room)
                truncated = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        pipe.reset(); // end of data, or a read error
        return;
    }
}

std::int32_t exitCode(const siginfo_t &info)
{
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;
}

// Milliseconds for poll until the moment at nanoseconds, rounded up so the wake-up is never early.
int millisecondsUntil(std::int64_t now, double at)
{
    const double left = std::ceil((at - static_cast<double>(now)) / 1e6);
    constexpr int longest = std::numeric_limits<int>::max();
    if (!(left < longest)) // also a deadline that is not a number: it never comes
        return longest;
    return left > 0 ? static_cast<int>(left) : 0;
}

class Child {
public:
    Child(pid_t pid, ChildStopping stopping)
        : m_pid(pid)
        , m_stopping(stopping)
    {
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // The child stays a zombie until the run ends (waitid with WNOWAIT), so its process
    // group id cannot be reused by an unrelated group that a late signal would reach.
    ~Child() { reap(); }

    void signalGroup(int signal) const
    {
        if (m_stopping == ChildStopping::signal)
            (void)::kill(-m_pid, signal); // ESRCH: the whole group is gone already
    }

    // True once exited; the status is kept, the zombie left in place.
    std::expected<bool, int> exited()
    {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return std::unexpected(errno);
        if (info.si_pid == 0)
            return false;
        m_status = info;
        return true;
    }

    [[nodiscard]] const siginfo_t &status() const { return m_status; }

private:
    void reap()
    {
        siginfo_t info {};
        (void)retryOnInterrupt([&] { return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED); });
    }

    pid_t m_pid;
    ChildStopping m_stopping;
    siginfo_t m_status {};
};

// Wakes the supervision's poll when a stop is requested, so an idle child costs no passes.
// A child that stops on request gets its first signal here, on the requesting thread: a
// caller that stops and then exits leaves no prompt behind.
struct WakeOnStop {
    int fd;
    const Child &child; // outlives the callback, and is reaped only once the run ends
    void operator()() const
    {
        child.signalGroup(SIGTERM);
        const std::uint64_t one = 1;
        (void)::write(fd, &one, sizeof one);
    }
};

} // namespace

std::expected<ChildCommandResult, ChildCommandError> superviseChild(const ChildCommand &command,
    const ChildSettings &settings, const std::string &temporaryFolder, std::stop_token stop)
{
    UniqueFd input;
    if (command.standardInput) {
        auto made = inputDescriptor(*command.standardInput, temporaryFolder);
        if (!made)
            return Failure(made.error());
        input = std::move(*made);
    }
    auto out = makePipe(ChildCommandError::Kind::outputPipe, "stdout pipe");
    if (!out)
        return Failure(out.error());
    auto err = makePipe(ChildCommandError::Kind::errorPipe, "stderr pipe");
    if (!err)
        return Failure(err.error());

    SpawnSetup setup;
    if (auto prepared = prepare(setup, *out, *err, input); !prepared)
        return Failure(prepared.error());

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(command.executable.c_str()));
    for (const std::string &argument : command.arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> environment;
    for (const std::string &entry : settings.environment)
        environment.push_back(const_cast<char *>(entry.c_str()));
    environment.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = command.diesWithParent
        ? forkDyingWithParent(pid, command.executable.c_str(), argv.data(), environment.data(), *out, *err, input)
        : ::posix_spawn(
            &pid, command.executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environment.data());
    out->write.reset();
    err->write.reset();
    input.reset();
    if (spawned != 0)
        return stepFailure(
            ChildCommandError::Kind::spawn, "Could not launch command: " + errnoText(spawned), spawned);

    const ChildStopping stopping = settings.stopping;
    Child child(pid, stopping);
    ::fcntl(out->read.get(), F_SETFL, ::fcntl(out->read.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(err->read.get(), F_SETFL, ::fcntl(err->read.get(), F_GETFL) | O_NONBLOCK);

    // Between events the loop sleeps in poll on the pipes, the child's exit (a pidfd) and the
    // stop request; only while stopping does it pass every few milliseconds.
    auto opened = sys::pidfdOpen(pid);
    const UniqueFd exitWatch = opened ? std::move(*opened) : UniqueFd();
    const UniqueFd stopWatch(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::optional<std::stop_callback<WakeOnStop>> wake;
    if (stopWatch && stop.stop_possible())
        wake.emplace(stop, WakeOnStop {stopWatch.get(), child});

    ChildCommandResult result;
    std::string standardOutput, standardError;
    const bool finishCurrent = stopping == ChildStopping::finishCurrent;
    const auto clock = [&settings] { return settings.clock ? settings.clock() : monotonicNanoseconds(); };
    const std::int64_t start = clock();
    bool terminating = false;
    bool reaped = false;
    std::int64_t terminationTime = 0;
    std::int64_t reapTime = 0;
    for (;;) {
        const std::int64_t now = clock();
        const bool cancelled = stop.stop_requested();
        const bool pastDeadline = static_cast<double>(now - start) / 1e9 >= command.timeout;
        const bool onRequest = stopping != ChildStopping::deadlineOnly
            && (cancelled || (settings.stopWhenTruncated && result.truncated));
        if (!reaped && !terminating && (pastDeadline || onRequest)) {
            terminating = true;
            result.cancelled = cancelled;
            result.timedOut = pastDeadline;
            terminationTime = now;
            child.signalGroup(SIGTERM);
        }
        if (terminating && now - terminationTime >= settings.killGraceNanoseconds)
            child.signalGroup(SIGKILL);
        if (finishCurrent && (terminating || reaped) && stop.stop_requested())
            result.cancelled = true;

        drain(out->read, standardOutput, command.outputLimit, result.truncated);
        drain(err->read, standardError, command.outputLimit, result.truncated);

        if (!reaped) {
            const auto exited = child.exited();
            if (!exited && exited.error() != EINTR) {
                // Whatever the stopping rule, nothing of the group may outlive a lost child.
                (void)::kill(-pid, SIGKILL);
                return stepFailure(
                    ChildCommandError::Kind::lostChild, "waitpid: " + errnoText(exited.error()), exited.error());
            }
            if (exited && *exited) {
                reaped = true;
                reapTime = clock();
                // The stop's own signal may have ended the child after this pass read the stop
                // request: it still ended by the stop.
                if (stopping == ChildStopping::signal && stop.stop_requested())
                    result.cancelled = true;
                // Leftover descendants may still hold the pipes.
                child.signalGroup(SIGTERM);
            }
        }
        if (reaped) {
            const std::int64_t sinceExit = clock() - reapTime;
            if (sinceExit >= drainAfterExit)
                child.signalGroup(SIGKILL);
            const bool pipesClosed = !out->read && !err->read;
            if ((sinceExit >= drainAfterExit && pipesClosed) || sinceExit >= drainAfterExitMax)
                break;
        }

        const bool ending = reaped || (terminating && !finishCurrent);
        const bool truncationStop
            = !terminating && stopping != ChildStopping::deadlineOnly && settings.stopWhenTruncated && result.truncated;
        int wait = -1;
        if (ending || !exitWatch)
            wait = passWaitMilliseconds;
        else if (truncationStop)
            wait = 0;
        else if (!terminating)
            wait = millisecondsUntil(clock(), static_cast<double>(start) + command.timeout * 1e9);
        // A stop seen by this pass is not watched again: its event stays readable.
        const int stopFd = cancelled ? -1 : stopWatch.get();
        pollfd events[4] = {{out->read.get(), POLLIN, 0}, {err->read.get(), POLLIN, 0},
            {reaped ? -1 : exitWatch.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        (void)::poll(events, 4, wait); // a wake-up for any reason just starts the next pass
    }

    result.exitCode = exitCode(child.status());
    result.standardOutput = withValidUtf8(standardOutput);
    result.standardError = withValidUtf8(standardError);
    return result;
}

} // namespace quarnvel
