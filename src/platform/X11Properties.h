#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace quarnvel {

// Reading windows and their properties over one X connection.

// This machine's name, which a window's WM_CLIENT_MACHINE names where its process runs here.
[[nodiscard]] std::string x11HostName();

// The atom of name, XCB_ATOM_NONE when the server has none.
[[nodiscard]] xcb_atom_t x11Atom(xcb_connection_t *connection, const char *name);
// 32-bit values of a property (windows, atoms, cardinals); empty when it is absent.
[[nodiscard]] std::vector<std::uint32_t> x11Values(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t length);
// Whether a window's process runs on host: a pid is only this machine's where the window
// says it runs here, or does not say.
[[nodiscard]] bool x11RunsOn(xcb_connection_t *connection, xcb_window_t window, const std::string &host);

enum class X11Windows { all, shown };
// The window manager's list of client windows; without one, the top-level windows and those
// one level below them, where a window manager without the list puts its frames' clients.
// shown: of the latter only those on screen that a window manager may manage.
[[nodiscard]] std::vector<xcb_window_t> x11ClientWindows(
    xcb_connection_t *connection, xcb_window_t root, X11Windows which);

} // namespace quarnvel
