#pragma once

#include "platform/UniqueFd.h"

#include <string>

namespace quarnvel::test {

// A named pipe between a test and a fixture program: the program writes a line into it once
// it has reached a point ("echo started > latch"), or reads one before it goes on ("read go <
// gate"), so the test waits for that state and never for a time.
class FifoLatch {
public:
    explicit FifoLatch(std::string path);
    ~FifoLatch();
    FifoLatch(const FifoLatch &) = delete;
    FifoLatch &operator=(const FifoLatch &) = delete;

    [[nodiscard]] const std::string &path() const { return m_path; }
    // Blocks until the program has written its line, and answers it.
    [[nodiscard]] std::string wait() const;
    // Blocks until the program reads, then hands it a line.
    void signal() const;
    // For a program that ended before it got there: neither wait nor signal blocks from now
    // on (wait answers "released").
    void release();

private:
    std::string m_path;
    UniqueFd m_keeper;
};

} // namespace quarnvel::test
