#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// What starts with the session here, written in the background-task record grammar the
// startup scan reads: XDG autostart entries as login items, systemd user units as agents.
// It reads only what the account may read, as the account, without following links.
struct AppsStartupBackgroundItems {
    static constexpr std::int64_t maximumEntryBytes = 64 * 1024;

    struct Sources {
        std::uint32_t uid = 0;
        std::string home;                     // the user's folders are reached from here,
        std::string config;                   // or from $XDG_CONFIG_HOME or $XDG_DATA_HOME set
        std::string data;                     // outside it
        std::string userAutostart;            // $XDG_CONFIG_HOME/autostart
        std::vector<std::string> userUnits;   // ~/.config/systemd/user, then ~/.local/share/systemd/user
        std::string systemAutostart;          // /etc/xdg/autostart
        std::vector<std::string> systemUnits; // /etc/systemd/user, then /usr/lib/systemd/user
        std::int64_t maximumEntries = 10'000; // per folder listing

        // The account's folders below home (empty base folders are their defaults), and the
        // system's below systemRoot.
        [[nodiscard]] static Sources forHome(std::uint32_t uid, const std::string &home, const std::string &configHome,
            const std::string &dataHome, const std::string &systemRoot = "/");
    };

    struct Dump {
        std::string text;
        bool complete = true; // false when a folder could not be listed or held too many entries
    };

    [[nodiscard]] static Dump render(const Sources &sources, std::stop_token stop = {});
};

} // namespace quarnvel
