#pragma once

#include <cstdint>
#include <string>

namespace quarnvel {

// Where the desktop helper reads the hardware and keeps its root-only state. The helper
// itself only uses the compiled-in production value; tests build one over a private
// folder. Never taken from the environment.
struct DesktopToolsLayout {
    std::string sysfsRoot; // "/sys"
    std::string stateFolder; // "/var/lib/quarnvel/desktop-tools"
    std::uint32_t ownerUid = 0; // who must own the state folder and what is in it: root

    [[nodiscard]] static DesktopToolsLayout production();

    bool operator==(const DesktopToolsLayout &) const = default;
};

} // namespace quarnvel
