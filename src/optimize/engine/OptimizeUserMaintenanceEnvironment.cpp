/*
 * Assembles the functions and stores through which maintenance tasks reach the system. The
 * constructor notes whether preferences and a path status were injected before it fills the gaps
 * with live defaults, so the flags still tell the two cases apart afterwards. live() supplies one
 * shared instance built on those defaults.
 */
#include "optimize/engine/OptimizeUserMaintenanceEnvironment.h"

#include "optimize/engine/OptimizeLivePreferences.h"
#include "optimize/engine/OptimizeNativeApplication.h"
#include "platform/ApplicationIdentity.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <fcntl.h>

namespace quarnvel {

// The two flags read the members, since the parameters have been moved from by then. preferences
// and pathStatus must therefore be declared before their flags in the class.
OptimizeUserMaintenanceEnvironment::OptimizeUserMaintenanceEnvironment(bool fixture, Clock clock,
    ApplicationCheck exists, std::shared_ptr<const OptimizePreferenceAccess> store, NotificationDatabase database,
    std::optional<std::vector<std::string>> linkRoots, DiskImages images, RestartNotificationCenter restart,
    PathStatus status, TrashItem trash, ApplicationCheck running)
    : isFixture(fixture)
    , now(std::move(clock))
    , applicationExists(std::move(exists))
    , applicationIsRunning(std::move(running))
    , preferences(std::move(store))
    , hasInjectedPreferences(preferences != nullptr)
    , notificationDatabase(std::move(database))
    , commandLinkRoots(std::move(linkRoots))
    , diskImages(std::move(images))
    , restartNotificationCenter(std::move(restart))
    , pathStatus(std::move(status))
    , hasInjectedPathStatus(static_cast<bool>(pathStatus))
    , trashItem(std::move(trash))
{
    // Three members get a default here; other callables passed as null stay empty.
    if (!applicationIsRunning)
        applicationIsRunning
            = [](std::string_view identifier) { return OptimizeNativeApplication::isRunning(identifier); };
    if (!preferences)
        preferences = std::make_shared<const OptimizeLivePreferences>(OptimizeLivePreferences::production());
    if (!pathStatus)
        pathStatus = livePathStatus;
}

const OptimizeUserMaintenanceEnvironment &OptimizeUserMaintenanceEnvironment::live()
{
    // Built once, on the first call; C++ makes that initialization thread-safe.
    static const OptimizeUserMaintenanceEnvironment environment(
        false, [] { return std::chrono::system_clock::now(); },
        [](std::string_view identifier) {
            const auto home = NoFollowFS::currentHome();
            // An unknown home gives false, so the application counts as not installed.
            return home && InstalledApplications::production(*home).contains(identifier);
        },
        nullptr, nullptr, std::nullopt, nullptr, nullptr, nullptr, nullptr, nullptr);
    return environment;
}

OptimizeNativePathStatus livePathStatus(const std::string &path)
{
    // Links are followed, so a dangling symbolic link gives ENOENT and reads as missing.
    const auto status = sys::statFollowingLinks(AT_FDCWD, path);
    if (status)
        return OptimizeNativePathStatus::exists;
    const int code = status.error().code;
    // ENOTDIR arises when a regular file stands where the path needs a folder, so nothing can
    // exist below it. Other codes, such as EACCES, leave the question open.
    return code == ENOENT || code == ENOTDIR ? OptimizeNativePathStatus::missing
                                             : OptimizeNativePathStatus::unavailable;
}

} // namespace quarnvel
