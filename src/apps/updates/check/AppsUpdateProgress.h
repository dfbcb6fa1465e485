#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quarnvel {

// Progress of one update check.
struct AppsUpdateProgress {
    enum class Phase { fetchingSources, checkingApps, finished };

    std::int64_t completed = 0;
    std::int64_t total = 0;
    std::string name;
    Phase phase = Phase::fetchingSources;

    bool operator==(const AppsUpdateProgress &) const = default;
};

// The direct installer's progress: bytes downloaded, then verifying, then installing.
struct AppsUpdateDownloading {
    std::int64_t received = 0;
    std::optional<std::int64_t> total; // absent when the server announced no size

    bool operator==(const AppsUpdateDownloading &) const = default;
};
struct AppsUpdateVerifying {
    bool operator==(const AppsUpdateVerifying &) const = default;
};
struct AppsUpdateInstalling {
    bool operator==(const AppsUpdateInstalling &) const = default;
};
using AppsUpdateInstallProgress = std::variant<AppsUpdateDownloading, AppsUpdateVerifying, AppsUpdateInstalling>;

} // namespace quarnvel
