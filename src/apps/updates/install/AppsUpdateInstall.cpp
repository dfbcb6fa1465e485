/*
 * Downloads an update into a private folder, verifies it and replaces the installed app. The
 * checks that need no download run first, then staged does the work and returns at its first
 * failure. Cleanup follows on success and failure alike, and only then may a failed ZIP update be
 * handed to the app's updater or download page. The closures share attachTried and extracted,
 * which tell cleanup what staged left behind.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateEntry.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/install/AppsUpdateArtifactDownloader.h"
#include "apps/updates/install/AppsUpdateExecution.h"
#include "apps/updates/install/AppsUpdateInstallSystem.h"
#include "foundation/FileUrl.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/Utf8.h"

#include <sys/stat.h>

namespace quarnvel {

AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateInstaller::install(const AppsUpdatePlan &plan,
    const AppsUpdateInstallSystem &system, const std::function<void(const AppsUpdateInstallProgress &)> &progress,
    std::stop_token stop) const
{
    const AppsUpdateEntry &entry = plan.entry;
    const AppsApplication &application = entry.application;
    const Abilities abilities = Abilities::of(configuration, system.policy.diskImageTool.has_value());
    if (configuration.isFixture() || fixtureValidation || !supports(entry, abilities) || !entry.source
        || !entry.source->downloadURL)
        return std::unexpected(AppsUpdateError::refused("This update must be finished with its original updater."));
    const AppsUpdateSource &source = *entry.source;
    // Repeats the freshness check here, so install does not depend on its caller having made it.
    if (auto replanned = AppsUpdateExecution {configuration, environment}.plan(entry); !replanned)
        return std::unexpected(replanned.error());
    if (auto target = validateTarget(plan); !target)
        return std::unexpected(target.error());
    if (auto signature = validateSignature(application.url); !signature)
        return std::unexpected(signature.error());
    const std::string &temporary = system.policy.temporaryFolder;
    auto made = makeArtifactRoot(temporary);
    if (!made)
        return std::unexpected(made.error());
    const std::string root = *made;

    // Ignores case, so ".ZIP" counts as well. Whatever else supports() let through is treated as a
    // disk image.
    const bool zip = asciiLowercase(source.downloadURL->pathExtension()) == "zip";
    const std::string artifact = root + (zip ? "/artifact.zip" : "/artifact.dmg");
    bool attachTried = false;
    std::optional<AppsSnapshot> extracted;
    const auto cleanUp = [&]() -> std::optional<std::string> {
        // If the image cannot be detached, the folder stays in place, because the volume is still
        // mounted inside it. The returned text tells the user where.
        if (attachTried && !detach(root, system.policy))
            return " The downloaded image is still mounted at " + root + "/mount.";
        (void)removeArtifactRoot(root, extracted, temporary, configuration.uid);
        return std::nullopt;
    };
    const auto handOff = [&](AppsUpdateFailure failure) -> AppsUpdateResult<AppsUpdateExecutionResult> {
        // A cancelled update must not open a page, and disk image failures are reported as they
        // are.
        if (!zip || failure.isCancelled())
            return std::unexpected(std::move(failure));
        std::optional<AppsUpdateURL> page = source.homepage;
        // Without a homepage the app itself is opened, provided the source names this same app.
        if (!page && source.appURL) {
            if (*source.appURL != application.url)
                return std::unexpected(std::move(failure));
            page = AppsUpdateURL::parse(FileUrl::file(*source.appURL).text());
        }
        if (!page || (page->scheme() != "file" && !AppsUpdateParsing::validateHTTPS(*page)))
            return std::unexpected(std::move(failure));
        const auto metadata = AppsFS::metadata(application.url, configuration);
        // Opens the page just when the app still has the reviewed digest. If a failed replacement
        // altered it, the original failure is reported instead.
        if (!metadata || !metadata->sha256 || *metadata->sha256 != plan.metadataDigest || !environment.open(*page))
            return std::unexpected(std::move(failure));
        return AppsUpdateExecutionResult {AppsUpdateExecutionStatus::openedExternal,
            FriendlyMessage::text(failure.message(), FriendlyMessage::Context::action)
                + " Finish the update with the app’s own updater or download page."};
    };
    const auto staged = [&]() -> AppsUpdateResult<AppsUpdateExecutionResult> {
        // Mode 0700 keeps other users out of the mount point.
        if (::mkdir((root + "/mount").c_str(), 0700) != 0)
            return std::unexpected(AppsError::filesystem("The private update folder could not be created.", errno));
        AppsUpdateArtifactDownloader downloader(artifact, progress, system.loader);
        if (auto fetched = downloader.fetch(*source.downloadURL, stop); !fetched)
            return std::unexpected(fetched.error());
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        if (progress)
            progress(AppsUpdateVerifying {});
        // The checksum is compared before the file is unpacked or mounted, so a damaged download
        // is not opened. Sources without one go straight on to verifiedCandidate.
        if (source.artifactSHA256) {
            auto digest = sha256(artifact, stop);
            if (!digest)
                return std::unexpected(digest.error());
            if (*digest != *source.artifactSHA256)
                return std::unexpected(AppsUpdateError::refused("The downloaded update failed its checksum check."));
        }
        std::string folder = root + "/mount";
        if (zip) {
            auto unpacked = extractZIP(artifact, root, temporary, stop);
            if (!unpacked) {
                // What a failed extraction wrote is the installer's own as well: measured now, it
                // goes with the folder instead of keeping the whole folder for good.
                if (auto partial = AppsFS::measure(root + "/extracted", configuration);
                    partial && partial->snapshot.isComplete)
                    extracted = std::move(partial->snapshot);
                return std::unexpected(unpacked.error());
            }
            // Kept for cleanup, which passes the snapshot on when it removes the folder.
            extracted = unpacked->snapshot;
            folder = unpacked->url;
        } else {
            // Set before the attempt, because a mount that reports failure may still have attached
            // the image, and cleanup must then try to detach it.
            attachTried = true;
            if (auto mounted = mount(root, system.policy, stop); !mounted)
                return std::unexpected(mounted.error());
        }
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        // Picks the app to install from the unpacked or mounted folder. replace receives this
        // choice, so nothing unverified gets that far.
        auto chosen = verifiedCandidate(folder, plan, stop);
        if (!chosen)
            return std::unexpected(chosen.error());
        if (progress)
            progress(AppsUpdateInstalling {});
        return replace(plan, *chosen, stop);
    };
    auto result = staged();
    // Runs before handOff, so the temporary files are dealt with before another updater is opened.
    const auto stillMounted = cleanUp();
    if (!result)
        return handOff(result.error());
    // The update itself succeeded, so a leftover mount adds to the message and leaves the status
    // alone.
    if (stillMounted)
        result->message += *stillMounted;
    return result;
}

} // namespace quarnvel
