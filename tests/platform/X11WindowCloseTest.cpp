/*
 * Checks which windows X11WindowClose counts and asks to close. One connection plays all the
 * applications by making their windows, while the closer is given the same display by name. The
 * close requests come back to the first connection as events, which the test collects and compares
 * with the windows that should have been asked.
 */
#include "platform/X11WindowClose.h"

#include "X11TestWindow.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <xcb/xcb.h>

namespace quarnvel {
namespace {

using test::createWindow;

TEST(X11WindowClose, AsksOnlyTheProcessesOwnWindowsThatTakeTheRequest)
{
    test::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb could not start here";
    X11Connection client;
    ASSERT_EQ(client.open(server.display()), 0);
    const xcb_window_t editor = createWindow(client, {.pid = 4242, .machine = "here", .takesDelete = true});
    // another process of the same application
    const xcb_window_t second = createWindow(client, {.pid = 4243, .takesDelete = true});
    (void)createWindow(client, {.pid = 4242, .machine = "here"}); // takes no close request
    // the same pid on another machine
    (void)createWindow(client, {.pid = 4242, .machine = "elsewhere", .takesDelete = true});
    (void)createWindow(client, {.pid = 5000, .machine = "here", .takesDelete = true}); // another application

    // Two of the five windows qualify. The one of pid 4243 names no machine, and still counts as
    // running here.
    const X11WindowClose closer(server.display(), "here");
    EXPECT_EQ(closer.closable({4242, 4243}), 2u);
    EXPECT_EQ(closer.closable({5001}), 0u);
    EXPECT_EQ(closer.close({4242, 4243}), 2u);

    // xcb_poll_for_event does not wait, so the events have to be in before the loop, which ends at
    // the first null.
    x11Sync(client.get());
    const xcb_atom_t deleteWindow = x11Atom(client.get(), "WM_DELETE_WINDOW");
    std::vector<xcb_window_t> asked;
    while (xcb_generic_event_t *event = xcb_poll_for_event(client.get())) {
        // The top bit marks an event sent by another client rather than made by the server;
        // masking it leaves the type.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            EXPECT_EQ(message->type, x11Atom(client.get(), "WM_PROTOCOLS"));
            EXPECT_EQ(message->data.data32[0], deleteWindow);
            asked.push_back(message->window);
        }
        // xcb hands over each event as allocated memory that the caller frees, whatever its type.
        std::free(event);
    }
    // Vectors compare in order, so the requests must arrive in the order the windows were made,
    // one for each.
    EXPECT_EQ(asked, (std::vector<xcb_window_t> {editor, second}));
}

TEST(X11WindowClose, NoDisplayNoWindows)
{
    const X11WindowClose nowhere(":65000", "here");
    EXPECT_EQ(nowhere.closable({1}), 0u);
    EXPECT_EQ(nowhere.close({1}), 0u);
}

} // namespace
} // namespace quarnvel
