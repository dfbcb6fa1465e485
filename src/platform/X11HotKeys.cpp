/*
 * Registers shortcuts with the X server and reports their presses by id. After start has opened
 * the connection, grab turns a keysym and modifiers into a Grab kept in m_grabs, and takePresses
 * matches the queued key events against that map. release and stop undo grabs and wait until the
 * server has done so. While no connection is open, grab, eventDescriptor and takePresses return
 * false, -1 and an empty list.
 */
#include "platform/X11HotKeys.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace quarnvel {

namespace {

// A passive grab matches the modifier state exactly, so each state of the two locks needs a grab
// of its own.
constexpr std::array<std::uint16_t, 4> lockMasks {
    0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t shortcutMasks
    = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;

// Without a display there is nothing to grab with.
class UnavailableHotKeys : public GlobalHotKeys {
public:
    int start() override { return -1; }
    void stop() override { }
    bool grab(std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }
    void release(std::uint32_t) override { }
    int eventDescriptor() const override { return -1; }
    std::vector<std::uint32_t> takePresses() override { return {}; }
};

} // namespace

std::unique_ptr<GlobalHotKeys> GlobalHotKeys::production()
{
    // Under Wayland an X11 grab would only see keys typed into X11 windows; there the
    // application asks the desktop's shortcut portal instead.
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *display = std::getenv("DISPLAY");
    // A variable set to an empty string counts as unset.
    if ((!wayland || !*wayland) && display && *display)
        return std::make_unique<X11HotKeys>();
    return unavailable();
}

std::unique_ptr<GlobalHotKeys> GlobalHotKeys::unavailable()
{
    return std::make_unique<UnavailableHotKeys>();
}

X11HotKeys::X11HotKeys(std::string display)
    : m_display(std::move(display))
{
}

X11HotKeys::~X11HotKeys()
{
    stop();
}

int X11HotKeys::start()
{
    if (m_connection.isOpen())
        return 0;
    return m_connection.open(m_display);
}

void X11HotKeys::stop()
{
    if (!m_connection.isOpen())
        return;
    for (const auto &[id, grab] : m_grabs)
        ungrab(grab);
    m_grabs.clear();
    // The ungrab requests may still sit in xcb's output buffer; the sync sends them and waits
    // before the connection goes.
    x11Sync(m_connection.get());
    m_connection.close();
}

bool X11HotKeys::grab(std::uint32_t id, std::uint32_t keysym, std::uint32_t modifiers)
{
    // The id's earlier grab goes first and stays gone even when the new one is refused.
    release(id);
    if (!m_connection.isOpen())
        return false;
    const Grab grab {m_connection.keycode(keysym), x11Modifiers(modifiers)};
    if (grab.keycode == 0)
        return false;
    xcb_connection_t *connection = m_connection.get();
    std::array<xcb_void_cookie_t, lockMasks.size()> cookies {};
    for (std::size_t i = 0; i < lockMasks.size(); ++i)
        cookies[i] = xcb_grab_key_checked(connection, 1, m_connection.root(), grab.modifiers | lockMasks[i],
            grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Any refusal (BadAccess: another client holds the combination) takes back the others.
    bool refused = false;
    // Each cookie is checked even after a refusal, so that every error is collected and freed.
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Ungrabbing touches only this client's grabs, so a combination held by another client
        // stays with it.
        ungrab(grab);
        x11Sync(connection);
        return false;
    }
    m_grabs[id] = grab;
    return true;
}

void X11HotKeys::ungrab(const Grab &grab)
{
    for (const std::uint16_t lock : lockMasks)
        xcb_ungrab_key(m_connection.get(), grab.keycode, m_connection.root(), grab.modifiers | lock);
}

void X11HotKeys::release(std::uint32_t id)
{
    const auto found = m_grabs.find(id);
    if (found == m_grabs.end())
        return;
    if (m_connection.isOpen()) {
        ungrab(found->second);
        x11Sync(m_connection.get());
    }
    m_grabs.erase(found);
}

int X11HotKeys::eventDescriptor() const
{
    // The descriptor still belongs to xcb: callers may wait on it but must not close it.
    return m_connection.isOpen() ? xcb_get_file_descriptor(m_connection.get()) : -1;
}

std::vector<std::uint32_t> X11HotKeys::takePresses()
{
    std::vector<std::uint32_t> pressed;
    if (!m_connection.isOpen())
        return pressed;
    // Drains the queue, since xcb may read several events at once and the descriptor would not
    // turn readable again for those left behind.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection.get())) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
            // Control with Caps Lock on arrives as 4 | 2 = 6 and is cut to 4, the value stored in
            // the grab.
            const std::uint16_t held = key->state & shortcutMasks;
            for (const auto &[id, grab] : m_grabs) {
                if (grab.keycode == key->detail && grab.modifiers == held)
                    pressed.push_back(id);
            }
        }
        std::free(event);
    }
    return pressed;
}

} // namespace quarnvel
