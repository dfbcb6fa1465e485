/*
 * Ejects mounted disk images that are read-only, not encrypted and stored outside the protected
 * folders. The inventory comes from an injected source or from the tool's property list, is turned
 * into one record per external mount point, and is then filtered into candidates. Before each
 * detach the inventory is read again and the record must still be identical, so a decision is not
 * applied to a mount that has changed since. The first failure ends the run, and images already
 * detached stay detached.
 */
#include "foundation/SystemTools.h"
#include "foundation/Utf8.h"
#include "optimize/engine/OptimizeUserMaintenance.h"
#include "platform/ExternalVolumes.h"
#include "platform/PathText.h"
#include "platform/PropertyList.h"
#include "platform/SysError.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <array>

namespace quarnvel {

namespace {

constexpr std::string_view diskImageTool = "/usr/bin/hdiutil";
// The trailing slashes limit the match to whole folder names: /System/a.dmg is protected,
// /SystemImages/a.dmg is not.
constexpr std::array<std::string_view, 3> protectedImageFolders {
    "/System/", "/Library/Developer/CoreSimulator/", "/private/var/db/"};

OptimizeUserError inventoryUnavailable()
{
    return OptimizeUserError::refused("Disk-image inventory is unavailable or incomplete.");
}

// The tool's own path where this system has it, else the path the features spell, which
// only an injected runner answers.
std::string toolPath()
{
    return std::string(systemTool(diskImageTool).value_or(diskImageTool));
}

// Text of nothing but white space becomes empty, which lets the failure message leave out the
// details.
std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The path is standardized before the prefix test, so that the folders are compared with one
// spelling and not with whatever form the inventory gave.
bool isCandidate(const OptimizeDiskImage &image)
{
    const std::string path = path::standardized(image.imagePath);
    return image.readOnly && !image.encrypted
        && std::ranges::none_of(
            protectedImageFolders, [&path](std::string_view folder) { return path.starts_with(folder); });
}

} // namespace

// Damage is handled at two levels. If the list is missing or holds something other than
// dictionaries, the whole inventory is an error; a single image without a path or usable entities
// is just left out. An empty list is a valid answer and means that no image is attached.
OptimizeUserResult<std::vector<OptimizeDiskImage>> parseDiskImageInventory(std::string_view data)
{
    const auto parsed = parsePropertyList(data);
    if (!parsed)
        return std::unexpected(inventoryUnavailable());
    const PlistValue *images = parsed->member("images");
    const auto *list = images ? images->get<PlistValue::Array>() : nullptr;
    if (!list
        || !std::ranges::all_of(*list, [](const PlistValue &image) { return image.get<PlistValue::Dictionary>(); }))
        return std::unexpected(inventoryUnavailable());
    std::vector<OptimizeDiskImage> inventory;
    for (const PlistValue &image : *list) {
        const PlistValue *pathValue = image.member("image-path");
        const std::string *path = pathValue ? pathValue->get<std::string>() : nullptr;
        const PlistValue *entitiesValue = image.member("system-entities");
        const auto *entities = entitiesValue ? entitiesValue->get<PlistValue::Array>() : nullptr;
        if (!path || path->empty() || !entities || !std::ranges::all_of(*entities, [](const PlistValue &entity) {
                return entity.get<PlistValue::Dictionary>();
            }))
            continue;
        const PlistValue *writeable = image.member("writeable");
        const PlistValue *encrypted = image.member("image-encrypted");
        // The image counts as read-only only when the key is present, is a boolean and is false. A
        // missing or mistyped value gives false, which keeps the image from becoming a candidate.
        const bool readOnly = writeable && writeable->get<bool>() && !*writeable->get<bool>();
        const bool isEncrypted = encrypted && encrypted->get<bool>() && *encrypted->get<bool>();
        for (const PlistValue &entity : *entities) {
            const PlistValue *mount = entity.member("mount-point");
            const std::string *mountPoint = mount ? mount->get<std::string>() : nullptr;
            // Entities without a mount point, or mounted elsewhere than at the root of an external
            // volume, give no record. An image with two such volumes gives two records with the
            // same path.
            if (!mountPoint || !externalVolume(*mountPoint).root)
                continue;
            const PlistValue *device = entity.member("dev-entry");
            const std::string *deviceText = device ? device->get<std::string>() : nullptr;
            inventory.push_back(
                {*path, deviceText ? *deviceText : std::string(), {*mountPoint}, readOnly, isEncrypted});
        }
    }
    return inventory;
}

OptimizeUserResult<std::vector<OptimizeDiskImage>> OptimizeUserMaintenance::imageInventory(std::stop_token stop) const
{
    if (environment.diskImages)
        return environment.diskImages(stop);
    const ChildCommand command {toolPath(), {"info", "-plist"}, 15, 1'048'576, std::nullopt};
    const auto result = commandRunner->run(command, stop);
    // A cancelled, timed out or truncated run is refused even with exit status 0, since a partial
    // list could pass for a complete one.
    if (!result || result->exitCode != 0 || result->cancelled || result->timedOut || result->truncated)
        return std::unexpected(inventoryUnavailable());
    return parseDiskImageInventory(result->standardOutput);
}

OptimizeUserResult<OptimizeTaskOutcome> OptimizeUserMaintenance::diskImages(TuneUpTask id, std::stop_token stop) const
{
    if (auto global = requireGlobal(); !global)
        return std::unexpected(global.error());
    const auto current = NoFollowFS::currentHome();
    // The real tool reports the images of the whole computer, not those of a redirected home, so
    // it may run only when the configured home is the current user's own.
    if (!environment.diskImages && !(current && *current == configuration.home))
        return std::unexpected(OptimizeUserError::refused(
            "A redirected fixture home requires an injected disk-image inventory; no command was launched."));
    // Linux has no disk-image tool: a real run answers as for any missing tool, rather than
    // failing on the runner's refusal.
    if (!environment.diskImages && !environment.isFixture && !systemTool(diskImageTool))
        return OptimizeTaskOutcome {
            id, OptimizeTaskStatus::skipped, "No disk-image tool is available on this computer", 0};

    const std::vector<OptimizeDiskImage> inventory = QV_TRY(imageInventory(stop));
    std::vector<std::pair<OptimizeDiskImage, std::string>> candidates;
    for (const OptimizeDiskImage &image : inventory) {
        if (!isCandidate(image))
            continue;
        for (const std::string &mountPoint : image.mountPoints) {
            // Repeated here because an injected inventory does not pass through the parser and its
            // mount-point test.
            if (externalVolume(mountPoint).root)
                candidates.emplace_back(image, mountPoint);
        }
    }
    const auto n = static_cast<std::int64_t>(candidates.size());
    if (checkingOnly())
        return checkOnlyOutcome(id, n);
    // Tested after the check-only answer, so that a check with no candidates still reports its
    // count of 0.
    if (n == 0)
        return nothingToFixOutcome(id);

    std::int64_t detached = 0;
    for (const auto &[image, mountPoint] : candidates) {
        // The lambda gives each way of failing a single exit, so the code after it can add the
        // number already detached to the outcome.
        auto done = [&]() -> OptimizeUserResult<void> {
            if (stop.stop_requested())
                return std::unexpected(OptimizeUserError::cancelled());
            const std::vector<OptimizeDiskImage> fresh = QV_TRY(imageInventory(stop));
            // The comparison covers path, device, mount points and both flags. If another image
            // has taken over the same mount point, its path differs and nothing is detached.
            if (std::ranges::find(fresh, image) == fresh.end())
                return std::unexpected(OptimizeUserError::refused("Mounted image state changed; ejection stopped."));
            const ChildCommand command {toolPath(), {"detach", mountPoint}, 20, 65'536, std::nullopt};
            const auto result = commandRunner->run(command, stop);
            if (!result) {
                if (result.error().kind == ChildCommandError::Kind::cancelled)
                    return std::unexpected(OptimizeUserError::cancelled());
                return std::unexpected(OptimizeUserError::refused(result.error().message));
            }
            if (result->exitCode == 0 && !result->cancelled && !result->timedOut && !result->truncated)
                return {};
            // More than one flag may be set, so the order matters: a run that was both cancelled
            // and truncated is described as cancelled, and the exit status is named only when no
            // flag explains the failure.
            const std::string reason = result->cancelled ? "was cancelled"
                : result->timedOut                       ? "timed out"
                : result->truncated                      ? "returned incomplete output"
                                                         : "exited with status " + std::to_string(result->exitCode);
            const std::string details = firstCharacters(trimmed(result->standardError), 512);
            return std::unexpected(
                OptimizeUserError::refused("Disk image at " + mountPoint + " could not be detached: the disk-image tool " + reason
                    + "." + (details.empty() ? "" : " " + details) + " No force-detach was attempted."));
        }();
        // With three candidates and a failure on the second, the outcome is failed with a count of
        // 1 and the third is not tried. Cancellation ends here too, so it is also reported as
        // failed.
        if (!done)
            return OptimizeTaskOutcome {id, OptimizeTaskStatus::failed,
                done.error().message() + " Already detached images remain detached.", detached};
        ++detached;
    }
    return OptimizeTaskOutcome {id, OptimizeTaskStatus::completed, std::nullopt, detached};
}

} // namespace quarnvel
