#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel::test {

// A private server for one test, started from arguments that make it write one line to
// descriptor 3 once it is ready (its display or address); stopped when this object goes.
// report() is empty when the server could not start.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> arguments);
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    ~ServerProcess();

    [[nodiscard]] const std::string &report() const { return m_report; }

private:
    pid_t m_pid = -1;
    std::string m_report;
};

} // namespace quarnvel::test
