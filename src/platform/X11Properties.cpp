/*
 * Wraps xcb requests and their replies, and builds the list of client windows from them. x11Values
 * and x11RunsOn read through property; x11ClientWindows tries x11Values on the root first and
 * walks the window tree with children and shownOf only when that yields nothing. xcb allocates
 * replies with malloc, so Owned frees them on every way out. A null reply, as for a window
 * destroyed meanwhile, becomes an empty or default result.
 */
#include "platform/X11Properties.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace quarnvel {

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

Owned<xcb_get_property_reply_t> property(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t length)
{
    // The first 0 leaves the property in place after reading; length counts 4-byte units, not
    // bytes.
    return {xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, length), nullptr),
        &std::free};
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

// The windows on screen that are not menus or tooltips, asked for all at once.
std::vector<xcb_window_t> shownOf(xcb_connection_t *connection, const std::vector<xcb_window_t> &windows)
{
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(windows.size());
    // Sending all requests before reading the first reply saves a round trip per window;
    // cookies[i] belongs to windows[i].
    for (const xcb_window_t window : windows)
        cookies.push_back(xcb_get_window_attributes(connection, window));
    std::vector<xcb_window_t> shown;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, cookies[i], nullptr), &std::free);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
            shown.push_back(windows[i]);
    }
    return shown;
}

} // namespace

std::string x11HostName()
{
    char host[256] = {};
    // gethostname may leave a cut-off name unterminated; the zeroed last byte, kept out of its
    // reach, ends it.
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return host;
}

xcb_atom_t x11Atom(xcb_connection_t *connection, const char *name)
{
    // The 0 has the server create an unknown atom, so XCB_ATOM_NONE comes back only when the
    // request fails.
    const Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t {XCB_ATOM_NONE};
}

std::vector<std::uint32_t> x11Values(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t length)
{
    const auto reply = property(connection, window, name, type, length);
    // An absent property has format 0, so this test covers it too.
    if (!reply || reply->format != 32)
        return {};
    const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make three values.
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

bool x11RunsOn(xcb_connection_t *connection, xcb_window_t window, const std::string &host)
{
    const auto machine = property(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 64);
    if (!machine || machine->format != 8 || xcb_get_property_value_length(machine.get()) <= 0)
        return true;
    const std::string_view name(static_cast<const char *>(xcb_get_property_value(machine.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(machine.get())));
    // A stored terminator would make equal names differ, so the name is cut at the first NUL;
    // without one it is compared whole.
    return name.substr(0, name.find('\0')) == host;
}

std::vector<xcb_window_t> x11ClientWindows(xcb_connection_t *connection, xcb_window_t root, X11Windows which)
{
    std::vector<xcb_window_t> windows
        = x11Values(connection, root, x11Atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 65536);
    // An empty list counts as none, and the choice in which matters only past this point.
    if (!windows.empty())
        return windows;
    const auto filtered
        = [&](std::vector<xcb_window_t> list) { return which == X11Windows::shown ? shownOf(connection, list) : list; };
    // With shown, a top-level window that is filtered out takes its children with it, since only
    // those kept are looked into.
    for (const xcb_window_t top : filtered(children(connection, root))) {
        windows.push_back(top);
        for (const xcb_window_t inner : filtered(children(connection, top)))
            windows.push_back(inner);
    }
    return windows;
}

} // namespace quarnvel
