/*
 * Decides whether maintenance tasks may use state that belongs to the real account, and whether a
 * path they found exists. The two guards compare the configured home with the current one, and
 * requirePreferences builds on requireGlobal. pathVerdict chooses between the environment's status
 * function and localTargetState, which walks down from "/" by descriptor and gives up at a
 * symbolic link.
 */
#include "optimize/engine/OptimizeUserMaintenance.h"

#include "foundation/Plural.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <array>
#include <fcntl.h>

namespace quarnvel {

namespace {

// The trailing slash makes these match whole components: "/bin/ls" is under "/bin/", "/binary/ls"
// is not.
constexpr std::array<std::string_view, 7> approvedRoots {
    "/Applications/", "/usr/local/", "/opt/homebrew/", "/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"};

bool isCurrentHome(const std::string &home)
{
    // A current home that cannot be determined counts as different, so the guards refuse rather
    // than assume.
    const auto current = NoFollowFS::currentHome();
    return current && *current == home;
}

} // namespace

OptimizeUserResult<void> OptimizeUserMaintenance::requireGlobal() const
{
    if (!environment.isFixture && !isCurrentHome(configuration.home)) {
        return std::unexpected(OptimizeUserError::refused(
            "Global user state is unavailable for a redirected home. Inject a fixture environment explicitly."));
    }
    return {};
}

OptimizeUserResult<void> OptimizeUserMaintenance::requirePreferences() const
{
    if (auto global = requireGlobal(); !global)
        return global;
    // A fixture passes requireGlobal with a redirected home, yet is refused here if it brought no
    // preference store.
    if (!environment.hasInjectedPreferences && !isCurrentHome(configuration.home)) {
        return std::unexpected(OptimizeUserError::refused(
            "A redirected fixture home requires an injected preference store; live preferences were not accessed."));
    }
    return {};
}

OptimizeNativePathStatus OptimizeUserMaintenance::pathVerdict(const std::string &path) const
{
    if (!environment.isFixture || environment.hasInjectedPathStatus)
        return environment.pathStatus(path);
    switch (localTargetState(path, configuration.home)) {
    case LocalTargetState::absent:
        return OptimizeNativePathStatus::missing;
    case LocalTargetState::present:
        return OptimizeNativePathStatus::exists;
    case LocalTargetState::outside:
        // Becomes unavailable, not missing, so a target that could not be verified is not mistaken
        // for an absent one.
        break;
    }
    return OptimizeNativePathStatus::unavailable;
}

OptimizeUserMaintenance::LocalTargetState OptimizeUserMaintenance::localTargetState(
    const std::string &path, const std::string &home)
{
    const bool approved = path.starts_with(home + "/")
        || std::ranges::any_of(approvedRoots, [&path](std::string_view root) { return path.starts_with(root); });
    if (!approved)
        return LocalTargetState::outside;
    auto folder = sys::openat(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY);
    if (!folder)
        return LocalTargetState::outside;
    const auto pieces = nofollow::pathComponents(path);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string &piece = pieces[i];
        // The prefix test alone would let "/usr/local/../x" through; the ".." is caught here.
        if (piece == "." || piece == ".." || piece.find('\0') != std::string::npos)
            return LocalTargetState::outside;
        const auto status = sys::statAt(folder->get(), piece);
        // ENOENT at any component, not just the last, makes the whole path absent.
        if (!status)
            return status.error().code == ENOENT ? LocalTargetState::absent : LocalTargetState::outside;
        if (status->isSymlink())
            return LocalTargetState::outside;
        // The last component is looked up but not opened, so it may be a file as well as a folder.
        if (i + 1 == pieces.size())
            break;
        auto next = sys::openDirectoryAt(folder->get(), piece);
        if (!next)
            return LocalTargetState::outside;
        // The next lookup is relative to the folder just opened, so renaming an earlier component
        // cannot redirect the walk.
        folder = std::move(next);
    }
    return LocalTargetState::present;
}

std::string OptimizeUserMaintenance::checkOnlyReason(std::int64_t eligible)
{
    return "Check only: " + plural(eligible, "eligible item") + " found. Nothing was changed.";
}

} // namespace quarnvel
