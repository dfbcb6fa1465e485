#include "support/FifoLatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

FifoLatch::FifoLatch(std::string path)
    : m_path(std::move(path))
{
    EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0) << m_path;
}

FifoLatch::~FifoLatch()
{
    (void)::unlink(m_path.c_str()); // the folder around it goes with the test
}

std::string FifoLatch::wait() const
{
    const UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string line;
    char c = 0;
    while (fd.get() >= 0 && ::read(fd.get(), &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

void FifoLatch::signal() const
{
    const UniqueFd fd(::open(m_path.c_str(), O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(::write(fd.get(), "go\n", 3), 3) << m_path;
}

void FifoLatch::release()
{
    // Held open for reading and writing, the pipe lets every open return at once; the line
    // ends a wait that is reading already.
    m_keeper = UniqueFd(::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    EXPECT_EQ(::write(m_keeper.get(), "released\n", 9), 9) << m_path;
}

} // namespace quarnvel::test
