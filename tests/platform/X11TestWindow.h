/*
 * Makes X windows for tests that inspect or close the windows of other clients. A test describes a
 * window with an X11TestWindow, and createWindow() turns that into a real one on the given
 * connection, setting just the properties asked for, and syncs before it returns the id.
 */
#pragma once

#include "platform/X11Connection.h"
#include "platform/X11Properties.h"

#include <cstdint>
#include <cstring>

namespace quarnvel::test {

// A client's window with the properties a toolkit sets.
struct X11TestWindow {
    // Tests fill these in with designated initializers, which C++ accepts only in the order of
    // declaration.
    xcb_window_t parent = 0; // 0: the root
    std::uint32_t pid = 0; // 0: no _NET_WM_PID
    const char *machine = nullptr; // WM_CLIENT_MACHINE, none when null
    bool takesDelete = false; // WM_PROTOCOLS holds WM_DELETE_WINDOW
    bool mapped = true;
    bool overrideRedirect = false;
};

inline xcb_window_t createWindow(X11Connection &x11, const X11TestWindow &window)
{
    xcb_connection_t *connection = x11.get();
    const xcb_window_t id = xcb_generate_id(connection);
    // xcb reads attribute values as 32-bit words, so the bool is widened first.
    const std::uint32_t overrideRedirect = window.overrideRedirect ? 1 : 0;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, window.parent ? window.parent : x11.root(), 0, 0, 50, 50, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    if (window.pid)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, x11Atom(connection, "_NET_WM_PID"),
            XCB_ATOM_CARDINAL, 32, 1, &window.pid);
    if (window.takesDelete) {
        // WM_DELETE_WINDOW comes second, so a reader that looked at the first atom alone would
        // miss it.
        const xcb_atom_t protocols[] = {x11Atom(connection, "WM_TAKE_FOCUS"), x11Atom(connection, "WM_DELETE_WINDOW")};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, x11Atom(connection, "WM_PROTOCOLS"), XCB_ATOM_ATOM,
            32, 2, protocols);
    }
    if (window.machine)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(std::strlen(window.machine)), window.machine);
    if (window.mapped)
        xcb_map_window(connection, id);
    // xcb buffers its requests; without the sync, another connection could look before the window
    // exists.
    x11Sync(connection);
    return id;
}

} // namespace quarnvel::test
