#pragma once

#include <QString>

namespace quarnvel {

// Dock icon or menu-bar-only: the desktop has no Dock, but the rule decides whether the
// application may live on in the menu-bar item alone.
enum class ActivationPolicy { regular, accessory };

// The menu-bar item's picture: the coffee cup while Stay Awake shows, else the leaf.
enum class UtilityIcon { leaf, cup };

// The inputs of the menu-bar item and the activation policy, as last applied.
struct UtilityAppearance {
    bool showMenuBar = false;
    bool showStayAwakeIcon = false;
    bool hideDock = false;
    bool awakeActive = false;
    bool awakePaused = false;
    bool windowVisible = false;

    bool operator==(const UtilityAppearance &) const = default;

    [[nodiscard]] bool wantsItem() const { return showMenuBar || (showStayAwakeIcon && awakeActive); }
    [[nodiscard]] UtilityIcon icon() const
    {
        return awakeActive && showStayAwakeIcon ? UtilityIcon::cup : UtilityIcon::leaf;
    }
    [[nodiscard]] QString toolTip() const;
    [[nodiscard]] ActivationPolicy policy() const;
};

} // namespace quarnvel
