#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace quarnvel {

// One connection to an X server and its first screen's root window.
class X11Connection {
public:
    X11Connection() = default;
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;
    ~X11Connection();

    // display: empty for $DISPLAY. 0 on success, else xcb's connection error.
    [[nodiscard]] int open(const std::string &display);
    void close();

    [[nodiscard]] bool isOpen() const { return m_connection != nullptr; }
    [[nodiscard]] xcb_connection_t *get() const { return m_connection; }
    [[nodiscard]] std::uint32_t root() const { return m_root; }
    // The key code that produces keysym without modifiers; 0 when none does.
    [[nodiscard]] std::uint8_t keycode(std::uint32_t keysym) const;

private:
    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
};

// Waits until the server has handled every request sent so far, so a release is in effect
// for every other client once this returns.
void x11Sync(xcb_connection_t *connection);

// The root window of the connection's first screen.
[[nodiscard]] std::uint32_t x11RootWindow(xcb_connection_t *connection);

// The X modifier mask of the stored shortcut bits (Command is Super, Option is Alt).
[[nodiscard]] std::uint16_t x11Modifiers(std::uint32_t modifiers);

} // namespace quarnvel
