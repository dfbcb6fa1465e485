#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The one test root a feature that takes an injected fixture accepts: a folder named
// "QuarnvelAppsFixture-<UUID>", owned by this account with no access for others, holding a
// small ".fixture-owner" marker file of this account and a "home" folder.
struct FixtureNamespace {
    FixtureNamespace() = delete;

    // Why a folder of this name is no fixture, or nothing.
    [[nodiscard]] static std::optional<std::string_view> nameRefusal(std::string_view name);
    // Why the opened folder is no fixture (its owner, mode or marker), or nothing.
    [[nodiscard]] static std::optional<std::string_view> folderRefusal(int folderFd);
    // Why the absolute path is no fixture, or nothing: every check above, the folder and its
    // home opened from "/" without following a link.
    [[nodiscard]] static std::optional<std::string> refusal(const std::string &path);
};

} // namespace quarnvel
