#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// The processes behind the client windows of a display and the window manager's.
struct WindowOwners {
    std::vector<pid_t> pids; // ascending, each once
    std::optional<pid_t> windowManager;

    bool operator==(const WindowOwners &) const = default;
};

// A window's process is its _NET_WM_PID where the window says it runs on this host, else the
// process the X server knows of the client that made it (the X Resource extension, for local
// clients); the window manager owns the window it names as its check window.
class X11WindowOwners {
public:
    // display: empty for $DISPLAY; host: this machine's name.
    X11WindowOwners(std::string display, std::string host);
    [[nodiscard]] static X11WindowOwners production();

    // Nothing without a display.
    [[nodiscard]] WindowOwners read() const;

private:
    std::string m_display;
    std::string m_host;
};

} // namespace quarnvel
