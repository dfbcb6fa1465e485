#pragma once

#include "platform/SysError.h"

#include <string>

namespace quarnvel {

// Opening at login is an XDG autostart entry; the entry itself is the only record.
class LoginItem {
public:
    // The desktop asks no approval before autostart, so there is no third state.
    enum class Status { notRegistered, enabled };
    // The application's desktop entry, as installed; its autostart entry has the same name.
    static constexpr const char *desktopEntry = "quarnvel.desktop";

    // autostartFolder: "$XDG_CONFIG_HOME/autostart"; executable: the program the entry starts.
    LoginItem(std::string autostartFolder, std::string executable);
    // This user's autostart folder and this program (/proc/self/exe).
    [[nodiscard]] static LoginItem production();

    [[nodiscard]] Status status() const;
    [[nodiscard]] SysResult<void> registerItem() const;
    [[nodiscard]] SysResult<void> unregisterItem() const;

    [[nodiscard]] const std::string &entryPath() const { return m_entryPath; }
    // The entry's whole text.
    [[nodiscard]] std::string entryText() const;

private:
    // An empty or relative folder (a value left unset) never writes anywhere.
    [[nodiscard]] bool isConfigured() const;

    std::string m_folder;
    std::string m_entryPath;
    std::string m_executable;
};

} // namespace quarnvel
