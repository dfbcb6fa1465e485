/*
 * Gets the new application out of a downloaded ZIP or disk image. A ZIP is checked, unpacked into
 * a fresh folder and measured; a disk image is attached read-only inside its artefact folder and
 * detached by a separate call. A folder is then searched for bundles, and the one that matches the
 * plan must pass verification and be the only such bundle.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/install/AppsUpdateProcess.h"
#include "apps/updates/install/AppsUpdateZip.h"
#include "apps/updates/install/AppsUpdateZipPinnedArchive.h"
#include "apps/updates/install/AppsUpdateZipPreparedExtraction.h"
#include "platform/Sys.h"

#include <memory>

namespace quarnvel {

namespace {

// Bounds how many names are read from a folder when looking for bundles.
constexpr std::int64_t candidateNameLimit = 500;
// 12 GiB, the cap handed to the preflight for a ZIP's unpacked size.
constexpr std::int64_t maximumExpandedBytes = 12'884'901'888;

AppsUpdateError notMounted()
{
    return AppsUpdateError::refused("The downloaded disk image could not be mounted read-only.");
}

// The mount answer names our mount point among its entities.
bool namesMountPoint(const PlistValue &answer, const std::string &mountPoint)
{
    // A wrong shape at any level counts as "not mounted", not as a separate error.
    const auto *top = answer.get<PlistValue::Dictionary>();
    if (!top || !top->contains("system-entities"))
        return false;
    const auto *list = top->at("system-entities").get<PlistValue::Array>();
    if (!list)
        return false;
    bool found = false;
    // Goes through the whole list even after a match, since one entity that is not a dictionary
    // spoils the answer. An entity without a mount point is merely passed over.
    for (const PlistValue &entity : *list) {
        const auto *fields = entity.get<PlistValue::Dictionary>();
        if (!fields)
            return false;
        const auto point = fields->find("mount-point");
        const auto *text = point == fields->end() ? nullptr : point->second.get<std::string>();
        found = found || (text && *text == mountPoint);
    }
    return found;
}

} // namespace

// The order matters: the archive is pinned, its manifest is made under the limits, and extraction
// comes after both, so a refused archive has no entries written. The result is measured from disk,
// not taken from the manifest.
AppsUpdateResult<AppsUpdateInstaller::Extracted> AppsUpdateInstaller::extractZIP(const std::string &artifact,
    const std::string &root, const std::string &temporaryFolder, std::stop_token stop) const
{
    auto folder = AppsFS::openDirectory(root, stop);
    if (!folder)
        return std::unexpected(folder.error());
    // mkdirat fails if the name exists, so root must not hold an earlier "extracted" and nothing
    // old can mix with the new files.
    if (auto made = sys::mkdirat(folder->get(), "extracted", 0700); !made)
        return std::unexpected(
            AppsError::filesystem("The update could not be unpacked in its folder.", made.error().code));
    const std::string extracted = root + "/extracted";
    auto pinned = AppsUpdateZipPinnedArchive::pin(artifact);
    if (!pinned)
        return std::unexpected(pinned.error());
    // Shared so that the preflight and the extraction read the same pinned archive, and not a file
    // opened again by its path.
    auto archive = std::make_shared<const AppsUpdateZipPinnedArchive>(std::move(*pinned));
    auto prepared = AppsUpdateZipPreparedExtraction::create(archive, extracted, temporaryFolder);
    if (!prepared)
        return std::unexpected(prepared.error());
    auto manifest = AppsUpdateZip::preflight(*archive, configuration.maximumEntriesPerItem, maximumExpandedBytes, stop);
    if (!manifest)
        return std::unexpected(manifest.error());
    (*prepared)->setManifest(std::move(*manifest));
    if (auto written = (*prepared)->extract(stop); !written)
        return std::unexpected(written.error());
    auto measured = AppsFS::measure(extracted, configuration, stop);
    if (!measured)
        return std::unexpected(measured.error());
    // An incomplete measurement is refused, because the snapshot returned here has to describe the
    // whole unpacked tree.
    if (!measured->snapshot.isComplete)
        return std::unexpected(
            AppsUpdateError::refused("The descriptor-extracted ZIP update could not be completely measured."));
    return Extracted {extracted, std::move(measured->snapshot)};
}

// Looks at direct children only. Hidden names, plain files and entries whose status can't be read
// are skipped without an error.
AppsUpdateResult<std::vector<std::string>> AppsUpdateInstaller::candidates(const std::string &folder)
{
    auto directory = AppsFS::openDirectory(folder);
    if (!directory)
        return std::unexpected(directory.error());
    auto names = AppsFS::names(directory->get(), candidateNameLimit);
    if (!names)
        return std::unexpected(names.error());
    std::vector<std::string> bundles;
    for (const std::string &name : *names) {
        if (!name.ends_with(".app") || name.starts_with('.'))
            continue;
        const auto status = sys::statAt(directory->get(), name);
        if (status && status->isDirectory())
            bundles.push_back(folder + "/" + name);
    }
    return bundles;
}

// Narrows the bundles by identifier before the full verification, so an unrelated application
// beside the right one does no harm.
AppsUpdateResult<std::string> AppsUpdateInstaller::verifiedCandidate(
    const std::string &folder, const AppsUpdatePlan &plan, std::stop_token stop) const
{
    auto bundles = candidates(folder);
    if (!bundles)
        return std::unexpected(bundles.error());
    std::vector<std::string> verified;
    for (const std::string &bundle : *bundles) {
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        const auto info = AppsUpdateParsing::info(bundle);
        std::optional<std::string> identifier;
        if (info) {
            const auto found = info->find("CFBundleIdentifier");
            if (const auto *text = found == info->end() ? nullptr : found->second.get<std::string>())
                identifier = *text;
        }
        if (identifier != plan.entry.application.bundleID)
            continue;
        // A bundle with the right identifier that fails verification ends the search; it is not
        // skipped in favour of another.
        if (auto checked = verifyCandidate(bundle, plan, std::nullopt, stop); !checked)
            return std::unexpected(checked.error());
        verified.push_back(bundle);
    }
    // None and several are both refused: with two verified copies there is no rule for choosing
    // between them.
    if (verified.size() != 1)
        return std::unexpected(
            AppsUpdateError::refused("The disk image does not contain exactly one verified matching app."));
    return verified.front();
}

// Attaches root's artifact.dmg at root's mount folder. The policy requires both to exist
// beforehand, along with the owner marker.
AppsUpdateResult<void> AppsUpdateInstaller::mount(
    const std::string &root, const AppsUpdateProcessPolicy &policy, std::stop_token stop)
{
    const std::string mountPoint = root + "/mount";
    const AppsUpdateCommand command {std::string(diskImageProgram),
        {"attach", "-readonly", "-nobrowse", "-noautoopen", "-owners", "off", "-mountpoint", mountPoint, "-plist",
            root + "/artifact.dmg"},
        60};
    auto result = AppsUpdateProcess::runArtifact(command, root, policy, stop);
    if (!result)
        return std::unexpected(result.error());
    // The flags are tested beside the exit code, as truncated output could not be relied on as a
    // property list.
    if (result->exitCode != 0 || result->timedOut || result->cancelled || result->truncated)
        return std::unexpected(notMounted());
    const auto answer = parsePropertyList(result->stdoutText);
    if (!answer)
        return std::unexpected(AppsUpdateParsing::unreadableData());
    // Exit code 0 alone is not enough: the answer must name our own folder, or the later search
    // would look at an empty one.
    if (!namesMountPoint(*answer, mountPoint))
        return std::unexpected(notMounted());
    return {};
}

// Gives a plain yes or no, so a refusal by the policy, a launch failure and a timeout look the
// same to the caller.
bool AppsUpdateInstaller::detach(const std::string &root, const AppsUpdateProcessPolicy &policy)
{
    // A stop token of its own: a cancelled installation still detaches its image.
    const auto result
        = AppsUpdateProcess::runArtifact({std::string(diskImageProgram), {"detach", root + "/mount"}, 30}, root, policy, {});
    return result && result->exitCode == 0 && !result->timedOut;
}

} // namespace quarnvel
