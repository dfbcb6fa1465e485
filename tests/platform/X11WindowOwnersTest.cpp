#include "platform/X11WindowOwners.h"

#include "platform/X11Connection.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace quarnvel {
namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    auto *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t {XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

struct Window {
    xcb_window_t parent = 0; // 0: the root
    std::uint32_t pid = 0; // 0: no _NET_WM_PID
    const char *machine = nullptr;
    bool mapped = true;
    bool overrideRedirect = false;
};

xcb_window_t create(X11Connection &x11, const Window &window)
{
    xcb_connection_t *connection = x11.get();
    const xcb_window_t id = xcb_generate_id(connection);
    const std::uint32_t overrideRedirect = window.overrideRedirect ? 1 : 0;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, window.parent ? window.parent : x11.root(), 0, 0, 50, 50, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    if (window.pid)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
            32, 1, &window.pid);
    if (window.machine)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(std::strlen(window.machine)), window.machine);
    if (window.mapped)
        xcb_map_window(connection, id);
    x11Sync(connection);
    return id;
}

// Without the window manager's client list: the windows on screen and those one level
// below them, each by its _NET_WM_PID where it runs here, else by the server's client pid.
TEST(X11WindowOwners, ThePidsBehindTheWindowsOnScreenAndTheWindowManagers)
{
    test::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb could not start here";
    X11Connection client;
    ASSERT_EQ(client.open(server.display()), 0);
    const X11WindowOwners owners(server.display(), "here");
    EXPECT_EQ(owners.read(), WindowOwners {});

    const xcb_window_t frame = create(client, {.pid = 0}); // made by this process: its pid
    (void)create(client, {.parent = frame, .pid = 4242, .machine = "here"});
    (void)create(client, {.pid = 4243}); // says nothing of its machine
    (void)create(client, {.pid = 4244, .machine = "elsewhere"}); // another machine's pid: the client's
    (void)create(client, {.pid = 4245, .mapped = false});
    (void)create(client, {.pid = 4246, .overrideRedirect = true}); // a menu
    std::vector<pid_t> shown {4242, 4243, ::getpid()};
    std::ranges::sort(shown);
    EXPECT_EQ(owners.read(), (WindowOwners {.pids = shown, .windowManager = std::nullopt}));

    // The manager's check window names itself; one that names another window is left behind.
    const xcb_window_t check = create(client, {.mapped = false});
    const xcb_atom_t supporting = atom(client.get(), "_NET_SUPPORTING_WM_CHECK");
    xcb_change_property(
        client.get(), XCB_PROP_MODE_REPLACE, client.root(), supporting, XCB_ATOM_WINDOW, 32, 1, &check);
    x11Sync(client.get());
    EXPECT_EQ(owners.read().windowManager, std::nullopt);
    xcb_change_property(client.get(), XCB_PROP_MODE_REPLACE, check, supporting, XCB_ATOM_WINDOW, 32, 1, &check);
    x11Sync(client.get());
    EXPECT_EQ(owners.read().windowManager, ::getpid());

    // The manager's list of clients, where it keeps one, is the list.
    const xcb_window_t listed = create(client, {.pid = 4300, .mapped = false}); // minimised
    xcb_change_property(client.get(), XCB_PROP_MODE_REPLACE, client.root(), atom(client.get(), "_NET_CLIENT_LIST"),
        XCB_ATOM_WINDOW, 32, 1, &listed);
    x11Sync(client.get());
    EXPECT_EQ(owners.read().pids, std::vector<pid_t> {4300});

    EXPECT_EQ(X11WindowOwners(":65000", "here").read(), WindowOwners {});
}

} // namespace
} // namespace quarnvel
