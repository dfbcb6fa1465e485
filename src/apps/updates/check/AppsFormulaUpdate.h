#pragma once

#include <string>

namespace quarnvel {

// One outdated Homebrew formula, as one Homebrew installation reported it.
struct AppsFormulaUpdate {
    std::string token;
    std::string installedVersion;
    std::string availableVersion;
    std::string brewPath; // the Homebrew executable, a file path

    // Homebrew path, NUL, token: the same formula under two Homebrews is two rows.
    [[nodiscard]] std::string id() const { return brewPath + '\0' + token; }

    bool operator==(const AppsFormulaUpdate &) const = default;
};

} // namespace quarnvel
