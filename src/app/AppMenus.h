#pragma once

#include <QString>

#include <optional>

class QMenu;
class QMenuBar;

namespace quarnvel {

class AppDelegate;

// The main menu, built once at launch. Every item that targets the delegate is always
// enabled; the root model holds the guards.
void installMainMenu(QMenuBar &bar, AppDelegate &delegate);

// What the menu-bar item's menu shows when it opens.
struct UtilityMenuState {
    // "… free on the startup disk", when the disk could be measured.
    std::optional<QString> freeSpace;
    bool awakeActive = false;
    bool wifiLowLatency = false;
};

void fillUtilityMenu(QMenu &menu, AppDelegate &delegate, const UtilityMenuState &state);

} // namespace quarnvel
