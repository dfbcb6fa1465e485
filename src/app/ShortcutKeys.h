#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// The stored key codes of the shortcuts against Qt's keys (for recording) and X key
// symbols (for the X11 grabs): one table serves both directions.
struct ShortcutKeys {
    [[nodiscard]] static std::optional<std::uint32_t> keyCode(int qtKey);
    [[nodiscard]] static std::optional<std::uint32_t> keysym(std::uint32_t keyCode);
    // The X key symbol's name ("w", "Escape", "F5"), as desktop shortcut triggers spell keys.
    [[nodiscard]] static std::optional<std::string> keysymName(std::uint32_t keysym);
};

} // namespace quarnvel
