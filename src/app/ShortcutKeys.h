#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// The stored key codes of the shortcuts against Qt's keys (for recording) and X key
// symbols (for the X11 grabs): one table serves both directions.
struct ShortcutKeys {
    [[nodiscard]] static std::optional<std::uint32_t> keyCode(int qtKey);
    // By the physical key an X11 key event names (its key code), whatever Shift or the
    // layout make of it: Shift with 1 is still the key 1, not "!".
    [[nodiscard]] static std::optional<std::uint32_t> keyCodeOfX11(std::uint32_t x11Code);
    [[nodiscard]] static std::optional<std::uint32_t> keysym(std::uint32_t keyCode);
    // The X key symbol's name ("w", "Escape", "F5"), as desktop shortcut triggers spell keys.
    [[nodiscard]] static std::optional<std::string> keysymName(std::uint32_t keysym);
};

} // namespace quarnvel
