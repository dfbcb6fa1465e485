#include "platform/X11WindowClose.h"

#include "platform/X11Connection.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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

// A client's top-level window with the properties a toolkit sets.
xcb_window_t window(X11Connection &x11, std::uint32_t pid, bool takesDelete, const char *machine = nullptr)
{
    xcb_connection_t *connection = x11.get();
    const xcb_window_t id = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, x11.root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(
        connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (takesDelete) {
        const xcb_atom_t protocols[] = {atom(connection, "WM_TAKE_FOCUS"), atom(connection, "WM_DELETE_WINDOW")};
        xcb_change_property(
            connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 2, protocols);
    }
    if (machine)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(std::strlen(machine)), machine);
    xcb_map_window(connection, id);
    x11Sync(connection);
    return id;
}

TEST(X11WindowClose, AsksOnlyTheProcessesOwnWindowsThatTakeTheRequest)
{
    test::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb could not start here";
    X11Connection client;
    ASSERT_EQ(client.open(server.display()), 0);
    const xcb_window_t editor = window(client, 4242, true, "here");
    const xcb_window_t second = window(client, 4243, true); // another process of the same application
    (void)window(client, 4242, false, "here"); // takes no close request
    (void)window(client, 4242, true, "elsewhere"); // the same pid on another machine
    (void)window(client, 5000, true, "here"); // another application

    const X11WindowClose closer(server.display(), "here");
    EXPECT_EQ(closer.closable({4242, 4243}), 2u);
    EXPECT_EQ(closer.closable({5001}), 0u);
    EXPECT_EQ(closer.close({4242, 4243}), 2u);

    x11Sync(client.get());
    const xcb_atom_t deleteWindow = atom(client.get(), "WM_DELETE_WINDOW");
    std::vector<xcb_window_t> asked;
    while (xcb_generic_event_t *event = xcb_poll_for_event(client.get())) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            EXPECT_EQ(message->type, atom(client.get(), "WM_PROTOCOLS"));
            EXPECT_EQ(message->data.data32[0], deleteWindow);
            asked.push_back(message->window);
        }
        std::free(event);
    }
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
