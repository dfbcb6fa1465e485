#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsFileRecord.h"
#include "apps/inventory/AppsSizeMeasurement.h"
#include "platform/UniqueFd.h"
#include "platform/fs/AbsolutePathFS.h"

#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// How Apps file access opens objects (close-on-exec is added by every open).
inline constexpr int appsDirectoryFlags = pinnedDirectoryFlags;
inline constexpr int appsFileFlags = pinnedFileFlags;

// A pinned parent directory and the last component below it.
using AppsParent = ParentEntry;

struct AppsTreeMeasurement {
    AppsSizeMeasurement size;
    AppsSnapshot snapshot;
    std::vector<AppsIssue> issues; // empty exactly when the size is complete
};

struct AppsBundleMetadata {
    std::string displayName;
    std::vector<std::string> searchNames;
    std::optional<std::string> bundleID;
    std::optional<std::string> version;
    std::optional<std::string> sha256;
    bool isComplete = false;
    std::vector<AppsIssue> issues;
};

using AppsReadObserver = ReadObserver;

// Stateless descriptor-pinned file access of the Apps features: the shared absolute-path
// access with its failures as Apps errors, and Apps' own rules. Long calls check the stop
// token and then end with AppsError::cancelled().
struct AppsFS {
    AppsFS() = delete;

    // Absolute, no NUL, line feed or carriage return, no "." or ".." component.
    [[nodiscard]] static bool validAbsolute(std::string_view path);
    // Strictly below root, textually; nothing is standardized or resolved.
    [[nodiscard]] static bool isWithin(std::string_view path, std::string_view root);

    [[nodiscard]] static AppsResult<UniqueFd> openDirectory(const std::string &path, std::stop_token stop = {});
    [[nodiscard]] static AppsResult<AppsParent> openParent(const std::string &path, std::stop_token stop = {});
    // The names of a directory (without "." and ".."), sorted by bytes; more than limit is refused.
    [[nodiscard]] static AppsResult<std::vector<std::string>> names(
        int dirFd, std::int64_t limit, std::stop_token stop = {});
    // A small single-link regular file, its identity checked again after reading.
    [[nodiscard]] static AppsResult<std::string> readData(const std::string &path, std::int64_t maximumBytes,
        std::optional<std::uint32_t> uid, std::stop_token stop = {}, const AppsReadObserver &observer = {});

    [[nodiscard]] static AppsResult<void> validateFixture(const std::string &path);
    [[nodiscard]] static AppsResult<void> validateContext(const AppsConfiguration &configuration);

    // The trimmed identifier when it is a reverse-DNS name of ASCII letters, digits and "-".
    [[nodiscard]] static std::optional<std::string> validBundleID(const std::optional<std::string> &identifier);
    [[nodiscard]] static bool approvedApplication(const std::string &path, const AppsConfiguration &configuration);
    [[nodiscard]] static bool hasContainerGrant(const std::string &path, const AppsConfiguration &configuration);
    // An ungranted container is left unread and named, unless it is not there: then it hides nothing.
    [[nodiscard]] static bool mayHideContent(const std::string &container);
    [[nodiscard]] static bool isRunning(
        const std::string &path, const std::optional<std::string> &bundleID, const AppsConfiguration &configuration);

    // Fails only when cancelled; every other problem is an issue of an incomplete answer.
    [[nodiscard]] static AppsResult<AppsBundleMetadata> metadata(
        const std::string &bundlePath, const AppsConfiguration &configuration, std::stop_token stop = {});
    // A link in dirFd that points to an application under "/System/".
    [[nodiscard]] static bool isSystemApplicationLink(int dirFd, const std::string &name, const std::string &dirPath);

    // The records, sizes and issues of a whole tree; only cancellation and an item that
    // cannot be reached leave it as an error.
    [[nodiscard]] static AppsResult<AppsTreeMeasurement> measure(
        const std::string &path, const AppsConfiguration &configuration, std::stop_token stop = {});
};

} // namespace quarnvel
