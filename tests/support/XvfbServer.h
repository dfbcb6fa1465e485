#pragma once

#include <string>
#include <sys/types.h>

namespace quarnvel::test {

// A private X server for one test: Xvfb on a display number it picks itself, stopped when
// this object goes. display() is empty when the server could not start.
class XvfbServer {
public:
    XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;
    ~XvfbServer();

    [[nodiscard]] const std::string &display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace quarnvel::test
