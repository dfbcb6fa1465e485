#pragma once

#include "apps/startup/AppsStartupEnums.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Whether the program a login item starts is still there, as this account sees it.
enum class AppsStartupProgramState { present, missing, unavailable, externalUnavailable };

// The one rule that tells a login item whose program is gone, shared by the Startup list and
// Optimize's login-item audit.
struct AppsStartupProgram {
    // The program a background record starts, as an absolute path: an autostart entry's URL is
    // its program where its Exec= names one by absolute path; else the entry's Exec= is read and
    // a bare name found in the session's program folders (PATH): the first that holds it, else
    // the name in the first folder, where state() finds it missing. A user unit's is the
    // ExecStart= of its file. None where the record names no program to judge.
    [[nodiscard]] static std::optional<std::string> ofRecord(
        AppsStartupKind kind, const std::string &url, const std::vector<std::string> &programFolders);
    // The folders of the session's PATH, where ofRecord finds a bare name.
    [[nodiscard]] static std::vector<std::string> sessionProgramFolders();
    // Whether a program at path is one the rule judges: any absolute path but below /System.
    [[nodiscard]] static bool judged(std::string_view path);
    // The program at the absolute path, walked from root without following links until a link,
    // from where on the link decides (~/.local/bin holds programs as links).
    [[nodiscard]] static AppsStartupProgramState state(std::string_view path, const std::string &root = "/");
};

} // namespace quarnvel
