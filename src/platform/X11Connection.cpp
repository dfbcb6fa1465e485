/*
 * Opens and closes an xcb connection and looks up root windows, key codes and modifier masks. The
 * class keeps m_connection and m_root in step: open sets both on success, close clears both. The
 * free functions need no X11Connection object.
 */
#include "platform/X11Connection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quarnvel {

X11Connection::~X11Connection()
{
    close();
}

int X11Connection::open(const std::string &display)
{
    close();
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect returns an object even on failure, which must still be disconnected; the members
    // stay cleared then.
    if (const int error = xcb_connection_has_error(connection); error != 0) {
        xcb_disconnect(connection);
        return error;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A display such as ":0.1" asks for screen 1, one step on; rem > 1 keeps the iterator on a
    // real screen.
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    m_connection = connection;
    m_root = screens.data->root;
    return 0;
}

void X11Connection::close()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_root = 0;
}

std::uint8_t X11Connection::keycode(std::uint32_t keysym) const
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr),
        &std::free);
    if (!mapping)
        return 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        // The first of a key's perCode entries is its unmodified keysym: with min_keycode 8 and 7
        // per code, code 30 reads entry 210 and returns 38.
        if (perCode > 0 && symbols[code * perCode] == keysym)
            return static_cast<std::uint8_t>(setup->min_keycode + code);
    }
    return 0;
}

void x11Sync(xcb_connection_t *connection)
{
    // The server handles a client's requests in order, so this reply comes after all earlier ones
    // are done.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

std::uint32_t x11RootWindow(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

std::uint16_t x11Modifiers(std::uint32_t modifiers)
{
    std::uint16_t mask = 0;
    if (modifiers & 0x1000)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & 0x0800)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & 0x0200)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & 0x0100)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace quarnvel
