#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class QKeyEvent;

namespace quarnvel {

// The four global shortcuts; the raw value is also the number in their settings keys.
enum class DesktopShortcutAction : std::uint32_t { stayAwake = 1, cleanScreen = 2, mainWindow = 3, fanCooling = 4 };

inline constexpr std::array allDesktopShortcutActions {DesktopShortcutAction::stayAwake,
    DesktopShortcutAction::cleanScreen, DesktopShortcutAction::mainWindow, DesktopShortcutAction::fanCooling};

[[nodiscard]] std::optional<DesktopShortcutAction> desktopShortcutAction(std::uint32_t rawValue);
// The accessible label of the action's recorder button.
[[nodiscard]] QString accessibilityLabel(DesktopShortcutAction action);

// One key combination. Key codes and modifier bits are stored in the layout the settings
// have always used (the classic virtual key codes and Control 0x1000, Option 0x0800,
// Shift 0x0200, Command 0x0100); the back ends translate them.
struct DesktopShortcutBinding {
    static constexpr std::uint32_t command = 0x0100;
    static constexpr std::uint32_t shift = 0x0200;
    static constexpr std::uint32_t option = 0x0800;
    static constexpr std::uint32_t control = 0x1000;
    static constexpr std::uint32_t escapeKey = 53;

    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    QString character;

    bool operator==(const DesktopShortcutBinding &) const = default;

    [[nodiscard]] QString title() const;
    [[nodiscard]] bool valid() const;
    [[nodiscard]] bool sameKeys(const DesktopShortcutBinding &other) const
    {
        return keyCode == other.keyCode && modifiers == other.modifiers;
    }

    // Compact JSON with the keys "keyCode", "modifiers" and "character".
    [[nodiscard]] std::string encoded() const;
    // All three keys required; numbers must fit 32 unsigned bits.
    [[nodiscard]] static std::optional<DesktopShortcutBinding> decoded(const std::string &json);
    // The combination of a key press, when it is a valid one.
    [[nodiscard]] static std::optional<DesktopShortcutBinding> from(const QKeyEvent &event);
    // Stay Awake and Wipe Mode have one; the others start off.
    [[nodiscard]] static std::optional<DesktopShortcutBinding> defaultBinding(DesktopShortcutAction action);
};

} // namespace quarnvel
