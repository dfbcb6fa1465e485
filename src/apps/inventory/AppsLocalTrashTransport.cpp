/*
 * Moves one reviewed object at a time into the user's Trash with a single rename, and reports what
 * became of it. registerEntries has to run first: it stores the plan's entries with the identities
 * of their parent folders, and trash takes an entry out by its id, so a registration serves one
 * attempt. trash opens and checks both folders, checks the object, renames it and checks again,
 * and tries to put it back if that last check fails. Failures before the rename are returned as
 * errors, later ones as a receipt with status failed. One mutex covers registration and moves.
 */
#include "apps/inventory/AppsLocalTrashTransport.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/inventory/AppsRemovalFilesystem.h"
#include "apps/inventory/AppsTrashClaim.h"
#include "foundation/TrashFailure.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"
#include "platform/TrashNamePlan.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

namespace quarnvel {

namespace {

using RootChange = AppsRemovalFilesystem::RootChange;

const char *const noPermission = "Quarnvel has no permission to move items to the Trash.";
const char *const trashNotPrivate = "The Trash directory is not privately owned by the current user.";

AppsError refusal(const char *sentence)
{
    return AppsError::refused(sentence);
}

// Any permission for group or others refuses the folder: 0700 passes, while 0750 leaves 050 under
// the mask and fails.
bool privateFolder(const RawStat &stat, std::uint32_t uid)
{
    return stat.isDirectory() && stat.owner == uid && (stat.mode & 077) == 0;
}

// The most specific explanation wins: a known Trash failure has its own sentence, missing
// permission a fixed one, and the rest keep their error code.
AppsError trashFolderFailure(const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return AppsError::refused(std::move(*sentence));
    if (error.code == EPERM || error.code == EACCES)
        return refusal(noPermission);
    return AppsError::filesystem("Cannot create the private Trash directory.", error.code);
}

// The source and the Trash, both pinned; checked before and after the move.
struct MoveSite {
    AppsRemovalChain source;
    AppsRemovalChain trash; // down to the Trash's files/ folder
    std::string name; // of the object in the source folder
    std::string taken; // its name in the Trash, once moved

    // The Trash's folders still attached, and when captured is given, the name taken in the
    // Trash is still the object that moved.
    [[nodiscard]] AppsResult<void> trashAttached(const TrashFolder &folder, const RawStat *captured = nullptr) const
    {
        if (auto attached = trash.verifyAttached(); !attached)
            return attached;
        // Before the move nothing has been taken and there is no name to compare, so only the
        // folders are checked.
        if (!captured)
            return {};
        const auto named = sys::statAt(folder.files.get(), taken);
        // The name alone proves nothing, since another object could have been put under it; the
        // identity must match as well.
        if (!named || !named->sameObject(*captured))
            return std::unexpected(refusal("The object in the Trash was replaced."));
        return {};
    }
    [[nodiscard]] AppsResult<void> attached(const TrashFolder &folder, const RawStat *captured = nullptr) const
    {
        if (auto attached = source.verifyAttached(); !attached)
            return attached;
        return trashAttached(folder, captured);
    }
    [[nodiscard]] bool sourceNameFree() const
    {
        const auto named = sys::statAt(source.last(), name);
        // Only ENOENT means the name is free. Any other failure counts as taken, so nothing is
        // moved back on a guess.
        return !named && named.error().code == ENOENT;
    }
};

} // namespace

// Both branches keep the error code beside the sentence, for a claim that failed before the object
// was renamed.
AppsError AppsLocalTrashTransport::claimFailure(const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return AppsError::filesystem(std::move(*sentence), error.code);
    return AppsError::filesystem("The item couldn't be listed in the Trash: " + errnoText(error.code) + ".", error.code);
}

AppsLocalTrashTransport::AppsLocalTrashTransport(AppsConfiguration configuration, std::optional<FixtureHooks> hooks)
    : m_configuration(std::move(configuration))
    , m_hooks(std::move(hooks))
{
}

TrashLocation AppsLocalTrashTransport::trashLocation(const AppsConfiguration &configuration)
{
    // A fixture's Trash lies below its own root and takes precedence over a configured folder, so
    // a fixture doesn't use the account's Trash.
    if (configuration.fixtureRoot)
        return TrashLocation(*configuration.fixtureRoot + "/Trash", configuration.uid, "/proc/self/mountinfo");
    const std::string trash
        = configuration.trashFolder.empty() ? homeTrashFolder(configuration.home) : configuration.trashFolder;
    return TrashLocation(trash, configuration.uid, "/proc/self/mountinfo");
}

std::vector<std::optional<std::string>> AppsLocalTrashTransport::plannedPaths(
    const std::vector<AppsRemovalEntry> &entries, std::stop_token stop) const
{
    std::vector<TrashPlanItem> items;
    items.reserve(entries.size());
    for (const AppsRemovalEntry &entry : entries) {
        auto object = entry.installerStep ? SysResult<RawStat>() : sys::statAt(AT_FDCWD, entry.url);
        // An object that can't be read still gets an item, without its state, so the items stay in
        // step with the entries.
        items.push_back({entry.url, object ? std::optional(*object) : std::nullopt});
    }
    return plannedTrashPaths(trashLocation(m_configuration), items, ".", std::move(stop));
}

AppsResult<void> AppsLocalTrashTransport::registerEntries(const std::vector<AppsRemovalEntry> &entries,
    const std::map<std::string, std::vector<AppsRemovalAncestor>> &ancestors, const std::string &namespaceIdentity)
{
    std::lock_guard guard(m_mutex);
    if (namespaceIdentity != m_configuration.namespaceIdentity())
        return std::unexpected(refusal("The Trash transport belongs to a different namespace."));
    // Filled aside and stored only at the end: a refusal leaves the earlier registrations as they
    // were, and a success replaces them all.
    decltype(m_registered) registered;
    for (const AppsRemovalEntry &entry : entries) {
        const auto chain = ancestors.find(entry.id);
        // An entry without recorded parent folders isn't registered, so a later request for it is
        // refused in trash.
        if (chain == ancestors.end())
            continue;
        // Two entries of one identity would let one registration stand for another object.
        if (!registered.try_emplace(entry.id, entry, chain->second).second)
            return std::unexpected(refusal("The plan contains duplicate identities or paths."));
    }
    m_registered = std::move(registered);
    return {};
}

bool AppsLocalTrashTransport::matches(const AppsRemovalEntry &a, const AppsRemovalEntry &b)
{
    // Takes over the display name before comparing, so entries that differ only in that name still
    // match.
    AppsRemovalEntry named = b;
    named.displayName = a.displayName;
    return a == named;
}

AppsResult<AppsTrashReceipt> AppsLocalTrashTransport::trash(const AppsTrashRequest &request, std::stop_token stop)
{
    // Held for the whole move, so the registrations can't be replaced midway and two moves of one
    // transport can't overlap.
    std::lock_guard guard(m_mutex);
    if (auto context = AppsFS::validateContext(m_configuration); !context)
        return std::unexpected(context.error());
    // Running as root is refused whether or not there are hooks, and hooks are accepted only with
    // a fixture configuration.
    if (m_configuration.uid == 0 || (m_hooks && !m_configuration.isFixture()))
        return std::unexpected(refusal("Fixture hooks are unavailable in production."));
    const AppsRemovalEntry &entry = request.entry;
    // Taking the registration out uses it up even when the request is refused or cancelled further
    // down; another attempt needs registerEntries again. The empty test must precede mapped(),
    // which is undefined without an element.
    auto registration = m_registered.extract(entry.id);
    if (!registration || !matches(registration.mapped().first, entry))
        return std::unexpected(refusal("The Trash request lacks reviewed namespace provenance."));
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());

    MoveSite site;
    site.name = lastPathComponent(entry.url);
    if (!AppsFS::validAbsolute(entry.url) || site.name.empty())
        return std::unexpected(refusal("The source path is not a normalized absolute file URL."));
    site.source = QV_TRY(AppsRemovalFilesystem::openChain(deletingLastPathComponent(entry.url)));
    // The parent folders must be the very ones recorded with the plan; a different folder under
    // the same path is refused.
    if (site.source.identities != registration.mapped().second)
        return std::unexpected(refusal("The source parent namespace changed."));
    if (auto attached = site.source.verifyAttached(); !attached)
        return std::unexpected(attached.error());
    // Run twice, here and again right before the rename, because opening the Trash and the hook
    // leave time for the object to change.
    const auto verifyInPlace = [&] {
        return AppsRemovalFilesystem::verify(
            entry, site.source.last(), site.name, m_configuration, RootChange::none, std::nullopt, stop);
    };
    if (auto verified = verifyInPlace(); !verified)
        return std::unexpected(verified.error());
    // A program kept in the home only has to lie within it; any other application must be in an
    // approved place. Entries that are not applications skip this and the test for a running
    // program.
    const bool approved = entry.programInHome ? AppsFS::isWithin(entry.url, m_configuration.home)
                                              : AppsFS::approvedApplication(entry.url, m_configuration);
    if (entry.isApplication
        && (!approved
            || AppsFS::isRunning(entry.url, entry.bundleID, m_configuration)))
        return std::unexpected(refusal("The application is no longer eligible for removal."));

    // The desktop's Trash: files/ takes the object itself, info/ its listing.
    const TrashLocation location = trashLocation(m_configuration);
    auto folder = location.homeFolder();
    if (!folder)
        return std::unexpected(trashFolderFailure(folder.error()));
    auto trashChain = AppsRemovalFilesystem::openChain(folder->filesPath);
    if (!trashChain) {
        // Missing permission gets the same sentence here as in trashFolderFailure, whichever step
        // meets it first.
        const int code = trashChain.error().code;
        if (trashChain.error().kind == AppsError::Kind::filesystem && (code == EPERM || code == EACCES))
            return std::unexpected(refusal(noPermission));
        return std::unexpected(trashChain.error());
    }
    site.trash = std::move(*trashChain);
    // The state is read from the opened folder and compared with the one homeFolder found, so a
    // folder swapped between the two steps is noticed.
    const auto trashStat = sys::fstat(site.trash.last());
    if (!trashStat || !privateFolder(*trashStat, m_configuration.uid) || !trashStat->sameObject(folder->filesStat))
        return std::unexpected(refusal(trashNotPrivate));
    const auto root = entry.snapshot.root();
    // A rename can't cross filesystems, nor two mounts of the same one, so the device and the
    // mount must both agree. Without this the move would fail only after a name had been claimed.
    if (!root || root->device != trashStat->device || root->mountId != trashStat->mountId)
        return std::unexpected(refusal("Cross-filesystem Trash moves are unavailable."));

    if (auto attached = site.attached(*folder); !attached)
        return std::unexpected(attached.error());
    if (m_hooks && m_hooks->beforeCapture) {
        if (auto hooked = m_hooks->beforeCapture(); !hooked)
            return std::unexpected(hooked.error());
    }
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    // The folders and then the object are checked once more, as the hook or another program may
    // have changed them since the first round.
    if (auto attached = site.attached(*folder); !attached)
        return std::unexpected(attached.error());
    if (auto verified = verifyInPlace(); !verified)
        return std::unexpected(verified.error());

    // The name planned for it, else the first free one; each is told to Recover, then claimed
    // by its info file, before the one rename that replaces nothing.
    const Date now = m_configuration.environment.now ? m_configuration.environment.now() : systemNow();
    std::optional<std::string> unrecorded; // the sentence of an announcement that failed
    const auto taken = trashUnderOwnName(location, *folder, site.source.last(), site.name, entry.url,
        std::chrono::system_clock::to_time_t(now), request.claim, unrecorded, stop);
    // Looked at before the other outcomes, so a failed announcement is reported in its own words.
    if (unrecorded)
        return std::unexpected(AppsError::refused(*unrecorded));
    if (!taken && taken.error().code == ECANCELED)
        return std::unexpected(AppsError::cancelled());
    // The name of the failing call tells the step: anything but "renameat2" failed while the name
    // was being claimed, so the message speaks of the listing and not of the move.
    if (!taken && std::string_view(taken.error().call) != "renameat2")
        return std::unexpected(claimFailure(taken.error()));
    if (!taken)
        return std::unexpected(AppsError::filesystem(
            "The application or data could not be moved to Trash without overwriting an existing item.",
            taken.error().code));
    site.taken = *taken;
    const std::string destination = folder->filesPath + "/" + site.taken;

    // From here on the object is in the Trash: every outcome is a receipt.
    const auto captured = sys::statAt(folder->files.get(), site.taken);
    // Gathers the checks after the move, so that whichever fails leads to the one attempt to move
    // back below. The object's state was read before the hook runs, so a replacement made during
    // the hook shows up as a different object.
    const auto verifyMoved = [&]() -> AppsResult<void> {
        if (m_hooks && m_hooks->afterCapture) {
            if (auto hooked = m_hooks->afterCapture(destination); !hooked)
                return hooked;
        }
        if (!captured)
            return std::unexpected(refusal("The object in the Trash was replaced."));
        if (auto attached = site.attached(*folder, &*captured); !attached)
            return attached;
        // The contents are checked again under the new name, this time allowing for the rename.
        // The stop token isn't passed on: the object has already moved, and a cancel must not cut
        // this check short.
        if (auto verified = AppsRemovalFilesystem::verify(
                entry, folder->files.get(), site.taken, m_configuration, RootChange::renamed, destination);
            !verified)
            return verified;
        // The rename emptied the old name, so whatever stands there now is something else. It also
        // blocks the move back below, which leaves both objects in place.
        if (!site.sourceNameFree())
            return std::unexpected(refusal(
                "A new object appeared at the original source path; the captured tree has been preserved in Trash."));
        return {};
    };
    const auto moved = verifyMoved();
    if (moved)
        return AppsTrashReceipt {entry.id, entry.url, destination, AppsTrashStatus::trashed, entry.estimatedBytes,
            "Moved to Trash. Size is the reviewed estimate; physical free space is not verified."};

    // Back to the old name only when it is the captured object and nothing took that name.
    const auto inTrash = sys::statAt(folder->files.get(), site.taken);
    // Owner and mode must be unchanged as well as the identity. RENAME_NOREPLACE covers the moment
    // between the test for a free name and the rename: if something appears there, the call fails
    // and replaces nothing. The result is ignored because the lookup below shows where things
    // stand.
    if (captured && inTrash && inTrash->sameObject(*captured) && inTrash->mode == captured->mode
        && inTrash->owner == captured->owner && site.sourceNameFree() && site.source.verifyAttached())
        (void)sys::renameat2(folder->files.get(), site.taken, site.source.last(), site.name, RENAME_NOREPLACE);

    // A failed receipt starts with no destination and 0 bytes, so it claims no space as moved.
    AppsTrashReceipt receipt {entry.id, entry.url, std::nullopt, AppsTrashStatus::failed, 0, {}};
    std::string sentence;
    const auto left = sys::statAt(folder->files.get(), site.taken);
    // Only in this case is the info file removed; while an object remains under the name, its
    // listing stays so that the desktop can still show it.
    if (!left && left.error().code == ENOENT) {
        // Nothing of it is in the Trash under that name: the desktop must not list it.
        (void)location.removeInfo(*folder, site.taken);
        sentence = "The captured object was restored to its source name.";
    } else if (captured && site.trashAttached(*folder, &*captured)) {
        sentence = "The captured object was preserved in the Trash.";
        // The destination is given only when the folders and the object have just been confirmed;
        // otherwise the path might lead to something else and stays empty.
        receipt.destination = destination;
    } else {
        sentence = "The captured object was preserved, but its destination pathname changed.";
    }
    // The reason the check failed comes last, after the sentence that says where the object is
    // now.
    receipt.message = "Trash verification failed. " + sentence + " " + moved.error().message();
    return receipt;
}

} // namespace quarnvel
