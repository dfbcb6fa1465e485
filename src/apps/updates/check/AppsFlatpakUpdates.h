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

    bool operator==(const AppsFlatpakUpdate &) const = default;
};

struct AppsFlatpakUpdates {
    AppsFlatpakUpdates() = delete;

    // The columns asked for, in this order; the output has one tab-separated line per ref.
    static constexpr std::string_view columns = "--columns=application,version,branch,origin";
    static constexpr std::string_view program = "/usr/bin/flatpak";

    // The lines that hold a valid application id, branch and remote name; a heading or
    // any other line is left out.
    [[nodiscard]] static std::vector<AppsFlatpakUpdate> parse(std::string_view output);
    // A branch or remote name: letters, digits, "_", "-" and "." only, not leading with "." or "-".
    [[nodiscard]] static bool validName(std::string_view name);
};

} // namespace quarnvel
