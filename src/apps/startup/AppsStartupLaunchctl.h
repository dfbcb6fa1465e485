#pragma once

#include "foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The launchd stand-in behind "quarnvel-launchctl": it answers the startup feature's
// launchctl lines from one JSON state file per domain, recording jobs and never running
// them. Writers hold the state's flock; readers read without it.
struct AppsStartupLaunchctl {
    static constexpr const char *stateFileName = "state.json";
    static constexpr std::int64_t maximumPlistBytes = 1'048'576;

    struct Environment {
        std::uint32_t uid = 0;          // the account whose gui domain this process may use
        bool privileged = false;        // may change the system domain
        std::string userStateFolder;    // the gui domain of uid
        std::string systemStateFolder;
        Clock now = systemNow;

        // The stand-in installed at executable: a copy in a command-runner fixture folder
        // keeps both domains in that folder; otherwise the account's state folder and the
        // system's root-owned one. Nothing when the account's home is unknown.
        [[nodiscard]] static std::optional<Environment> forExecutable(const std::string &executable, std::uint32_t uid);
    };

    struct Output {
        int exitCode = 0;
        std::string standardOutput;
        std::string standardError;

        bool operator==(const Output &) const = default;
    };

    [[nodiscard]] static Output run(const std::vector<std::string> &arguments, const Environment &environment);

    // The uid of a "gui/<uid>" domain or service target, when the line names one.
    [[nodiscard]] static std::optional<std::uint32_t> guiAccount(const std::vector<std::string> &arguments);
};

} // namespace quarnvel
