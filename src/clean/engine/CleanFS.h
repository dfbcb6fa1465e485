#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanFileRecord.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// The directory that holds one entry, and the entry's own name.
struct CleanParent {
    UniqueFd fd;
    std::string name;
};

// Stateless descriptor-relative file operations shared by every destructive feature.
// Nothing here follows a symbolic link, and below the home folder nothing crosses
// into another device or mount.
struct CleanFS {
    CleanFS() = delete;

    // realpath of the home, or the home unchanged when that fails.
    [[nodiscard]] static std::string canonicalHome(const std::string &home);
    // The current account's canonical home from the password database, never $HOME.
    [[nodiscard]] static CleanResult<std::string> currentHome();

    // The home directory, opened one component at a time from "/" without following links.
    [[nodiscard]] static CleanResult<UniqueFd> openHome(const std::string &home);
    // The non-empty components of path below home; refuses the home itself, siblings
    // that merely share its prefix, ".", "..", NUL, line feed and carriage return.
    [[nodiscard]] static CleanResult<std::vector<std::string>> relativeComponents(
        const std::string &path, const std::string &home);
    // Opens every component but the last below homeFd; homeFd stays open.
    [[nodiscard]] static CleanResult<CleanParent> openParent(const std::vector<std::string> &components, int homeFd);
    // Opens every component as a directory below rootFd (a duplicate of rootFd for none).
    [[nodiscard]] static CleanResult<UniqueFd> openDirectoryBeneath(
        int rootFd, const std::vector<std::string> &components);
    // One child directory, without following a link and on the parent's own mount.
    [[nodiscard]] static CleanResult<UniqueFd> openDirectory(int parentFd, const std::string &name);

    // The names in a directory without "." and "..", sorted by bytes. With a maximum, a
    // directory holding more names is refused before any partial list is returned.
    [[nodiscard]] static CleanResult<std::vector<std::string>> names(
        int fd, std::optional<std::int64_t> maximum, std::stop_token stop = {});

    // The record of one entry of dirFd, taken without following a link.
    [[nodiscard]] static CleanResult<CleanFileRecord> recordAt(
        int dirFd, const std::string &name, std::string relativePath);
};

} // namespace quarnvel
