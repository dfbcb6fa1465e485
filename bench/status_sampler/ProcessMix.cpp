/*
 * Fills the machine with child processes for a benchmark to sample, and ends them when the object
 * goes away. Running children come from spawn, which executes sleep or a copy of it, and from
 * holdThreads, which keeps a fork of this process paused with a chosen number of threads. Both
 * record the pid in m_children, which gives the mix its size and tells the destructor what to end,
 * and both pass it to enter for the move into a cgroup.
 */
#include "ProcessMix.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::bench {

namespace {

constexpr const char *sleepPath = "/usr/bin/sleep";

void *blockForever(void *)
{
    for (;;)
        ::pause();
}

// The names a desktop's processes show: spaces, brackets that look like the end of the
// name in stat, UTF-8, and one longer than any name field.
const std::vector<std::string> &oddNames()
{
    // The UTF-8 name is split because a hex escape swallows the hex digits after it: the b and e
    // of "ber" would join \xbc.
    static const std::vector<std::string> names {"with spaces in it", "x) (y) z",
        "\xc3\xbc"
        "ber-\xe5\x90\x8d\xe5\x89\x8d",
        "tab\tand.dots...", std::string(200, 'n'), ") ("};
    return names;
}

} // namespace

ProcessMix::ProcessMix(std::string scopes)
    : m_scopes(std::move(scopes))
{
    m_folder = (std::filesystem::temp_directory_path() / "quarnvel-mix.XXXXXX").string();
    if (!::mkdtemp(m_folder.data()))
        m_folder.clear();
}

// Signals every child before the first wait, so they end side by side. The scopes go last, as a
// cgroup can be removed only once its processes are gone.
ProcessMix::~ProcessMix()
{
    for (const pid_t child : m_children)
        ::kill(child, SIGKILL);
    for (const pid_t child : m_children)
        ::waitpid(child, nullptr, 0);
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder);
    if (m_scopesUsed) {
        for (int scope = 0; scope < m_nextScope; ++scope)
            ::rmdir((m_scopes + "/app-org.bench.App" + std::to_string(scope) + "-1.scope").c_str());
    }
}

// Called in the parent after the fork. Writing the pid moves the whole process, and threads it
// starts later inherit the cgroup; on failure it stays where it was.
void ProcessMix::enter(pid_t pid, const std::string &scope)
{
    if (scope.empty())
        return;
    const int procs = ::open((scope + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (procs < 0)
        return;
    const std::string text = std::to_string(pid) + "\n";
    if (::write(procs, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
        m_scopesUsed = true;
    ::close(procs);
}

pid_t ProcessMix::spawn(const std::string &executable, const std::string &scope)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(executable.c_str(), "sleep", "3600", nullptr);
        ::_exit(127);
    }
    if (child > 0) {
        m_children.push_back(child);
        ++m_threads;
        enter(child, scope);
    }
    return child;
}

pid_t ProcessMix::holdThreads(int threads, const std::string &name, const std::string &scope)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, name.c_str());
        pthread_attr_t attributes;
        ::pthread_attr_init(&attributes);
        ::pthread_attr_setstacksize(&attributes, 64u << 10);
        // Counts from 1 because the child's main thread is one of the total: 32 creates 31 more.
        for (int i = 1; i < threads; ++i) {
            pthread_t thread;
            ::pthread_create(&thread, &attributes, blockForever, nullptr);
        }
        blockForever(nullptr);
    }
    if (child > 0) {
        m_children.push_back(child);
        m_threads += static_cast<std::size_t>(threads);
        enter(child, scope);
    }
    return child;
}

std::string ProcessMix::copyOfSleep(const std::string &name)
{
    const std::string path = m_folder + "/" + name;
    std::error_code error;
    std::filesystem::copy_file(sleepPath, path, std::filesystem::copy_options::overwrite_existing, error);
    ::chmod(path.c_str(), 0755);
    return error ? std::string(sleepPath) : path;
}

void ProcessMix::addSleepers(std::size_t count)
{
    // A failed fork adds no child, so without the return this loop would never end.
    while (m_children.size() < count) {
        if (spawn(sleepPath, {}) < 0)
            return;
    }
    ::usleep(500'000); // every child past its exec
}

void ProcessMix::addVaried(std::size_t count)
{
    const std::size_t target = m_children.size() + count;
    // Applications: a few large ones and many small, each led by one many-threaded process.
    for (int app = 0; app < 30; ++app) {
        std::string scope;
        if (!m_scopes.empty()) {
            scope = m_scopes + "/app-org.bench.App" + std::to_string(m_nextScope++) + "-1.scope";
            if (::mkdir(scope.c_str(), 0755) != 0 && errno != EEXIST)
                scope.clear();
        }
        // Squares modulo 23 scatter the sizes: app 5 gets 3 processes, app 8 gets 19.
        const int members = 1 + app * app % 23;
        for (int member = 0; member < members; ++member)
            holdThreads(member == 0 ? 32 : 1 + member % 4, "App " + std::to_string(app), scope);
    }
    // Services and tools of 1 to 64 threads, skewed towards one.
    static const int threadCounts[] = {1, 1, 1, 1, 2, 2, 4, 8, 16, 64};
    for (int i = 0; i < 200; ++i)
        holdThreads(threadCounts[i % 10], "worker-" + std::to_string(i), {});
    // Odd names on the executable and in stat, and executables deleted while they run.
    for (const std::string &name : oddNames()) {
        const std::string executable = copyOfSleep(name);
        for (int i = 0; i < 20; ++i)
            spawn(executable, {});
    }
    const std::string doomed = copyOfSleep("removed while running");
    // The pause after these starts lets each child reach its exec before the file is unlinked; a
    // later exec would find no file.
    for (int i = 0; i < 20; ++i)
        spawn(doomed, {});
    ::usleep(500'000);
    ::unlink(doomed.c_str());
    // Zombies: ended children not yet waited for.
    for (int i = 0; i < 100; ++i) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        // Kept in m_children, so a zombie counts towards the size but not the threads, and stays
        // until the destructor waits for it.
        if (child > 0)
            m_children.push_back(child);
    }
    // With every fork successful, the steps above add 259 + 200 + 120 + 20 + 100 = 699 processes,
    // so a count of 1,000 leaves 301 plain sleepers.
    addSleepers(target);
}

} // namespace quarnvel::bench
