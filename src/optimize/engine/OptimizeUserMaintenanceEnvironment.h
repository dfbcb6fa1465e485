#pragma once

#include "optimize/engine/OptimizeDiskImage.h"
#include "optimize/engine/OptimizePreferenceAccess.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

enum class OptimizeNativePathStatus { exists, missing, unavailable };

// The hooks through which user-side tasks see the clock, applications, preferences, paths
// and the Trash. A fixture with a redirected home injects every hook that would reach the
// real account; an empty optional hook means the task's own default.
struct OptimizeUserMaintenanceEnvironment {
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using ApplicationCheck = std::function<bool(std::string_view bundleIdentifier)>;
    using NotificationDatabase = std::function<OptimizeUserResult<std::optional<std::string>>()>;
    using DiskImages = std::function<OptimizeUserResult<std::vector<OptimizeDiskImage>>(std::stop_token)>;
    using RestartNotificationCenter = std::function<OptimizeUserResult<void>(std::stop_token)>;
    using PathStatus = std::function<OptimizeNativePathStatus(const std::string &path)>;
    // Moves the entry name of the pinned folder parentFd, at path, to the Trash.
    using TrashItem = std::function<OptimizeUserResult<void>(
        int parentFd, const std::string &name, const std::string &path, std::stop_token)>;

    // An absent preferences, pathStatus or applicationIsRunning takes the live one.
    OptimizeUserMaintenanceEnvironment(bool isFixture, Clock now, ApplicationCheck applicationExists,
        std::shared_ptr<const OptimizePreferenceAccess> preferences, NotificationDatabase notificationDatabase,
        std::optional<std::vector<std::string>> commandLinkRoots, DiskImages diskImages,
        RestartNotificationCenter restartNotificationCenter, PathStatus pathStatus, TrashItem trashItem,
        ApplicationCheck applicationIsRunning);

    // The real system, built once.
    [[nodiscard]] static const OptimizeUserMaintenanceEnvironment &live();

    bool isFixture;
    Clock now;
    ApplicationCheck applicationExists;
    ApplicationCheck applicationIsRunning;
    std::shared_ptr<const OptimizePreferenceAccess> preferences;
    bool hasInjectedPreferences;
    NotificationDatabase notificationDatabase;
    std::optional<std::vector<std::string>> commandLinkRoots; // nothing: the audit's default folders
    DiskImages diskImages; // empty: the inventory comes from the disk-image tool
    RestartNotificationCenter restartNotificationCenter;
    PathStatus pathStatus;
    bool hasInjectedPathStatus;
    TrashItem trashItem;
};

// stat following links: exists, missing for ENOENT and ENOTDIR, else unavailable.
[[nodiscard]] OptimizeNativePathStatus livePathStatus(const std::string &path);

} // namespace quarnvel
