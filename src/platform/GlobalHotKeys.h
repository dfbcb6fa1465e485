#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarnvel {

// System-wide hot keys. Modifiers use the stored shortcut bits (Control 0x1000, Option
// 0x0800, Shift 0x0200, Command 0x0100); keys are X key symbols.
class GlobalHotKeys {
public:
    virtual ~GlobalHotKeys() = default;

    // 0 once presses can arrive; otherwise a status number for the user's sentence.
    [[nodiscard]] virtual int start() = 0;
    virtual void stop() = 0;
    // false when the combination cannot be taken (another client holds it).
    [[nodiscard]] virtual bool grab(std::uint32_t id, std::uint32_t keysym, std::uint32_t modifiers) = 0;
    virtual void release(std::uint32_t id) = 0;
    // The descriptor that becomes readable when presses wait; -1 while stopped.
    [[nodiscard]] virtual int eventDescriptor() const = 0;
    // The identifiers pressed since the last call, in order.
    [[nodiscard]] virtual std::vector<std::uint32_t> takePresses() = 0;
    // Grabs refused after grab() returned: a back end that must ask someone else (the
    // desktop's portal) answers later, and wakes the descriptor when it does.
    [[nodiscard]] virtual std::vector<std::uint32_t> takeRefusals() { return {}; }

    // X11 in an X11 session; otherwise (Wayland, no display) a back end whose start() fails.
    // The application's Wayland back end is the desktop portal, which needs D-Bus.
    [[nodiscard]] static std::unique_ptr<GlobalHotKeys> production();
    [[nodiscard]] static std::unique_ptr<GlobalHotKeys> unavailable();
};

} // namespace quarnvel
