#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// What the desktop shows for an application id: its desktop entry's name and icon.
struct DesktopApplication {
    std::string name;
    std::optional<std::string> icon; // a theme icon's name, or an absolute file

    bool operator==(const DesktopApplication &) const = default;
};

// The desktop entries "<id>.desktop" of the XDG data folders, the first folder that has one
// winning, as a launcher finds them. Each id is read once; used on one thread.
class DesktopApplications {
public:
    explicit DesktopApplications(std::vector<std::string> dataFolders);
    // $XDG_DATA_HOME and $XDG_DATA_DIRS of home, and the Flatpak exports.
    [[nodiscard]] static DesktopApplications production(const std::string &home);

    [[nodiscard]] const std::optional<DesktopApplication> &find(const std::string &id);
    [[nodiscard]] const std::vector<std::string> &dataFolders() const { return m_dataFolders; }

    // The main group's Name= and Icon=; nothing without a name, or for an entry that is no
    // application or is hidden.
    [[nodiscard]] static std::optional<DesktopApplication> read(std::string_view text);

    static constexpr std::size_t maximumEntryBytes = 256 * 1024;

private:
    std::vector<std::string> m_dataFolders;
    std::map<std::string, std::optional<DesktopApplication>, std::less<>> m_found;
};

} // namespace quarnvel
