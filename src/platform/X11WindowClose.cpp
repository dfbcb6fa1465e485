/*
 * Finds the windows of given processes and asks them to close through the WM_DELETE_WINDOW
 * protocol. closable and close run the same visit, which sends only for close, so both count by
 * one rule. Each visit that gets past its first test opens a connection of its own, closed when
 * x11 goes out of scope. The result counts windows, not processes: a pid with two matching windows
 * adds 2.
 */
#include "platform/X11WindowClose.h"

#include "platform/X11Connection.h"
#include "platform/X11Properties.h"

#include <algorithm>
#include <cstdlib>

namespace quarnvel {

X11WindowClose::X11WindowClose(std::string display, std::string host)
    : m_display(std::move(display))
    , m_host(std::move(host))
{
}

X11WindowClose X11WindowClose::production()
{
    return X11WindowClose({}, x11HostName());
}

std::size_t X11WindowClose::closable(const std::vector<pid_t> &pids) const
{
    return visit(pids, false);
}

std::size_t X11WindowClose::close(const std::vector<pid_t> &pids) const
{
    return visit(pids, true);
}

std::size_t X11WindowClose::visit(const std::vector<pid_t> &pids, bool send) const
{
    if (pids.empty() || (m_display.empty() && !std::getenv("DISPLAY")))
        return 0;
    X11Connection x11;
    if (x11.open(m_display) != 0)
        return 0;
    xcb_connection_t *connection = x11.get();
    const xcb_atom_t wmPID = x11Atom(connection, "_NET_WM_PID");
    const xcb_atom_t protocols = x11Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = x11Atom(connection, "WM_DELETE_WINDOW");
    if (wmPID == XCB_ATOM_NONE || protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return 0;

    std::size_t count = 0;
    for (const xcb_window_t window : x11ClientWindows(connection, x11.root(), X11Windows::all)) {
        const auto pid = x11Values(connection, window, wmPID, XCB_ATOM_CARDINAL, 1);
        if (pid.empty() || std::ranges::find(pids, static_cast<pid_t>(pid.front())) == pids.end())
            continue;
        if (!x11RunsOn(connection, window, m_host))
            continue;
        if (const auto taken = x11Values(connection, window, protocols, XCB_ATOM_ATOM, 64);
            std::ranges::find(taken, deleteWindow) == taken.end())
            continue;
        // Counts a window that can be asked, not one that has closed; its program may still keep
        // it open.
        ++count;
        if (!send)
            continue;
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }
    // The events may still be in xcb's buffer, and disconnecting does not flush it.
    if (send && count > 0)
        x11Sync(connection);
    return count;
}

} // namespace quarnvel
