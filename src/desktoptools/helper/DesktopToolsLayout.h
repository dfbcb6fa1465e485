#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnvel {

// Where the desktop helper reads the hardware and keeps its root-only state. The helper
// itself only uses the compiled-in production value; tests build one over a private
// folder. Never taken from the environment.
struct DesktopToolsLayout {
    static constexpr std::string_view guardianUnitName = "quarnvel-desktop-guardian.service";
    // The folder systemd makes when it runs the system; the guardian needs it.
    static constexpr std::string_view serviceManagerMarker = "/run/systemd/system";

    std::string sysfsRoot; // "/sys"
    std::string stateFolder; // "/var/lib/quarnvel/desktop-tools"
    std::uint32_t ownerUid = 0; // who must own the state folder and what is in it: root
    // The guardian's heartbeat, "/run/quarnvel-desktop-tools"; empty: in the state folder.
    std::string runtimeFolder;

    [[nodiscard]] static DesktopToolsLayout production();

    // The installed helper's files, always at their production paths: the rule and the
    // guardian unit name them, whatever folder a test installs into.
    [[nodiscard]] static std::string helperExecutable(); // below the helper prefix
    [[nodiscard]] static std::string rule(); // "/etc/sudoers.d/quarnvel-desktop-tools"
    [[nodiscard]] static std::string guardianUnit(); // "/etc/systemd/system/quarnvel-desktop-guardian.service"
    // The one sudoers line that lets account run the helper's request line as root.
    [[nodiscard]] static std::string ruleLine(std::string_view account);
    // The installed rule: that line, after a Defaults line that keeps the routine inspect
    // request out of the authentication log.
    [[nodiscard]] static std::string ruleText(std::string_view account);
    // Whether the folder marker (serviceManagerMarker, or a fixture's) is a folder.
    [[nodiscard]] static bool serviceManagerRuns(const std::string &marker);
    // The guardian's systemd unit, made here only.
    [[nodiscard]] static std::string guardianUnitText();

    bool operator==(const DesktopToolsLayout &) const = default;
};

} // namespace quarnvel
