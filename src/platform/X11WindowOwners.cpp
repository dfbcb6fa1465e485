/*
 * Opens a fresh connection for a read and reduces the display's client windows to a sorted list of
 * process ids, with the window manager's process beside it. One lookup serves both: it tries the
 * pid the window states, then the one the server recorded for its client. Without a display to
 * open, the result is empty rather than an error.
 */
#include "platform/X11WindowOwners.h"

#include "platform/X11Connection.h"
#include "platform/X11Properties.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/res.h>

namespace quarnvel {

namespace {

// The pid the server learnt from a local client's socket; nothing for a remote client.
// Only the local-pid kind is asked for, so every answer is of that kind.
std::optional<pid_t> clientPID(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_res_client_id_spec_t asked {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const std::unique_ptr<xcb_res_query_client_ids_reply_t, decltype(&std::free)> reply(
        xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &asked), nullptr),
        &std::free);
    if (!reply)
        return std::nullopt;
    // Records vary in length, so the library's iterator steps through them; a value of exactly one
    // 32-bit word is taken as the pid, other lengths are passed over.
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
        if (xcb_res_client_id_value_value_length(ids.data) == 1)
            return static_cast<pid_t>(*xcb_res_client_id_value_value(ids.data));
    }
    return std::nullopt;
}

} // namespace

X11WindowOwners::X11WindowOwners(std::string display, std::string host)
    : m_display(std::move(display))
    , m_host(std::move(host))
{
}

X11WindowOwners X11WindowOwners::production()
{
    return X11WindowOwners({}, x11HostName());
}

WindowOwners X11WindowOwners::read() const
{
    if (m_display.empty() && !std::getenv("DISPLAY"))
        return {};
    X11Connection x11;
    if (x11.open(m_display) != 0)
        return {};
    xcb_connection_t *connection = x11.get();
    const xcb_atom_t wmPID = x11Atom(connection, "_NET_WM_PID");
    // Asked before any request of the extension is sent: xcb shuts the whole connection down when
    // a request needs an extension the server lacks.
    const bool resources = xcb_get_extension_data(connection, &xcb_res_id)->present;
    const auto owner = [&](xcb_window_t window) -> std::optional<pid_t> {
        // A pid stated by a program on another host would name an unrelated process here, so the
        // host is checked before the number is used.
        if (const auto pid = x11Values(connection, window, wmPID, XCB_ATOM_CARDINAL, 1);
            !pid.empty() && pid.front() > 0 && x11RunsOn(connection, window, m_host))
            return static_cast<pid_t>(pid.front());
        return resources ? clientPID(connection, window) : std::nullopt;
    };

    WindowOwners owners;
    for (const xcb_window_t window : x11ClientWindows(connection, x11.root(), X11Windows::shown)) {
        if (const auto pid = owner(window))
            owners.pids.push_back(*pid);
    }
    // unique drops neighbouring duplicates only, hence the sort first: 7, 3, 7 becomes 3, 7, 7 and
    // then 3, 7.
    std::ranges::sort(owners.pids);
    owners.pids.erase(std::ranges::unique(owners.pids).begin(), owners.pids.end());
    // The check window names itself where the manager still runs, not a window left behind.
    const xcb_atom_t check = x11Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    if (const auto named = x11Values(connection, x11.root(), check, XCB_ATOM_WINDOW, 1); !named.empty()) {
        if (const auto self = x11Values(connection, named.front(), check, XCB_ATOM_WINDOW, 1);
            self.size() == 1 && self.front() == named.front())
            owners.windowManager = owner(named.front());
    }
    return owners;
}

} // namespace quarnvel
