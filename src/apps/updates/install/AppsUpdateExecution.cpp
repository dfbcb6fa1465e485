/*
 * Decides whether a checked entry may still be acted on, by reading the application again and
 * comparing it with what the check recorded. A match yields a plan stamped with the current time
 * and the recorded digest, which execute later uses to judge age and change. Entries with an
 * origin are passed to planLinux.
 */
#include "apps/updates/install/AppsUpdateExecution.h"

#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateParsing.h"

namespace quarnvel {

namespace {

// A missing key and a value that is not text both give an empty result.
std::optional<std::string> buildVersion(const PlistValue::Dictionary &info)
{
    const auto found = info.find("CFBundleVersion");
    const std::string *text = found == info.end() ? nullptr : found->second.get<std::string>();
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

} // namespace

AppsUpdateResult<AppsUpdatePlan> AppsUpdateExecution::plan(const AppsUpdateEntry &entry) const
{
    const AppsApplication &application = entry.application;
    const auto refresh = [] { return AppsUpdateError::refused("Refresh the update inventory before continuing."); };
    if (entry.status != AppsUpdateCheckStatus::available || !entry.source)
        return std::unexpected(refresh());
    if (application.origin)
        return planLinux(entry);
    if (!AppsFS::approvedApplication(application.url, configuration) || !application.metadataDigest)
        return std::unexpected(refresh());

    auto metadata = AppsFS::metadata(application.url, configuration);
    if (!metadata)
        return std::unexpected(metadata.error());
    // Incomplete metadata counts as changed, because a partial read cannot prove that the app is
    // the same.
    const bool unchanged = metadata->isComplete && metadata->sha256 && metadata->sha256 == application.metadataDigest
        && metadata->bundleID == application.bundleID && metadata->version == entry.installedVersion;
    if (!unchanged)
        return std::unexpected(
            AppsUpdateError::refused("The application changed since the update check. Refresh before continuing."));

    const AppsUpdateSource &source = *entry.source;
    if (source.kind == AppsUpdateSourceKind::sparkle
        && (source.installedBuildVersion || source.availableBuildVersion)) {
        auto info = AppsUpdateParsing::info(application.url);
        if (!info)
            return std::unexpected(info.error());
        // The visible version can stay the same while the build moves on, so Sparkle builds are
        // compared separately. A recorded build does not match a bundle that lacks one.
        if (buildVersion(*info) != source.installedBuildVersion)
            return std::unexpected(AppsUpdateError::refused(
                "The installed Sparkle build changed since the update check. Refresh before continuing."));
    }

    AppsUpdatePlan plan;
    plan.entry = entry;
    plan.metadataDigest = *application.metadataDigest;
    plan.createdAt = environment.now();
    return plan;
}

} // namespace quarnvel
