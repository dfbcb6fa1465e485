/*
 * Takes the X keyboard grab in a factory and gives it back in the destructor, so an object exists
 * only for a grab the server granted. The connection is borrowed and must stay open until the
 * object is destroyed.
 */
#include "platform/X11KeyboardGrab.h"

#include "platform/X11Connection.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace quarnvel {

X11KeyboardGrab::X11KeyboardGrab(xcb_connection_t *connection)
    : m_connection(connection)
{
}

std::unique_ptr<X11KeyboardGrab> X11KeyboardGrab::take(xcb_connection_t *connection, std::uint32_t window)
{
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(connection,
        xcb_grab_keyboard(connection, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    if (!taken)
        return nullptr;
    // The private constructor is out of make_unique's reach.
    return std::unique_ptr<X11KeyboardGrab>(new X11KeyboardGrab(connection));
}

X11KeyboardGrab::~X11KeyboardGrab()
{
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    x11Sync(m_connection);
}

} // namespace quarnvel
