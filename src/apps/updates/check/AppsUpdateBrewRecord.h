#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One installed Homebrew cask.
struct AppsUpdateBrewRecord {
    std::string token; // passes the token rule
    std::string brewPath; // the Homebrew executable that named it, a file path
    std::vector<std::string> appNames; // bundle file names, in the cask's order
    std::optional<std::string> availableVersion; // only when Homebrew finds it outdated

    bool operator==(const AppsUpdateBrewRecord &) const = default;
};

} // namespace quarnvel
