#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel::bench {

// Processes the benchmark starts and ends: plain sleepers, or a mix like a desktop's.
class ProcessMix {
public:
    // scopes: a cgroup folder this process sits in and may write, named like a user
    // manager's "app.slice"; empty leaves every process in this one's cgroup.
    explicit ProcessMix(std::string scopes = {});
    ~ProcessMix();
    ProcessMix(const ProcessMix &) = delete;
    ProcessMix &operator=(const ProcessMix &) = delete;

    // Sleepers until this mix holds count processes.
    void addSleepers(std::size_t count);
    // About count processes: applications of skewed size in their own scopes, processes of
    // 1 to 64 threads, zombies, odd and very long names, executables deleted while running.
    void addVaried(std::size_t count);

    [[nodiscard]] std::size_t size() const { return m_children.size(); }
    [[nodiscard]] std::size_t threads() const { return m_threads; }
    [[nodiscard]] bool scoped() const { return m_scopesUsed; }

private:
    pid_t spawn(const std::string &executable, const std::string &scope);
    pid_t holdThreads(int threads, const std::string &name, const std::string &scope);
    void enter(pid_t pid, const std::string &scope);
    [[nodiscard]] std::string copyOfSleep(const std::string &name);

    std::string m_scopes;
    std::string m_folder; // executables with odd names
    std::vector<pid_t> m_children;
    std::size_t m_threads = 0;
    int m_nextScope = 0;
    bool m_scopesUsed = false;
};

} // namespace quarnvel::bench
