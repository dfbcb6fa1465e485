#pragma once

#include "apps/startup/AppsStartupEnums.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Whether the program a login item starts is still there, as this account sees it.
enum class AppsStartupProgramState { present, missing, unavailable, externalUnavailable };

// The one rule that tells a login item whose program is gone, shared by the Startup list and
// Optimize's login-item audit.
struct AppsStartupProgram {
    // The program a background record starts: an autostart entry's URL is its program where
    // its Exec= names one by absolute path (else the entry file itself); a user unit's is the
    // unit file, whose ExecStart= names the program.
    [[nodiscard]] static std::optional<std::string> ofRecord(AppsStartupKind kind, const std::string &url);
    // Whether a program at path is one the rule judges: below the home folder, /opt or
    // /usr/local (or the macOS application folders), or in a Trash; never below /System.
    [[nodiscard]] static bool judged(std::string_view path, const std::string &home);
    // The program at the absolute path, walked from root without following links until a link,
    // from where on the link decides (~/.local/bin holds programs as links).
    [[nodiscard]] static AppsStartupProgramState state(std::string_view path, const std::string &root = "/");
};

} // namespace quarnvel
