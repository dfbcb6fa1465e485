#include "platform/X11WindowOwners.h"

#include "X11TestWindow.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::createWindow;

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

    const xcb_window_t frame = createWindow(client, {.pid = 0}); // made by this process: its pid
    (void)createWindow(client, {.parent = frame, .pid = 4242, .machine = "here"});
    (void)createWindow(client, {.pid = 4243}); // says nothing of its machine
    (void)createWindow(client, {.pid = 4244, .machine = "elsewhere"}); // another machine's pid: the client's
    (void)createWindow(client, {.pid = 4245, .mapped = false});
    (void)createWindow(client, {.pid = 4246, .overrideRedirect = true}); // a menu
    std::vector<pid_t> shown {4242, 4243, ::getpid()};
    std::ranges::sort(shown);
    EXPECT_EQ(owners.read(), (WindowOwners {.pids = shown, .windowManager = std::nullopt}));

    // The manager's check window names itself; one that names another window is left behind.
    const xcb_window_t check = createWindow(client, {.mapped = false});
    const xcb_atom_t supporting = x11Atom(client.get(), "_NET_SUPPORTING_WM_CHECK");
    xcb_change_property(client.get(), XCB_PROP_MODE_REPLACE, client.root(), supporting, XCB_ATOM_WINDOW, 32, 1, &check);
    x11Sync(client.get());
    EXPECT_EQ(owners.read().windowManager, std::nullopt);
    xcb_change_property(client.get(), XCB_PROP_MODE_REPLACE, check, supporting, XCB_ATOM_WINDOW, 32, 1, &check);
    x11Sync(client.get());
    EXPECT_EQ(owners.read().windowManager, ::getpid());

    // The manager's list of clients, where it keeps one, is the list.
    const xcb_window_t listed = createWindow(client, {.pid = 4300, .mapped = false}); // minimised
    xcb_change_property(client.get(), XCB_PROP_MODE_REPLACE, client.root(), x11Atom(client.get(), "_NET_CLIENT_LIST"),
        XCB_ATOM_WINDOW, 32, 1, &listed);
    x11Sync(client.get());
    EXPECT_EQ(owners.read().pids, std::vector<pid_t> {4300});

    EXPECT_EQ(X11WindowOwners(":65000", "here").read(), WindowOwners {});
}

} // namespace
} // namespace quarnvel
