#pragma once

#include "apps/updates/check/AppsUpdateCommand.h"
#include "apps/updates/check/AppsUpdateError.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// Where the launcher's allowed programs live and what their children see. Every path the
// rules spell is taken below root ("" in production), so tests run a fake brew in a
// temporary prefix with the rules unchanged.
struct AppsUpdateProcessPolicy {
    std::string root;
    // The Linux program that runs the disk-image commands; none in production.
    std::optional<std::string> diskImageTool;
    // The user's temporary folder, every link resolved: artefact folders live directly in it.
    std::string temporaryFolder;
    std::string home;
    // $XDG_DATA_HOME, which holds the user's Flatpak installation; empty: ~/.local/share.
    std::string dataHome;
    std::string user;
    uid_t uid = 0;

    [[nodiscard]] static AppsUpdateResult<AppsUpdateProcessPolicy> production();

    [[nodiscard]] std::vector<std::string> brewPaths() const;
    [[nodiscard]] std::string flatpakPath() const;
    // The child's whole environment, in the order the rules give it.
    [[nodiscard]] std::vector<std::string> environment() const;

    // The Homebrew and Flatpak allow-lists; on success the checked real path, which is what is spawned.
    [[nodiscard]] AppsUpdateResult<std::string> validate(const AppsUpdateCommand &command) const;
    // The mount and detach commands for one private artefact folder; on success the program to run.
    [[nodiscard]] AppsUpdateResult<std::string> validateMountCommand(
        const AppsUpdateCommand &command, const std::string &ownedRoot) const;
};

} // namespace quarnvel
