#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// One pending Flatpak update as `flatpak remote-ls --updates` lists it.
struct AppsFlatpakUpdate {
    std::string application; // "org.gnome.Maps"
    std::string version; // may be empty: not every application names one
    std::string branch;
    std::string origin;
    std::string commit = {}; // the commit it updates to, as far as Flatpak lists its id; may be empty

    bool operator==(const AppsFlatpakUpdate &) const = default;
};

struct AppsFlatpakUpdates {
    AppsFlatpakUpdates() = delete;

    // The columns asked for, in this order; the output has one tab-separated line per ref.
    static constexpr std::string_view columns = "--columns=application,version,branch,origin,commit";
    static constexpr std::string_view program = "/usr/bin/flatpak";

    // The lines that hold a valid application id, branch and remote name, and a commit id of
    // hexadecimal digits where there is a fifth column; a heading or any other line is left out.
    [[nodiscard]] static std::vector<AppsFlatpakUpdate> parse(std::string_view output);
    // A branch or remote name: letters, digits, "_", "-" and "." only, not leading with "." or "-".
    [[nodiscard]] static bool validName(std::string_view name);
    // What stands for a version Flatpak does not know: the branch and the commit's short id.
    [[nodiscard]] static std::string revision(std::string_view branch, std::string_view commit);
};

} // namespace quarnvel
