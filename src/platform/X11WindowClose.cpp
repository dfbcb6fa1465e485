#include "platform/X11WindowClose.h"

#include "platform/X11Connection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace quarnvel {

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t {XCB_ATOM_NONE};
}

Owned<xcb_get_property_reply_t> property(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t length)
{
    return {xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, length), nullptr),
        &std::free};
}

// 32-bit values of a property (windows, atoms, cardinals); empty when it is absent.
std::vector<std::uint32_t> values(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t length)
{
    const auto reply = property(connection, window, name, type, length);
    if (!reply || reply->format != 32)
        return {};
    const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<xcb_window_t> children(xcb_connection_t *connection, xcb_window_t window)
{
    const Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    if (!tree)
        return {};
    const xcb_window_t *list = xcb_query_tree_children(tree.get());
    return {list, list + xcb_query_tree_children_length(tree.get())};
}

} // namespace

X11WindowClose::X11WindowClose(std::string display, std::string host)
    : m_display(std::move(display))
    , m_host(std::move(host))
{
}

X11WindowClose X11WindowClose::production()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return X11WindowClose({}, host);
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
    const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST");
    const xcb_atom_t wmPID = atom(connection, "_NET_WM_PID");
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    if (wmPID == XCB_ATOM_NONE || protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return 0;

    // The window manager's list of client windows; without one, the top-level windows and
    // those one level below them, where a window manager without the list puts its frames' clients.
    std::vector<xcb_window_t> windows = values(connection, x11.root(), clientList, XCB_ATOM_WINDOW, 65536);
    if (windows.empty()) {
        for (const xcb_window_t top : children(connection, x11.root())) {
            windows.push_back(top);
            for (const xcb_window_t inner : children(connection, top))
                windows.push_back(inner);
        }
    }
    std::size_t count = 0;
    for (const xcb_window_t window : windows) {
        const auto pid = values(connection, window, wmPID, XCB_ATOM_CARDINAL, 1);
        if (pid.empty() || std::ranges::find(pids, static_cast<pid_t>(pid.front())) == pids.end())
            continue;
        // A pid is only this machine's where the window says it runs here.
        if (const auto machine = property(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 64);
            machine && machine->format == 8 && xcb_get_property_value_length(machine.get()) > 0) {
            const std::string_view name(static_cast<const char *>(xcb_get_property_value(machine.get())),
                static_cast<std::size_t>(xcb_get_property_value_length(machine.get())));
            if (name.substr(0, name.find('\0')) != m_host)
                continue;
        }
        if (const auto taken = values(connection, window, protocols, XCB_ATOM_ATOM, 64);
            std::ranges::find(taken, deleteWindow) == taken.end())
            continue;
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
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }
    if (send && count > 0)
        x11Sync(connection);
    return count;
}

} // namespace quarnvel
