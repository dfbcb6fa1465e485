#pragma once

#include "platform/UniqueFd.h"
#include "platform/fs/FileError.h"
#include "platform/fs/FileRecord.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// The directory that holds one entry, and the entry's own name.
struct ParentEntry {
    UniqueFd fd;
    std::string name;
};

// A listing cut at its bound; names keep the file system's order.
struct DirectoryListing {
    std::vector<std::string> names;
    bool truncated = false;
};

// Names of the failures of one listing: the descriptor's duplicate, then the stream.
struct ListingWords {
    const char *duplicate;
    const char *listing;
};

// Stateless descriptor-relative file operations shared by every destructive feature.
// Nothing here follows a symbolic link, and below the home folder nothing crosses
// into another device or mount.
struct NoFollowFS {
    NoFollowFS() = delete;

    // realpath of the home, or the home unchanged when that fails.
    [[nodiscard]] static std::string canonicalHome(const std::string &home);
    // The current account's canonical home from the password database, never $HOME.
    [[nodiscard]] static FileResult<std::string> currentHome();

    // An absolute folder with no NUL byte and no "." or ".." component, opened one component
    // at a time from "/" without following links; mounts may be crossed. A failed step names
    // the whole path.
    [[nodiscard]] static FileResult<UniqueFd> openAbsolute(const std::string &path);
    // The home directory, opened one component at a time from "/" without following links.
    [[nodiscard]] static FileResult<UniqueFd> openHome(const std::string &home);
    // The non-empty components of path below home; refuses the home itself, siblings
    // that merely share its prefix, ".", "..", NUL, line feed and carriage return.
    [[nodiscard]] static FileResult<std::vector<std::string>> relativeComponents(
        const std::string &path, const std::string &home);
    // Opens every component but the last below homeFd; homeFd stays open.
    [[nodiscard]] static FileResult<ParentEntry> openParent(const std::vector<std::string> &components, int homeFd);
    // The folder holding path and its last name: the folder named by the first rootLength bytes
    // ("/" for 0), then every component below it without following a link, across mounts as
    // the finders' walks go. A root in home (so spelled, or its links leading there) is reached
    // from the home one name at a time without following a link, and refused (ELOOP) once its
    // links lead out of the home; a root chosen elsewhere is opened through the links in its
    // own path. Paths longer than the system takes whole are reached as well.
    [[nodiscard]] static FileResult<ParentEntry> openParentBelowRoot(
        const std::string &path, std::size_t rootLength, const std::string &home);
    // Opens every component as a directory below rootFd (a duplicate of rootFd for none),
    // checking for cancellation before each step. duplicateWord names a failed duplicate.
    [[nodiscard]] static FileResult<UniqueFd> openDirectoryBeneath(int rootFd, std::span<const std::string> components,
        std::stop_token stop = {}, const char *duplicateWord = "home descriptor");
    // One child directory, without following a link and on the parent's own mount.
    [[nodiscard]] static FileResult<UniqueFd> openDirectory(int parentFd, const std::string &name);

    // The names in a directory without "." and "..", sorted by bytes. With a maximum, a
    // directory holding more names is refused before any partial list is returned.
    [[nodiscard]] static FileResult<std::vector<std::string>> names(
        int fd, std::optional<std::int64_t> maximum, std::stop_token stop = {});

    // The names of a directory without "." and "..", at most limit of them (none: no bound);
    // the first name beyond the bound ends the listing as truncated. fd stays open and
    // keeps its position: a duplicate is read from the start.
    [[nodiscard]] static FileResult<DirectoryListing> listNames(
        int fd, std::optional<std::int64_t> limit, ListingWords words, std::stop_token stop);

    // The record of one entry of dirFd, taken without following a link.
    [[nodiscard]] static FileResult<FileRecord> recordAt(int dirFd, const std::string &name, std::string relativePath);
};

} // namespace quarnvel
