#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsFileRecord.h"
#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/check/AppsUpdateProgress.h"
#include "platform/PropertyList.h"
#include "platform/SysError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

struct AppsUpdateEntry;
struct AppsUpdatePlan;
struct AppsUpdateProcessPolicy;
struct AppsUpdateExecutionResult;
struct AppsUpdateInstallSystem;
class TrashLocation;

// The direct installer: its admission rule, and the checks that decide whether a downloaded
// bundle may replace the installed one. The checks never change the file system.
struct AppsUpdateInstaller {
    // The signing identity of the installed application, captured before anything is replaced.
    struct SigningPolicy {
        std::string requirement; // the designated requirement
        std::string teamIdentifier; // never empty
        std::string signingIdentifier; // never empty
    };
    using FixtureValidation
        = std::function<AppsUpdateResult<void>(const std::string &installed, const std::string &candidate)>;
    using FixtureHook = std::function<AppsUpdateResult<void>()>;
    // Called with the old and new names before every rename of the swap; false fails it.
    using RenameHook = std::function<bool(const std::string &from, const std::string &to)>;

    AppsConfiguration configuration;
    AppsUpdateEnvironment environment;
    FixtureValidation fixtureValidation; // tests only: replaces the signing and architecture checks
    FixtureHook fixtureAfterBackup; // tests only: run right after the capture
    bool permitsOfflineFixture = false;
    RenameHook beforeRename; // tests only: fails or interleaves any rename of the swap

    // What this system can do for a direct install. Without a signature check no download
    // can ever pass verification, and without the image tool no disk image can be staged.
    struct Abilities {
        bool verifiesSignatures = false;
        bool mountsDiskImages = false;
        // The platform's own checker and tool table.
        [[nodiscard]] static Abilities platform();
        // What an installer with this signature checker and image tool can do.
        [[nodiscard]] static Abilities of(const AppsConfiguration &configuration, bool hasDiskImageTool);
    };
    static constexpr std::string_view diskImageProgram = "/usr/bin/hdiutil";

    // An available disk image or ZIP from a feed, Electron release or the catalogue, for the
    // very bundle inventoried, owned by this user in a folder this user may write, that this
    // system can verify (and, for a disk image, mount).
    [[nodiscard]] static bool supports(const AppsUpdateEntry &entry, const Abilities &abilities = Abilities::platform());

    // Downloads, checks, stages and swaps in a reviewed direct update, then removes what it made;
    // a failed ZIP install may hand the user over to the app's page instead.
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> install(const AppsUpdatePlan &plan,
        const AppsUpdateInstallSystem &system,
        const std::function<void(const AppsUpdateInstallProgress &)> &progress = {}, std::stop_token stop = {}) const;

    // 64 lower-case hexadecimal digits, read in 1 MiB pieces without following a link.
    [[nodiscard]] static AppsUpdateResult<std::string> sha256(const std::string &path, std::stop_token stop = {});
    // File tree, identity, version, minimum system, signature and processor of a candidate.
    [[nodiscard]] AppsUpdateResult<void> verifyCandidate(const std::string &candidate, const AppsUpdatePlan &plan,
        const std::optional<SigningPolicy> &signingPolicy, std::stop_token stop = {}) const;
    // Every entry a directory, a single-link file or a link that stays inside the bundle.
    [[nodiscard]] static AppsUpdateResult<void> validateLinks(
        const std::string &candidate, std::int64_t limit, std::stop_token stop = {});
    [[nodiscard]] static AppsUpdateResult<void> verifyArchitecture(
        const std::string &candidate, const PlistValue::Dictionary &info, const std::string &architecture);
    [[nodiscard]] AppsUpdateResult<void> validateSignature(const std::string &bundle) const;
    [[nodiscard]] AppsUpdateResult<SigningPolicy> signingPolicy(const std::string &installed) const;
    [[nodiscard]] AppsUpdateResult<void> verifySigning(const std::string &candidate, const SigningPolicy &policy) const;
    // The same records in the same order; the root compared without what a rename changes.
    [[nodiscard]] static bool sameRenamedSnapshot(const AppsSnapshot &before, const AppsSnapshot &after);

    // A new private artefact folder (0700, with its owner marker) directly in the temporary folder.
    [[nodiscard]] static AppsUpdateResult<std::string> makeArtifactRoot(const std::string &temporaryFolder);
    // Removes what the installer put in its artefact folder and can prove unchanged; fails only
    // when the folder or the temporary folder cannot be opened.
    [[nodiscard]] static AppsUpdateResult<void> removeArtifactRoot(const std::string &root,
        const std::optional<AppsSnapshot> &extracted, const std::string &temporaryFolder, std::uint32_t uid);
    // Removes the tree name in parent, deepest first, each entry only while it is the captured
    // one; true when the whole tree went.
    [[nodiscard]] static bool pruneVerifiedTree(const AppsSnapshot &snapshot, int parent, const std::string &name);

    // Unpacks "artifact.zip" of an artefact folder into its "extracted" folder through the
    // hardened reader; the folder and the snapshot it was measured with.
    struct Extracted {
        std::string url;
        AppsSnapshot snapshot;
    };
    [[nodiscard]] AppsUpdateResult<Extracted> extractZIP(const std::string &artifact, const std::string &root,
        const std::string &temporaryFolder, std::stop_token stop = {}) const;
    // The bundles directly in a folder, by name: directories ending in ".app", no dot names.
    [[nodiscard]] static AppsUpdateResult<std::vector<std::string>> candidates(const std::string &folder);
    // The one bundle in a folder that has the installed identity and passes verification.
    [[nodiscard]] AppsUpdateResult<std::string> verifiedCandidate(
        const std::string &folder, const AppsUpdatePlan &plan, std::stop_token stop = {}) const;
    // Mounts "artifact.dmg" read-only on the artefact folder's "mount" through the launcher.
    [[nodiscard]] static AppsUpdateResult<void> mount(
        const std::string &root, const AppsUpdateProcessPolicy &policy, std::stop_token stop = {});
    // The installed application is still the reviewed one, idle and unchanged, the plan fresh.
    [[nodiscard]] AppsUpdateResult<void> validateTarget(const AppsUpdatePlan &plan) const;
    // Puts a verified candidate in the installed application's place with a backup, restoring
    // the previous application on every failure; nothing is overwritten.
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> replace(
        const AppsUpdatePlan &plan, const std::string &candidate, std::stop_token stop = {}) const;
    // What a finished update says of the previous version, given how its move to the Trash
    // ended (nothing when no move was made): moved, or preserved at backupPath, followed by
    // what to do when the move failed in a way the user can mend.
    [[nodiscard]] static std::string updatedMessage(
        const std::string &version, const std::string &backupPath, const std::optional<SysResult<void>> &trashed);
    // The last step of a finished update: the backup, named backupName in parentFd, goes to
    // trash (kept in place without one), and the message says where it is now.
    [[nodiscard]] static std::string disposeOfBackup(const TrashLocation *trash, int parentFd,
        const std::string &backupName, const std::string &backupPath, const std::string &version);
    // True when the image on the artefact folder's "mount" was detached; never fails otherwise.
    [[nodiscard]] static bool detach(const std::string &root, const AppsUpdateProcessPolicy &policy);
};

} // namespace quarnvel
