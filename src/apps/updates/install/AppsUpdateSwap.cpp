/*
 * Replaces an installed application bundle with a verified candidate and keeps the old one
 * recoverable if a step fails. The replacement is copied into a new stage directory beside the
 * application and checked there; then the installed bundle is renamed to a hidden backup name and
 * the staged one is renamed into its place. Failures before the capture leave through failStaging,
 * those after it through restore, and those after the swap through rollBack, which itself ends in
 * one of the other two. These steps share the pinned folder descriptors and the identities
 * recorded along the way. After a success the backup goes to the Trash or stays, and the message
 * tells the user which.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsLocalTrashTransport.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "foundation/TrashFailure.h"
#include "foundation/Uuid.h"
#include "platform/fs/CopyTree.h"
#include "platform/Sys.h"
#include "platform/TrashMove.h"

#include <chrono>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

using namespace std::chrono_literals;

// As deep as a candidate may be nested when it is verified.
constexpr int bundleDepthLimit = 128;

// The unexpected wrapper converts to an AppsUpdateResult of any value type, so validateTarget,
// replace and the captureMatches lambda can return it directly.
std::unexpected<AppsUpdateFailure> refused(std::string sentence)
{
    return std::unexpected(AppsUpdateFailure(AppsUpdateError::refused(std::move(sentence))));
}

// Device, inode, owner and type: what stays when an entry is only renamed.
bool sameEntry(const RawStat &a, const RawStat &b)
{
    // S_IFMT masks out the permission bits, so a chmod between two looks does not make a different
    // entry: 0100755 and 0100700 both reduce to 0100000.
    return a.sameObject(b) && a.owner == b.owner && (a.mode & S_IFMT) == (b.mode & S_IFMT);
}

std::optional<std::string> text(const PlistValue::Dictionary &info, const std::string &key)
{
    const auto found = info.find(key);
    const std::string *value = found == info.end() ? nullptr : found->second.get<std::string>();
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

} // namespace

// Runs twice in replace, before staging and again right before the capture, because copying and
// verifying take time in which the application may change or be started. It changes nothing on
// disk, and the full measurement of the tree comes last, after the smaller checks.
AppsUpdateResult<void> AppsUpdateInstaller::validateTarget(const AppsUpdatePlan &plan) const
{
    const AppsApplication &application = plan.entry.application;
    if (auto context = AppsFS::validateContext(configuration); !context)
        return std::unexpected(context.error());
    const auto root = application.snapshot.root();
    // The accepted window is closed at both ends: a plan made at 10:00:00 passes from 09:59:00 to
    // 11:00:00. The second test is needed because a clock far behind the plan gives a negative
    // age, which the first test alone would accept.
    const bool fresh = environment.now() - plan.createdAt <= 3600s;
    const bool notAhead = environment.now() >= plan.createdAt - 60s;
    if (!AppsFS::approvedApplication(application.url, configuration) || !root || root->uid != configuration.uid
        || !fresh || !notAhead)
        return refused("The reviewed application is no longer eligible for replacement.");
    if (AppsFS::isRunning(application.url, application.bundleID, configuration))
        return refused("Quit " + application.displayName + " before trying again.");
    auto metadata = AppsFS::metadata(application.url, configuration);
    if (!metadata)
        return std::unexpected(metadata.error());
    if (!metadata->isComplete || !metadata->sha256 || *metadata->sha256 != plan.metadataDigest
        || metadata->version != plan.entry.installedVersion || metadata->bundleID != application.bundleID)
        return refused("The installed app changed after review.");
    auto measured = AppsFS::measure(application.url, configuration);
    if (!measured)
        return std::unexpected(measured.error());
    // Both snapshots must be complete, since two partial lists could agree while a changed file is
    // absent from them. Nothing has been renamed yet, so the records are compared exactly, without
    // the allowance that sameRenamedSnapshot makes.
    if (!measured->snapshot.isComplete || !application.snapshot.isComplete
        || measured->snapshot.records != application.snapshot.records)
        return refused("The installed app files changed after review. Refresh before retrying.");
    return {};
}

// The candidate is copied rather than moved, so this method leaves the caller's bundle where it
// is. An error after the capture can carry the backup path in its sentence; callers should show
// it, as the user may need it to recover the app.
AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateInstaller::replace(
    const AppsUpdatePlan &plan, const std::string &candidate, std::stop_token stop) const
{
    const AppsApplication &application = plan.entry.application;
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    if (auto target = validateTarget(plan); !target)
        return std::unexpected(target.error());
    // Every rename of the swap: exclusive, within one directory. A file system that cannot
    // promise that fails the rename; nothing falls back to a plain rename.
    const auto renameExclusively = [this](int fromFd, const std::string &from, int toFd, const std::string &to) {
        // The hook, when set, sees each rename before it happens and can make it fail by returning
        // false, which sends the swap down the same path as a real rename error.
        if (beforeRename && !beforeRename(from, to))
            return false;
        // With RENAME_NOREPLACE the kernel itself refuses an occupied target name, so an entry
        // that appears just before the call is not overwritten.
        return sys::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE).has_value();
    };
    // Splits at the last slash: "/opt/apps/Demo.app" gives the folder "/opt/apps" and the entry
    // name "Demo.app".
    const std::size_t slash = application.url.rfind('/');
    const std::string parentPath = application.url.substr(0, slash);
    const std::string bundle = application.url.substr(slash + 1);
    std::optional<SigningPolicy> policy;
    // The signing identity is read while the old app is still at its own path, then reused for the
    // staged copy, the backup and the installed update. Under fixtureValidation the policy stays
    // empty, and captureMatches then skips its signature check.
    if (!fixtureValidation) {
        auto installed = signingPolicy(application.url);
        if (!installed)
            return std::unexpected(installed.error());
        policy = std::move(*installed);
    }
    auto parent = AppsFS::openDirectory(parentPath);
    if (!parent)
        return std::unexpected(parent.error());
    const int parentFd = parent->get();
    const auto parentStat = sys::fstat(parentFd);
    // The folder must belong to root or the configured user and must not be writable by everyone:
    // mode 0775 passes, 0777 is refused.
    if (!parentStat || (parentStat->owner != 0 && parentStat->owner != configuration.uid) || (parentStat->mode & 0002))
        return refused("The application folder is not owned and writable by this account.");

    // The stage sits in the application's own folder because a rename cannot cross file systems.
    // mkdirat fails on an existing name, so success means that this call created the directory.
    const std::string stageName = ".QuarnvelUpdate-" + Uuid::random().toString();
    if (!sys::mkdirat(parentFd, stageName, 0700))
        return refused("Could not create the private update stage.");
    // O_NOFOLLOW and O_DIRECTORY turn away a link or a file under the stage name. The descriptor
    // then keeps referring to this directory even if the name is later given to something else.
    auto stage = sys::openat(parentFd, stageName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!stage)
        return refused("The update stage could not be pinned.");
    const auto stageStat = sys::fstat(stage->get());
    if (!stageStat)
        return refused("The update stage identity could not be read.");
    // Compares what the stage name leads to now with the directory that was opened. The copy goes
    // through the descriptor while verification and measurement go through the path, so both must
    // still mean the same directory.
    const auto stageAttached = [&]() -> AppsUpdateResult<void> {
        const auto status = sys::statAt(parentFd, stageName);
        if (!status || !status->isDirectory() || !status->sameObject(*stageStat))
            return refused("The private update stage changed during preparation.");
        return {};
    };
    // Only an empty stage goes; one that still holds the staged copy stays for the user.
    const auto cleanStage = [&] {
        // The identity check comes first so that another directory which has taken the name is not
        // removed. The result of the removal is ignored because a leftover stage does not change
        // the outcome.
        if (stageAttached())
            (void)sys::unlinkat(parentFd, stageName, AT_REMOVEDIR);
    };
    const auto failStaging = [&](AppsUpdateFailure failure) -> std::unexpected<AppsUpdateFailure> {
        cleanStage();
        return std::unexpected(std::move(failure));
    };

    // Staging: a verified copy of the candidate beside the installed application.
    const std::string stagedPath = parentPath + "/" + stageName + "/" + bundle;
    const auto stagedRecord = [&]() -> std::optional<AppsFileRecord> {
        const auto status = sys::statAt(stage->get(), bundle);
        return status ? std::optional(AppsFileRecord::fromStat(*status)) : std::nullopt;
    };
    if (auto attached = stageAttached(); !attached)
        return failStaging(attached.error());
    auto source = AppsFS::openParent(candidate);
    if (!source)
        return failStaging(source.error());
    // A downloaded bundle gains no set-id or sticky bit and nothing others may write.
    constexpr mode_t stagedModes = 07777 & ~(S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH);
    // The mask is 07777 without 07022, which is 0755: a file with mode 04775 ends up as 0755, and
    // one with 0666 as 0644.
    if (auto copied = copyTree(source->fd.get(), source->name, stage->get(), bundle,
            {configuration.maximumEntriesPerItem, bundleDepthLimit, stagedModes});
        !copied)
        return failStaging(AppsError::filesystem("The update could not be copied into place.", copied.error().code));
    if (auto attached = stageAttached(); !attached)
        return failStaging(attached.error());
    // The staged copy is verified rather than the source, since the copy is what will be renamed
    // into place.
    if (auto verified = verifyCandidate(stagedPath, plan, policy, stop); !verified)
        return failStaging(verified.error());
    // This measurement is the reference for the comparison after the swap, so it has to be taken
    // before the bundle leaves the stage.
    auto staged = AppsFS::measure(stagedPath, configuration);
    if (!staged)
        return failStaging(staged.error());
    const auto stagedRoot = staged->snapshot.root();
    if (!staged->snapshot.isComplete || !stagedRoot)
        return failStaging(AppsUpdateError::refused("The staged update could not be completely verified."));
    if (auto attached = stageAttached(); !attached)
        return failStaging(attached.error());
    // The entry seen through the descriptor must equal the root measured by path, which ties the
    // verified tree to the one that will be renamed. A vanished entry gives nullopt and so counts
    // as different.
    if (stagedRecord() != stagedRoot)
        return failStaging(
            AppsUpdateError::refused("The verified stage differs from the update selected for installation."));

    // Last checks before the installed application is touched.
    if (auto target = validateTarget(plan); !target)
        return failStaging(target.error());
    // The last point at which a stop request is honoured; from here on the installed app may be
    // moved.
    if (stop.stop_requested())
        return failStaging(AppsError::cancelled());
    // Opens the folder path afresh. If the folder was moved or replaced meanwhile, parentFd would
    // still refer to the old one and the renames would not happen at application.url.
    auto parentAgain = AppsFS::openDirectory(parentPath);
    const auto parentAgainStat = parentAgain ? sys::fstat(parentAgain->get()) : sysFailure("open", ENOENT);
    if (!parentAgainStat || !parentAgainStat->sameObject(*parentStat))
        return failStaging(AppsUpdateError::refused("The application folder changed during preparation."));
    if (auto attached = stageAttached(); !attached)
        return failStaging(attached.error());
    const auto stagedStatus = sys::statAt(stage->get(), bundle);
    if (!stagedStatus || AppsFileRecord::fromStat(*stagedStatus) != *stagedRoot)
        return failStaging(AppsUpdateError::refused("The staged app changed before installation."));
    // A rename keeps these values, so rollBack can use them to recognise the update after it has
    // left the stage.
    const RawStat stagedIdentity = *stagedStatus;

    // Capture: the installed application moves under a hidden backup name.
    const std::string backupName = "." + bundle + ".QuarnvelBackup-" + Uuid::random().toString();
    const std::string backupPath = parentPath + "/" + backupName;
    // A failed rename leaves the installed app where it was, so cleaning the stage is enough here
    // and restore is not needed.
    if (!renameExclusively(parentFd, bundle, parentFd, backupName))
        return failStaging(AppsUpdateError::refused("Could not preserve the installed app before replacement."));
    // Read after the rename, so it describes what was really captured. If this lookup fails,
    // backupStillCaptured stays false and restore leaves the entry at the backup path.
    const auto backupStat = sys::statAt(parentFd, backupName);
    const auto backupStillCaptured = [&] {
        const auto now = backupStat ? sys::statAt(parentFd, backupName) : sysFailure("statx", ENOENT);
        return now && sameEntry(*now, *backupStat);
    };
    // Moves the backup to its original name if it is still the captured entry and that name is
    // free. Otherwise the given failure gives way to a sentence naming the backup path, because
    // the user then has to act. The fsync on the folder asks for the rename to reach the disk
    // before the failure is reported.
    const auto restore = [&](AppsUpdateFailure failure) -> std::unexpected<AppsUpdateFailure> {
        if (!backupStillCaptured())
            return failStaging(AppsUpdateError::refused("The backup location changed; it was kept without moving an "
                                                        "unrelated object. Inspect "
                + backupPath + " before restoring the app."));
        if (!renameExclusively(parentFd, backupName, parentFd, bundle))
            return failStaging(AppsUpdateError::refused("The previous app is preserved at " + backupPath
                + ". Restore it after resolving the occupied destination."));
        (void)::fsync(parentFd);
        return failStaging(std::move(failure));
    };
    // Repeats the checks of validateTarget on the captured bundle, which catches a change made
    // between that check and the rename. It needs sameRenamedSnapshot because the capture altered
    // the root's change time.
    const auto captureMatches = [&]() -> AppsUpdateResult<void> {
        auto metadata = AppsFS::metadata(backupPath, configuration);
        if (!metadata)
            return std::unexpected(metadata.error());
        auto measured = AppsFS::measure(backupPath, configuration);
        if (!measured)
            return std::unexpected(measured.error());
        if (!metadata->sha256 || *metadata->sha256 != plan.metadataDigest || metadata->bundleID != application.bundleID
            || metadata->version != plan.entry.installedVersion || !measured->snapshot.isComplete
            || !sameRenamedSnapshot(application.snapshot, measured->snapshot))
            return refused("The captured original differs from the reviewed app; the update was not installed.");
        if (policy)
            return verifySigning(backupPath, *policy);
        return {};
    };
    if (fixtureAfterBackup) {
        if (auto hooked = fixtureAfterBackup(); !hooked)
            return restore(hooked.error());
    }
    // The identity is checked on both sides of captureMatches because that works by path:
    // otherwise it might have read an entry other than the captured one.
    if (!backupStillCaptured())
        return restore(AppsUpdateError::refused("The preserved app was replaced after capture."));
    if (auto matches = captureMatches(); !matches)
        return restore(matches.error());
    if (!backupStillCaptured())
        return restore(AppsUpdateError::refused("The preserved app changed during capture verification."));

    // Swap, then prove the installed update is the verified one.
    if (!renameExclusively(stage->get(), bundle, parentFd, bundle))
        return restore(AppsUpdateError::refused("The verified update could not replace the installed app."));
    // The destination may now be empty, unreadable, taken by something else or still hold the
    // update. An empty one goes straight to restore, the update is first moved aside, and in the
    // other two cases nothing at the destination is touched.
    const auto rollBack = [&](AppsUpdateFailure failure) -> std::unexpected<AppsUpdateFailure> {
        const auto occupant = sys::statAt(parentFd, bundle);
        if (!occupant && occupant.error().code == ENOENT)
            return restore(std::move(failure));
        if (!occupant)
            return failStaging(AppsUpdateError::refused(
                "The changed destination could not be inspected. The previous app is preserved at " + backupPath
                + "."));
        if (!sameEntry(*occupant, stagedIdentity))
            return failStaging(AppsUpdateError::refused("Another app now occupies the destination and was kept in "
                                                        "place. The previous app is preserved at "
                + backupPath + "."));
        // The failed update is set aside under this hidden name and is not deleted here.
        const std::string failedName = "." + bundle + ".QuarnvelFailed-" + Uuid::random().toString();
        const std::string failedPath = parentPath + "/" + failedName;
        if (!renameExclusively(parentFd, bundle, parentFd, failedName))
            return failStaging(AppsUpdateError::refused("The previous app is preserved at " + backupPath
                + "; automatic rollback could not capture the failed update."));
        // Another entry may have taken the name between the lookup and the rename, so the moved
        // one is identified again. If it is not the update, an attempt is made to put it back, and
        // the message names both places it could be.
        const auto captured = sys::statAt(parentFd, failedName);
        if (captured && sameEntry(*captured, stagedIdentity))
            return restore(std::move(failure));
        (void)renameExclusively(parentFd, failedName, parentFd, bundle);
        return failStaging(AppsUpdateError::refused("The destination changed during rollback. The previous app is "
                                                    "preserved at "
            + backupPath + "; a captured replacement may be at " + failedPath + "."));
    };
    auto info = AppsUpdateParsing::info(application.url);
    if (!info)
        return rollBack(info.error());
    // Past the capture the swap runs to its end: a stop here would roll back a good update.
    if (auto verified = verifyCandidate(application.url, plan, policy, {}); !verified)
        return rollBack(verified.error());
    auto installed = AppsFS::measure(application.url, configuration);
    if (!installed)
        return rollBack(installed.error());
    // The installed tree must equal the staged measurement record by record, apart from what the
    // rename changes on the root.
    if (text(*info, "CFBundleIdentifier") != application.bundleID || !installed->snapshot.isComplete
        || !sameRenamedSnapshot(staged->snapshot, installed->snapshot))
        return rollBack(AppsUpdateError::refused(
            "The installed app differs from the verified update. Restoring the previous app."));
    if (!backupStillCaptured())
        return rollBack(AppsUpdateError::refused("The preserved app was replaced after capture."));
    if (auto matches = captureMatches(); !matches)
        return rollBack(matches.error());
    if (!backupStillCaptured())
        return rollBack(AppsUpdateError::refused("The preserved app changed during capture verification."));
    (void)::fsync(parentFd);

    const std::string version = text(*info, "CFBundleShortVersionString").value_or("new version");
    const TrashLocation trash = AppsLocalTrashTransport::trashLocation(configuration);
    // Under a fixture root, or when the backup is no longer the captured entry, a null location is
    // passed on, so the backup is left where it is.
    const bool disposable = !configuration.fixtureRoot && backupStillCaptured();
    std::string message = disposeOfBackup(disposable ? &trash : nullptr, parentFd, backupName, backupPath, version);
    cleanStage();
    return AppsUpdateExecutionResult {AppsUpdateExecutionStatus::updated, std::move(message)};
}

// The optional keeps three cases apart: no attempt, a successful move and a failed one. A failed
// move changes the message but does not undo the update.
std::string AppsUpdateInstaller::disposeOfBackup(const TrashLocation *trash, int parentFd,
    const std::string &backupName, const std::string &backupPath, const std::string &version)
{
    std::optional<SysResult<void>> trashed;
    if (trash)
        trashed = moveToTrash(*trash, parentFd, backupName, backupPath);
    return updatedMessage(version, backupPath, trashed);
}

std::string AppsUpdateInstaller::updatedMessage(
    const std::string &version, const std::string &backupPath, const std::optional<SysResult<void>> &trashed)
{
    // The first test asks whether a move was tried, the second whether it succeeded.
    if (trashed && *trashed)
        return "Updated to " + version + ". The previous version was moved to the Trash.";
    std::string message = "Updated to " + version + ". The previous app is preserved at " + backupPath + ".";
    // A failure the user can mend reads as every mover says it.
    if (trashed) {
        if (auto sentence = trashFailureSentence(trashed->error()))
            message += " " + *sentence;
    }
    return message;
}

} // namespace quarnvel
