/*
 * Moves a startup file of the user into the Trash by a rename and verifies that the file moved is
 * the one reviewed. moveToTrash finds the plist's configured root and supplies the way to reread
 * it; moveFileToTrash checks source and Trash, claims a name, checks again right before the
 * rename, then compares the captured file by identity and digest. If something fails after the
 * rename, recover tries to put the file back without replacing anything and reports where it
 * rests. MoveSite carries the open folders and expected identities that these steps share.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/inventory/AppsTrashClaim.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupTrash.h"
#include "foundation/TrashFailure.h"
#include "foundation/Sha256.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

namespace quarnvel {

namespace {

using TrashError = AppsStartupExecution::TrashError;

// The same check of the source refuses with the first sentence before the Trash is touched, and
// with the second between the claim and the rename.
constexpr const char *changedBeforeCapture = "The reviewed startup plist changed before Trash capture.";
constexpr const char *fenceBroken = "The startup source or Trash namespace changed before capture.";

std::unexpected<TrashError> failure(AppsError error)
{
    return std::unexpected(TrashError(std::move(error)));
}

AppsError noPermission()
{
    return AppsError::refused("Quarnvel has no permission to move items to the Trash.");
}

// A sentence from trashFailureSentence comes first, then missing permission. After that the name
// of the failed call tells a folder that could not be made from one that could not be opened.
AppsError trashFolderFailure(const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return AppsError::refused(std::move(*sentence));
    if (error.code == EPERM || error.code == EACCES)
        return noPermission();
    if (std::string_view(error.call) == "mkdirat")
        return AppsError::filesystem("Cannot create the private Trash directory.", error.code);
    return AppsError::filesystem("Cannot pin the Trash directory.", error.code);
}

// A Trash name that could not be claimed (its info file unwritten), with the reason.
AppsError claimFailure(const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return AppsError::filesystem(std::move(*sentence), error.code);
    return AppsError::filesystem(
        "The startup file couldn't be listed in the Trash: " + errnoText(error.code) + ".", error.code);
}

// No permission bit may be set for group or others: 0700 passes, while 0750 leaves 050 after the
// mask and fails.
bool privateFolderOf(const RawStat &stat, std::uint32_t owner)
{
    return stat.isDirectory() && stat.owner == owner && (stat.mode & 077) == 0;
}

// The owner may add names to the folder.
bool ownerMayWrite(const RawStat &stat)
{
    // Adding a name to a folder needs both write and search permission, so 0500 is not enough.
    return (stat.mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
}

// name in folderFd is, without following a link, the object open as expected.
bool resolvesTo(int folderFd, const std::string &name, const RawStat &expected)
{
    const auto named = sys::statAt(folderFd, name);
    return named && named->sameObject(expected);
}

// Only ENOENT counts as absent. A name that cannot be examined for another reason is treated as
// possibly there.
bool absent(int folderFd, const std::string &name)
{
    const auto named = sys::statAt(folderFd, name);
    return !named && named.error().code == ENOENT;
}

// A chain that cannot be read counts as changed.
bool sameChain(const std::string &path, const std::vector<AppsRemovalAncestor> &expected)
{
    const auto chain = AppsStartupFS::ancestors(path);
    return chain && *chain == expected;
}

// Every descriptor and identity of one move, checked before and after the rename.
struct MoveSite {
    // Borrowed from the caller, so it must stay alive and unchanged for the whole move.
    const AppsStartupFileSnapshot &snapshot;
    std::string source; // the file's path
    std::string name;
    // Kept open so that the checks and a rename back reach the same folder even if its path is
    // replaced meanwhile.
    UniqueFd sourceFolder;
    TrashFolder trash;
    UniqueFd trashParent;
    std::string trashName; // of files/ in its parent
    std::vector<AppsRemovalAncestor> trashChain;
    std::string taken; // the file's name in files/, once moved

    // The Trash still reached by its path, its name taken still the captured file.
    [[nodiscard]] bool trashIntact(const RawStat &captured) const
    {
        return sameChain(trash.filesPath, trashChain) && resolvesTo(trashParent.get(), trashName, trash.filesStat)
            && resolvesTo(trash.files.get(), taken, captured);
    }
};

// Compares the metadata first and reads the contents only when it agrees. The status change time
// is not compared, since a rename can update it. A failed stat counts as a mismatch, so after true
// the caller may use captured.
bool capturedMatches(const MoveSite &site, const SysResult<RawStat> &captured, std::int64_t maximumBytes)
{
    const AppsFileRecord &file = site.snapshot.file;
    if (!captured || captured->device != file.device || captured->mountId != file.mountId
        || captured->inode != file.inode || captured->mode != file.mode || captured->owner != file.uid
        || static_cast<std::int64_t>(captured->size) != file.logicalBytes
        || captured->modifiedSeconds != file.modificationSeconds
        || captured->modifiedNanoseconds != file.modificationNanoseconds)
        return false;
    // Finds contents that were changed while size and modification time stayed the same.
    const auto digest = AppsStartupExecution::capturedSHA(site.trash.files.get(), site.taken, maximumBytes);
    return digest && *digest == site.snapshot.sha256;
}

// Puts the captured file back when its name is still free, unlisting it, then says where it is.
AppsStartupTrashFailure recover(const MoveSite &site, const TrashLocation &location, const SysResult<RawStat> &captured,
    const std::string &destination, std::string base)
{
    if (captured) {
        const auto inTrash = sys::statAt(site.trash.files.get(), site.taken);
        // The file goes back only if the Trash name still holds the captured object with its mode
        // and owner, the source name is free and the source folders are unchanged.
        // RENAME_NOREPLACE covers a name that appears after the check.
        if (inTrash && inTrash->sameObject(*captured) && inTrash->mode == captured->mode
            && inTrash->owner == captured->owner && absent(site.sourceFolder.get(), site.name)
            && sameChain(site.source, site.snapshot.ancestors))
            // Where the file ends up is read below, whatever this rename did.
            (void)sys::renameat2(
                site.trash.files.get(), site.taken, site.sourceFolder.get(), site.name, RENAME_NOREPLACE);
    }
    // Nothing of it left under that name: the desktop must not list it.
    if (absent(site.trash.files.get(), site.taken))
        (void)location.removeInfo(site.trash, site.taken);
    // Looked up afresh, because the result of the rename back is ignored and only the present
    // state counts.
    const bool stillInTrash = captured && resolvesTo(site.trash.files.get(), site.taken, *captured);
    const auto atSource = sys::statAt(site.sourceFolder.get(), site.name);
    AppsStartupTrashFailure result;
    // Gone from the Trash, with something under the source name on the same device and mount: the
    // same inode means that the file came back, another one means a different file took the name.
    if (captured && !stillInTrash && atSource && atSource->device == captured->device
        && atSource->mountId == captured->mountId) {
        base += atSource->inode == captured->inode
            ? " The captured file was restored to its available source name."
            : " The captured location could not be verified; refresh before retrying.";
    } else if (stillInTrash && site.trashIntact(*captured)) {
        base += " The captured file is preserved in the Trash.";
        // Set in this branch alone, since only here does the path still lead to the captured file.
        result.destination = destination;
    } else if (stillInTrash) {
        // The file is still reached through the open folder, but no longer by its path, so no
        // destination is given.
        base += " The captured file is preserved, but its destination pathname changed.";
    } else {
        base += " The captured location could not be verified; refresh before retrying.";
    }
    result.message = std::move(base);
    return result;
}

} // namespace

// A configured Trash folder comes first, then the fixture's, then the one in the home: a fixture
// root /tmp/f gives /tmp/f/Trash.
TrashLocation startupTrash(const AppsStartupConfiguration &configuration)
{
    std::string trash = configuration.trashFolder;
    if (trash.empty())
        trash = configuration.fixtureRoot ? *configuration.fixtureRoot + "/Trash" : homeTrashFolder(configuration.home);
    return TrashLocation(trash, configuration.uid, "/proc/self/mountinfo");
}

bool onStartupTrashVolume(const AppsStartupConfiguration &configuration, const AppsFileRecord &file)
{
    // Climbs until a folder exists: when /h/Trash/files and /h/Trash are both missing, /h answers
    // for them, as new folders made in it lie on its volume. The climb ends at "/" at the latest.
    std::string folder = startupTrash(configuration).homeTrash() + "/files";
    for (;;) {
        // The device alone does not settle it: two mounts can show one device, and a rename
        // between them fails.
        if (const auto found = sys::statFollowingLinks(AT_FDCWD, folder))
            return found->device == file.device && found->mountId == file.mountId;
        else if (found.error().code != ENOENT || folder == "/")
            return true; // the move itself tells what stands in the way
        folder = deletingLastPathComponent(folder);
    }
}

// Takes a plist lying in a configured root folder. The root is needed to read the plist again by
// the same rules, which the checks in moveFileToTrash depend on.
std::expected<std::string, TrashError> AppsStartupExecution::moveToTrash(const AppsStartupItem &item,
    const AppsTrashClaim &claim, const AppsStartupConfiguration &configuration,
    const AfterCapture &afterCapture, std::stop_token stop, const BeforeMove &beforeMove)
{
    const AppsStartupRoot *root = nullptr;
    if (item.url && item.snapshot && item.snapshot->file.uid == configuration.uid) {
        for (const AppsStartupRoot &candidate : configuration.roots) {
            // Only a direct child matches: /r/sub/a.plist does not belong to the root /r.
            if (candidate.url == deletingLastPathComponent(*item.url)) {
                root = &candidate;
                break;
            }
        }
    }
    if (!root)
        return failure(AppsError::refused("Only a reviewed user-owned startup plist can use the local Trash mover."));
    const Reread reread = [&]() -> AppsResult<AppsStartupFileSnapshot> {
        auto plist = QV_TRY(AppsStartupFS::readPlist(*item.url, *root, configuration));
        return std::move(plist.snapshot);
    };
    return moveFileToTrash(
        *item.url, *item.snapshot, claim, configuration, reread, afterCapture, std::move(stop), beforeMove);
}

// Nothing is renamed until source and Trash have passed their checks. Failures before the rename
// return a plain error; those after it go through recover, since the file then has to be found or
// put back.
std::expected<std::string, TrashError> AppsStartupExecution::moveFileToTrash(const std::string &sourcePath,
    const AppsStartupFileSnapshot &snapshot, const AppsTrashClaim &claim,
    const AppsStartupConfiguration &configuration, const Reread &reread, const AfterCapture &afterCapture,
    std::stop_token stop, const BeforeMove &beforeMove)
{
    if (snapshot.file.uid != configuration.uid)
        return failure(AppsError::refused("Only a reviewed user-owned startup plist can use the local Trash mover."));
    MoveSite site {snapshot, sourcePath, {}, {}, {}, {}, {}, {}, {}};
    auto source = AppsFS::openParent(site.source);
    if (!source)
        return failure(source.error());
    site.sourceFolder = std::move(source->fd);
    site.name = std::move(source->name);
    // Compares the folder chain and a fresh read with the reviewed snapshot. A difference gives
    // the refusal passed in, while a failed read keeps its own error.
    const auto unchanged = [&](const char *refusal) -> AppsResult<void> {
        auto chain = AppsStartupFS::ancestors(site.source);
        if (!chain)
            return std::unexpected(chain.error());
        if (*chain != site.snapshot.ancestors)
            return std::unexpected(AppsError::refused(refusal));
        auto now = reread();
        if (!now)
            return std::unexpected(now.error());
        if (*now != site.snapshot)
            return std::unexpected(AppsError::refused(refusal));
        return {};
    };
    // Comes before homeFolder, which may create folders, so an outdated review leaves no new Trash
    // behind.
    if (auto checked = unchanged(changedBeforeCapture); !checked)
        return failure(checked.error());

    // The Trash is made (0700) when missing, before its chain is read: unlike "~/.Trash" its
    // folders below the home need not exist yet.
    const TrashLocation location = startupTrash(configuration);
    auto trash = location.homeFolder();
    if (!trash)
        return failure(trashFolderFailure(trash.error()));
    site.trash = std::move(*trash);
    auto trashChain = AppsStartupFS::ancestors(site.trash.filesPath);
    if (!trashChain)
        return failure(trashChain.error());
    site.trashChain = std::move(*trashChain);
    // With the parent open, beforeRename can look files/ up by name and see whether it is still
    // the folder that was opened.
    auto trashParent = AppsFS::openParent(site.trash.filesPath);
    if (!trashParent)
        return failure(trashParent.error());
    site.trashParent = std::move(trashParent->fd);
    site.trashName = std::move(trashParent->name);

    const RawStat &trashStat = site.trash.filesStat;
    const AppsFileRecord &file = site.snapshot.file;
    // A rename cannot cross devices or mounts, and a folder closed to other accounts keeps them
    // from adding or swapping names in it.
    if (!privateFolderOf(trashStat, file.uid) || trashStat.device != file.device || trashStat.mountId != file.mountId)
        return failure(AppsError::refused(startupTrashNotPrivate));
    // Nothing is stopped for a move the Trash would refuse: both its folders take new names.
    const auto infoStat = sys::fstat(site.trash.info.get());
    if (!ownerMayWrite(trashStat) || !infoStat || !ownerMayWrite(*infoStat))
        return failure(noPermission());

    // The job stops only once the file's Trash name is claimed, so a Trash that refuses the
    // claim (a full disk) leaves the job and its file as they were; a refusal after it gives
    // the claim up. The checks run again before each rename.
    std::optional<AppsError> refused; // why the move stopped between a claim and its rename
    // beforeRename can run more than once when a name turns out to be taken; this keeps a
    // successful beforeMove from being repeated.
    bool stopped = false;
    const auto beforeRename = [&]() -> SysResult<void> {
        const auto ready = [&]() -> AppsResult<void> {
            if (beforeMove && !stopped) {
                if (auto ready = beforeMove(); !ready)
                    return ready;
                stopped = true;
            }
            // The checks follow beforeMove because files and folders may change while it runs. The
            // stop request is read last, so one that arrives in the meantime still prevents the
            // rename.
            if (!resolvesTo(site.trashParent.get(), site.trashName, trashStat))
                return std::unexpected(AppsError::refused(fenceBroken));
            if (auto checked = unchanged(fenceBroken); !checked)
                return checked;
            if (auto chain = AppsStartupFS::ancestors(site.trash.filesPath); !chain || *chain != site.trashChain)
                return std::unexpected(chain ? AppsError::refused(fenceBroken) : chain.error());
            if (stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            return {};
        }();
        // Only a system error can be returned from here, so the real reason is kept in refused and
        // ECANCELED merely ends the attempt.
        if (!ready) {
            refused = ready.error();
            return sysFailure("startup change", ECANCELED);
        }
        return {};
    };

    // The name planned for it, else the first free one; each is told to Recover, then claimed
    // by its info file, before the one rename that replaces nothing (a file system without
    // RENAME_NOREPLACE, EINVAL, refuses).
    const Date now = configuration.now ? configuration.now() : systemNow();
    std::optional<std::string> unrecorded; // the sentence of an announcement that failed
    const auto taken = trashUnderOwnName(location, site.trash, site.sourceFolder.get(), site.name, site.source,
        std::chrono::system_clock::to_time_t(now), claim, unrecorded, stop, beforeRename);
    // Must be tested before the code: a refusal also arrives as ECANCELED and would otherwise be
    // reported as a cancellation.
    if (refused)
        return failure(*refused);
    if (unrecorded)
        return failure(AppsError::refused(*unrecorded));
    if (!taken && taken.error().code == ECANCELED)
        return failure(AppsError::cancelled());
    // Any call other than the rename itself failed while the name was being claimed, so the error
    // speaks of the listing and not of the move.
    if (!taken && std::string_view(taken.error().call) != "renameat2")
        return failure(claimFailure(taken.error()));
    if (!taken)
        return failure(AppsError::filesystem(
            "Cannot move the startup plist to Trash without overwriting an item.", taken.error().code));
    // The file has now left its folder, so from here on each failure goes through recover.
    site.taken = *taken;

    const auto captured = sys::statAt(site.trash.files.get(), site.taken);
    const std::string destination = site.trash.filesPath + "/" + site.taken;
    // The hook runs before verification. If it fails, its message opens the text that recover
    // completes with the file's whereabouts.
    if (afterCapture) {
        if (auto hooked = afterCapture(destination); !hooked)
            return std::unexpected(TrashError(recover(site, location, captured, destination, hooked.error().message())));
    }
    if (!capturedMatches(site, captured, configuration.maximumMetadataBytes))
        return std::unexpected(TrashError(recover(
            site, location, captured, destination, "The captured startup file did not match its reviewed contents.")));
    // The last look at the surroundings: the source folders unchanged, the Trash path still
    // leading to the file, and nothing new under the source name.
    if (!sameChain(site.source, site.snapshot.ancestors) || !site.trashIntact(*captured)
        || !absent(site.sourceFolder.get(), site.name))
        return std::unexpected(TrashError(recover(site, location, captured, destination,
            "The startup Trash namespace changed after capture; no replacement was overwritten.")));
    return destination;
}

// Hashes the file and makes sure it stayed the same meanwhile, by comparing its record from before
// the read with one from the open file and one from the name afterwards.
AppsResult<std::string> AppsStartupExecution::capturedSHA(
    int parent, const std::string &name, std::int64_t maximumBytes)
{
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from waiting if the name is a FIFO.
    auto file = sys::openat(parent, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!file)
        return std::unexpected(AppsError::filesystem("Cannot verify the captured startup plist.", file.error().code));
    const auto opened = sys::fstat(file->get());
    // A negative limit is raised to 0 before the cast; -1 would otherwise turn into the largest
    // unsigned value and let any size through.
    if (!opened || !opened->isRegular()
        || opened->size > static_cast<std::uint64_t>(std::max<std::int64_t>(maximumBytes, 0)))
        return std::unexpected(AppsError::refused("The captured startup plist has an invalid type or size."));
    const AppsError changed = AppsError::refused("The captured startup plist changed during verification.");
    const auto bytes = sys::readPrefix(file->get(), opened->size);
    // Fewer bytes than the size first seen mean that the file shrank during the read.
    if (!bytes || bytes->size() != opened->size)
        return std::unexpected(changed);
    const auto after = sys::fstat(file->get());
    const auto named = sys::statAt(parent, name);
    const AppsFileRecord record = AppsFileRecord::fromStat(*opened);
    // The open file shows a change made in place, the name shows a replacement by another file.
    if (!after || !named || AppsFileRecord::fromStat(*after) != record || AppsFileRecord::fromStat(*named) != record)
        return std::unexpected(changed);
    return sha256Hex(*bytes);
}

} // namespace quarnvel
