#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// Closing an application the way its own close button does: the WM_DELETE_WINDOW request of
// ICCCM, sent to each top-level window that a process of the application owns (its
// _NET_WM_PID, on this host), so that it can ask to save its changes. Windows that do not
// take the request are left alone.
class X11WindowClose {
public:
    // display: empty for $DISPLAY; host: this machine's name, which WM_CLIENT_MACHINE must
    // match where a window sets it.
    X11WindowClose(std::string display, std::string host);
    [[nodiscard]] static X11WindowClose production();

    // The windows of these processes that take the request; none without a display.
    [[nodiscard]] std::size_t closable(const std::vector<pid_t> &pids) const;
    // Sends the request to each of them; the number sent.
    [[nodiscard]] std::size_t close(const std::vector<pid_t> &pids) const;

private:
    [[nodiscard]] std::size_t visit(const std::vector<pid_t> &pids, bool send) const;

    std::string m_display;
    std::string m_host;
};

} // namespace quarnvel
