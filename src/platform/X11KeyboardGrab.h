#pragma once

#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace quarnvel {

// Holds the keyboard while it lives; released on destruction (and by the X server when
// the process ends, whatever way it ends).
class KeyboardGrab {
public:
    virtual ~KeyboardGrab() = default;
};

// An active keyboard grab on a window of connection. Keys meant for the connection's own
// windows still reach them; every other client, the desktop's media and volume keys
// included, gets none.
class X11KeyboardGrab : public KeyboardGrab {
public:
    // Nothing when the server refuses (another client holds the keyboard).
    [[nodiscard]] static std::unique_ptr<X11KeyboardGrab> take(xcb_connection_t *connection, std::uint32_t window);
    ~X11KeyboardGrab() override;

private:
    explicit X11KeyboardGrab(xcb_connection_t *connection);

    xcb_connection_t *m_connection;
};

} // namespace quarnvel
