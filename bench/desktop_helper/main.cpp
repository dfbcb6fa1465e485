// desktop_helper [rounds] [guardian-seconds]
//
// Root only. In a mount namespace of its own it binds a private folder over /var/lib (the
// helper's journal) and one over /etc/sudoers.d holding a rule that lets the account
// nobody run a root-owned copy of this executable with the request flag, and /bin/true.
// Then, from a process of nobody each time: `sudo -n <copy> --quarnvel-desktop-request
// inspect …` beside `sudo -n /bin/true`, on two journals: a fresh one (no lease, no
// guardian record) and a full one (eight keep-awake leases of a living client and a
// guardian record). Medians of the rounds. Last, the copy runs as the guardian for
// guardian-seconds (default 300) over an empty journal while pidstat samples its
// processor share; /proc's own tick count is shown beside it.
#include "../support/Median.h"
#include "desktoptools/helper/DesktopToolsCLI.h"
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"
#include "desktoptools/helper/DesktopToolsProcessIdentity.h"
#include "foundation/Uuid.h"
#include "platform/ProcessTable.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quarnvel;
using bench::median;
using bench::millisecondsSince;
using bench::Steady;

namespace {

// The temporary stream is destroyed at the end of its statement, so the bytes are flushed and the
// file closed before the mode changes. The chmod sets the exact mode whatever the umask is.
void writeFile(const std::string &path, const std::string &bytes, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// The target must already exist. Its former contents stay hidden behind the source for as long as
// the bind lasts.
bool bindOver(const std::string &source, const std::string &target)
{
    return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Runs argv as account from a child of its own, so the child is the client; its exit code.
int runAs(const passwd &account, std::vector<std::string> argv, bool clientArgument)
{
    // Two forks are needed: the outer child takes on the account and stays alive as the client
    // while the inner one becomes the command. The exit code is the command's own, or 126 if the
    // account could not be taken on, 127 if the exec failed, 125 if a signal ended the command,
    // and -1 if the client itself was killed.
    const pid_t client = ::fork();
    if (client == 0) {
        // The group goes first, because after setuid to an ordinary account the process may no
        // longer change its group.
        if (::setgid(account.pw_gid) != 0 || ::setuid(account.pw_uid) != 0)
            ::_exit(126);
        // The pid is known only after the fork, so it is filled in here. The request has nine
        // words, and 9 - 3 = 6 is the index of the placeholder "client". Anyone changing the
        // request must keep it third from the end.
        if (clientArgument)
            argv[argv.size() - 3] = std::to_string(::getpid());
        const pid_t child = ::fork();
        if (child == 0) {
            // Only standard output is discarded; complaints from sudo or the helper still reach
            // the terminal.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            // The pointers refer to the strings in argv, which must stay unchanged until execve.
            // The null entry ends the list.
            std::vector<char *> pointers;
            for (std::string &word : argv)
                pointers.push_back(word.data());
            pointers.push_back(nullptr);
            char *environment[] = {const_cast<char *>("PATH=/usr/bin:/bin"), nullptr};
            ::execve(pointers[0], pointers.data(), environment);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
    }
    int status = 0;
    ::waitpid(client, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Median milliseconds: helper for the inspect request through sudo, truth for /bin/true through
// sudo. Their difference is what the helper adds to sudo's own cost.
struct Figures {
    double helper = 0;
    double truth = 0;
};

// Each round times both commands one after the other, so a change in the machine's load touches
// both series alike. Any failure ends the program, which keeps failed runs out of the medians.
Figures measure(const passwd &account, const std::string &helper, int rounds)
{
    const std::vector<std::string> request {"/usr/bin/sudo", "-n", helper, "--quarnvel-desktop-request", "inspect",
        Uuid::random().toString(), "client", "86400", "0"};
    std::vector<double> helperTimes, trueTimes;
    for (int round = 0; round < rounds; ++round) {
        auto started = Steady::now();
        const int code = runAs(account, request, true);
        helperTimes.push_back(millisecondsSince(started));
        if (code != 0) {
            std::fprintf(stderr, "the helper answered %d\n", code);
            std::exit(1);
        }
        started = Steady::now();
        if (runAs(account, {"/usr/bin/sudo", "-n", "/bin/true"}, false) != 0) {
            std::fprintf(stderr, "sudo -n /bin/true failed\n");
            std::exit(1);
        }
        trueTimes.push_back(millisecondsSince(started));
    }
    return {median(helperTimes), median(trueTimes)};
}

// Eight leases of a client that lives on, and a guardian record: the journal at its bound.
pid_t fillJournal(const passwd &account, const std::string &journal)
{
    // This child only has to exist: it takes on the account and pauses until the caller kills it.
    // The caller owns the returned pid and must keep the process alive while measuring, since the
    // leases name it as their client.
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        if (::setgid(account.pw_gid) == 0 && ::setuid(account.pw_uid) == 0)
            ::pause();
        ::_exit(1);
    }
    ::usleep(200'000);
    // The 200 ms pause before this gives the child time to change its uid, because the lookup is
    // made with the account's uid.
    const auto start = DesktopToolsProcessIdentity::production().startMicroseconds(sleeper, account.pw_uid);
    auto store = DesktopToolsFileLeaseStore::open(journal, 0);
    std::vector<DesktopToolsLease> leases;
    for (int i = 0; i < 8; ++i) {
        DesktopToolsLease lease;
        lease.id = Uuid::random();
        lease.ownerUID = account.pw_uid;
        lease.clientPID = sleeper;
        // The fallback of 1 never reaches the journal, as a missing start time stops the program
        // before the save.
        lease.clientStartMicroseconds = start.value_or(1);
        lease.expiresAt = 4'000'000'000;
        lease.action = DesktopToolsAction::awakeStart;
        const DesktopToolsState off {DesktopToolsState::Kind::sleepDisabled, 0, std::nullopt};
        const DesktopToolsState on {DesktopToolsState::Kind::sleepDisabled, 1, std::nullopt};
        lease.effects = {{off, on, std::nullopt, on, std::nullopt, std::nullopt}};
        lease.writeTrackingVersion = 1;
        leases.push_back(lease);
    }
    const auto self = DesktopToolsProcessIdentity::production().startMicroseconds(::getpid(), 0);
    // The order matters: the store is tested before it is dereferenced, and so are both start
    // times. This living process stands as the guardian on record, with its own pid and start
    // time.
    if (!store || !start || !self || !store->save(leases)
        || !store->recordGuardian({::getpid(), *self, static_cast<double>(std::time(nullptr))})) {
        std::fprintf(stderr, "the full journal could not be written\n");
        std::exit(1);
    }
    return sleeper;
}

// The value is processor time in nanoseconds, or 0 when the process cannot be read. Only the
// difference between two readings is used.
std::uint64_t processorTicks(pid_t pid)
{
    const auto usage = ProcessTable::production().usageOf(pid);
    return usage ? usage->cpuNanoseconds : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The copy of this executable comes back through here, both when sudo starts it with the
    // request flag and when it is run with the watch flag. The test must stay ahead of everything
    // else, or each request would start a benchmark of its own.
    if (argc >= 2 && std::string_view(argv[1]).starts_with("--quarnvel-desktop"))
        return DesktopToolsCLI::runProcess(std::vector<std::string>(argv, argv + argc));
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const int guardianSeconds = argc > 2 ? std::atoi(argv[2]) : 300;
    const passwd *found = ::getpwnam("nobody");
    if (::geteuid() != 0 || !found) {
        std::fprintf(stderr, "desktop_helper runs as root and needs the account nobody\n");
        return 1;
    }
    const passwd account = *found;
    // Unsharing alone is not enough: mounts that are shared would still pass the binds below on to
    // the rest of the system. Making the whole tree private keeps them inside this process and its
    // children.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "no private mount namespace\n");
        return 1;
    }
    char pattern[] = "/tmp/desktop_helper.XXXXXX";
    // mkdtemp creates the folder with mode 0700. The chmod after it lets the account reach the
    // copy in bin.
    const std::string folder = ::mkdtemp(pattern);
    ::chmod(folder.c_str(), 0755);
    // Parents come before children, because create_directory makes one level only.
    for (const char *name : {"lib", "lib/quarnvel", "sudoers.d", "bin"})
        std::filesystem::create_directory(folder + "/" + name);
    const std::string journal = folder + "/lib/quarnvel/desktop-tools";
    const std::string helper = folder + "/bin/desktophelper";
    std::filesystem::copy_file("/proc/self/exe", helper);
    ::chmod(helper.c_str(), 0755);
    ::chmod((folder + "/sudoers.d").c_str(), 0755);
    // The rule names the copy by its full path, so it has to be written after the folder is known.
    // The star covers the words after the flag, which change with each client's pid.
    writeFile(folder + "/sudoers.d/bench",
        std::string(account.pw_name) + " ALL=(root) NOPASSWD: " + helper + " --quarnvel-desktop-request *, /bin/true\n",
        0440);
    // From here on, sudo and the helper see the private folders at the system paths. freshJournal
    // deletes the state folder at its production path, so it must not run before these binds
    // succeed.
    if (!bindOver(folder + "/sudoers.d", "/etc/sudoers.d") || !bindOver(folder + "/lib", "/var/lib")) {
        std::fprintf(stderr, "the folders could not be bound\n");
        return 1;
    }
    // Empties the state folder and makes it anew with mode 0700 and an owner file holding the
    // account's uid. It runs before each measurement so that nothing carries over from the one
    // before.
    const auto freshJournal = [&] {
        std::filesystem::remove_all(DesktopToolsLayout::production().stateFolder);
        ::mkdir(DesktopToolsLayout::production().stateFolder.c_str(), 0700);
        writeFile(DesktopToolsLayout::production().stateFolder + "/owner", std::to_string(account.pw_uid) + "\n", 0600);
    };

    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("desktop_helper: %d rounds, load %.1f on %ld processors (other builds share the machine)\n", rounds,
        load[0], ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "| journal | inspect through sudo -n ms | sudo -n /bin/true ms | helper's extra ms |\n|---|---|---|---|\n");
    freshJournal();
    const Figures fresh = measure(account, helper, rounds);
    std::printf(
        "| fresh, no guardian record | %.1f | %.1f | %.1f |\n", fresh.helper, fresh.truth, fresh.helper - fresh.truth);
    freshJournal();
    const pid_t sleeper = fillJournal(account, DesktopToolsLayout::production().stateFolder);
    const Figures full = measure(account, helper, rounds);
    std::printf("| eight living leases, guardian record | %.1f | %.1f | %.1f |\n", full.helper, full.truth,
        full.helper - full.truth);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);

    // Zero or a negative number of seconds leaves out the guardian measurement.
    if (guardianSeconds <= 0)
        return 0;
    // The client is gone: an empty journal, as the guardian finds it on most turns.
    freshJournal();
    const pid_t guardian = ::fork();
    if (guardian == 0) {
        ::execl(helper.c_str(), helper.c_str(), "--quarnvel-desktop-watch", nullptr);
        ::_exit(127);
    }
    // The pid stays the same across the exec, so a reading this early is still a valid starting
    // point for the guardian's processor time.
    const std::uint64_t before = processorTicks(guardian);
    // One sample as long as the whole period makes pidstat print a single average. Reading its
    // output blocks until then, so this also serves as the wait. The awk filter passes over
    // headings, keeping only lines that begin with a digit.
    const std::string pidstat = "pidstat -h -u -p " + std::to_string(guardian) + " " + std::to_string(guardianSeconds)
        + " 1 | awk '/^ *[0-9]/ {print $8}'";
    std::FILE *sample = ::popen(pidstat.c_str(), "r");
    // The question mark is printed when pidstat cannot be started or gives no line, and the /proc
    // figure still appears.
    char share[64] = "?";
    if (!sample || !std::fgets(share, sizeof share, sample))
        std::snprintf(share, sizeof share, "?");
    if (sample)
        ::pclose(sample);
    // Read before the guardian is killed, since its usage is gone from /proc once it has been
    // reaped.
    const std::uint64_t after = processorTicks(guardian);
    ::kill(guardian, SIGTERM);
    ::waitpid(guardian, nullptr, 0);
    std::string text = share;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // Nanoseconds are turned into seconds and divided by the period: 0.3 s of processor time over
    // 300 s gives 0.1 %.
    std::printf("guardian over %d s: pidstat %s %% of one core; /proc %.3f %% of one core\n", guardianSeconds,
        text.c_str(), static_cast<double>(after - before) / 1e9 / guardianSeconds * 100);
    // The binds need no undoing, as they disappear with the mount namespace when its last process
    // ends.
    std::filesystem::remove_all(folder);
    return 0;
}
