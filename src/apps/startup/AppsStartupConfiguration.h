#pragma once

#include "apps/startup/AppsStartupBackgroundItems.h"
#include "apps/startup/AppsStartupEnums.h"
#include "foundation/Date.h"
#include "platform/HomeLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One launchd folder: only its direct children are startup property lists.
struct AppsStartupRoot {
    std::string url;
    AppsStartupDomain domain;
    std::uint32_t ownerUID = 0; // the only owner a property list here may have

    bool operator==(const AppsStartupRoot &) const = default;
};

struct AppsStartupConfiguration {
    std::string home;
    std::string trashFolder; // the home Trash every feature moves to; empty: the fixture's, else the default below home
    std::uint32_t uid = 0;
    std::vector<AppsStartupRoot> roots; // scanned in this order
    std::int64_t maximumEntries = 10'000;
    std::int64_t maximumMetadataBytes = 1'048'576;
    std::optional<std::string> fixtureRoot; // automated runs only
    Clock now;
    std::string launchctl; // the program every launchctl line runs
    // The autostart and unit folders the background items are read from and switched in.
    AppsStartupBackgroundItems::Sources entries;
    std::string systemctl; // the program every systemctl line runs
    std::vector<std::string> programFolders; // the session's PATH, where a login item's bare program is found

    // The running account: its real home, the three launchd folders, the current time.
    [[nodiscard]] static AppsStartupConfiguration production();
    // The same for the account's home as the application was started with; the Trash and the
    // autostart and unit folders by the base-directory folders given, the program folders by
    // the session's PATH.
    [[nodiscard]] static AppsStartupConfiguration forHome(
        std::string home, const XdgHomes &xdg = XdgHomes::fromEnvironment());
    // The same for the application's layout: its home and its Trash.
    [[nodiscard]] static AppsStartupConfiguration forLayout(const HomeLayout &layout);

    [[nodiscard]] bool isFixture() const { return fixtureRoot.has_value(); }
    // Home, uid and the fixture root (or "production"), NUL-separated; plans are honoured
    // only under the identity that issued them.
    [[nodiscard]] std::string namespaceIdentity() const;
};

struct AppsStartupProgress {
    std::string path;
    std::int64_t inspected = 0;

    bool operator==(const AppsStartupProgress &) const = default;
};

} // namespace quarnvel
