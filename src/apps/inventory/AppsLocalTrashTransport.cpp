#include "apps/inventory/AppsLocalTrashTransport.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/inventory/AppsRemovalFilesystem.h"
#include "foundation/PrivateTrashFolder.h"
#include "foundation/TrashFailure.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"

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

bool privateFolder(const RawStat &stat, std::uint32_t uid)
{
    return stat.isDirectory() && stat.owner == uid && (stat.mode & 077) == 0;
}

AppsError trashFolderFailure(const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return AppsError::refused(std::move(*sentence));
    if (error.code == EPERM || error.code == EACCES)
        return refusal(noPermission);
    return AppsError::filesystem("Cannot create the private Trash directory.", error.code);
}

// The source, the Trash and the private folder, all pinned; checked before and after the move.
struct MoveSite {
    AppsRemovalChain source;
    AppsRemovalChain trash;
    UniqueFd destination;
    std::string name; // of the object, in the source folder and in the private folder
    std::string privateName;

    [[nodiscard]] AppsResult<void> trashAttached() const
    {
        if (auto attached = trash.verifyAttached(); !attached)
            return attached;
        return AppsRemovalFilesystem::verifyDirectoryChild(trash.last(), privateName, destination.get());
    }
    [[nodiscard]] AppsResult<void> attached() const
    {
        if (auto attached = source.verifyAttached(); !attached)
            return attached;
        return trashAttached();
    }
    [[nodiscard]] bool sourceNameFree() const
    {
        const auto named = sys::statAt(source.last(), name);
        return !named && named.error().code == ENOENT;
    }
};

} // namespace

AppsError AppsLocalTrashTransport::destinationFailure(const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return AppsError::filesystem(std::move(*sentence), error.code);
    return AppsError::filesystem(privateTrashFolderFailure(error.code, "The private Trash destination already exists.",
                                     "The private Trash destination couldn't be created"),
        error.code);
}

AppsLocalTrashTransport::AppsLocalTrashTransport(AppsConfiguration configuration, std::optional<FixtureHooks> hooks)
    : m_configuration(std::move(configuration))
    , m_hooks(std::move(hooks))
{
}

TrashLocation AppsLocalTrashTransport::trashLocation(const AppsConfiguration &configuration)
{
    if (configuration.fixtureRoot)
        return TrashLocation(*configuration.fixtureRoot + "/Trash", configuration.uid, "/proc/self/mountinfo");
    const std::string trash
        = configuration.trashFolder.empty() ? homeTrashFolder(configuration.home) : configuration.trashFolder;
    return TrashLocation(trash, configuration.uid, "/proc/self/mountinfo");
}

AppsResult<void> AppsLocalTrashTransport::registerEntries(const std::vector<AppsRemovalEntry> &entries,
    const std::map<std::string, std::vector<AppsRemovalAncestor>> &ancestors, const std::string &namespaceIdentity)
{
    std::lock_guard guard(m_mutex);
    if (namespaceIdentity != m_configuration.namespaceIdentity())
        return std::unexpected(refusal("The Trash transport belongs to a different namespace."));
    decltype(m_registered) registered;
    for (const AppsRemovalEntry &entry : entries) {
        const auto chain = ancestors.find(entry.id);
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
    AppsRemovalEntry named = b;
    named.displayName = a.displayName;
    return a == named;
}

AppsResult<AppsTrashReceipt> AppsLocalTrashTransport::trash(const AppsTrashRequest &request, std::stop_token stop)
{
    std::lock_guard guard(m_mutex);
    if (auto context = AppsFS::validateContext(m_configuration); !context)
        return std::unexpected(context.error());
    if (m_configuration.uid == 0 || (m_hooks && !m_configuration.isFixture()))
        return std::unexpected(refusal("Fixture hooks are unavailable in production."));
    const AppsRemovalEntry &entry = request.entry;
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
    if (site.source.identities != registration.mapped().second)
        return std::unexpected(refusal("The source parent namespace changed."));
    if (auto attached = site.source.verifyAttached(); !attached)
        return std::unexpected(attached.error());
    const auto verifyInPlace = [&] {
        return AppsRemovalFilesystem::verify(
            entry, site.source.last(), site.name, m_configuration, RootChange::none, std::nullopt, stop);
    };
    if (auto verified = verifyInPlace(); !verified)
        return std::unexpected(verified.error());
    const bool approved = entry.programInHome ? AppsFS::isWithin(entry.url, m_configuration.home)
                                              : AppsFS::approvedApplication(entry.url, m_configuration);
    if (entry.isApplication
        && (!approved
            || AppsFS::isRunning(entry.url, entry.bundleID, m_configuration)))
        return std::unexpected(refusal("The application is no longer eligible for removal."));

    // The desktop's Trash: files/ holds the private folder, info/ its listing.
    const TrashLocation location = trashLocation(m_configuration);
    auto folder = location.homeFolder();
    if (!folder)
        return std::unexpected(trashFolderFailure(folder.error()));
    auto trashChain = AppsRemovalFilesystem::openChain(folder->filesPath);
    if (!trashChain) {
        const int code = trashChain.error().code;
        if (trashChain.error().kind == AppsError::Kind::filesystem && (code == EPERM || code == EACCES))
            return std::unexpected(refusal(noPermission));
        return std::unexpected(trashChain.error());
    }
    site.trash = std::move(*trashChain);
    const auto trashStat = sys::fstat(site.trash.last());
    if (!trashStat || !privateFolder(*trashStat, m_configuration.uid) || !trashStat->sameObject(folder->filesStat))
        return std::unexpected(refusal(trashNotPrivate));

    site.privateName
        = m_hooks && m_hooks->destinationDirectoryName ? *m_hooks->destinationDirectoryName : request.trashFolder;
    if (!sys::isPlainName(site.privateName) || site.privateName.find('\0') != std::string::npos)
        return std::unexpected(refusal("Invalid private Trash destination."));
    if (auto made = sys::mkdirat(site.trash.last(), site.privateName, 0700); !made)
        return std::unexpected(destinationFailure(made.error()));
    // The desktop lists the private folder and would put it back beside the object's old place.
    const Date now = m_configuration.environment.now ? m_configuration.environment.now() : systemNow();
    if (auto listed = location.writeInfo(*folder, site.privateName,
            appendingPath(deletingLastPathComponent(entry.url), site.privateName),
            std::chrono::system_clock::to_time_t(now));
        !listed) {
        (void)sys::unlinkat(site.trash.last(), site.privateName, AT_REMOVEDIR); // still empty: nothing is lost
        return std::unexpected(destinationFailure(listed.error()));
    }
    const std::string destination = folder->filesPath + "/" + site.privateName + "/" + site.name;

    auto privateFd = sys::openat(site.trash.last(), site.privateName, appsDirectoryFlags);
    if (!privateFd)
        return std::unexpected(
            AppsError::filesystem("Cannot pin the private Trash destination.", privateFd.error().code));
    site.destination = std::move(*privateFd);
    const auto privateStat = sys::fstat(site.destination.get());
    if (!privateStat || !privateFolder(*privateStat, m_configuration.uid))
        return std::unexpected(refusal("The private Trash destination changed."));
    const auto root = entry.snapshot.root();
    if (!root || root->device != privateStat->device || root->mountId != privateStat->mountId)
        return std::unexpected(refusal("Cross-filesystem Trash moves are unavailable."));

    if (auto attached = site.attached(); !attached)
        return std::unexpected(attached.error());
    if (m_hooks && m_hooks->beforeCapture) {
        if (auto hooked = m_hooks->beforeCapture(); !hooked)
            return std::unexpected(hooked.error());
    }
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    if (auto attached = site.attached(); !attached)
        return std::unexpected(attached.error());
    if (auto verified = verifyInPlace(); !verified)
        return std::unexpected(verified.error());

    if (auto moved = sys::renameat2(site.source.last(), site.name, site.destination.get(), site.name, RENAME_NOREPLACE);
        !moved)
        return std::unexpected(AppsError::filesystem(
            "The application or data could not be moved to Trash without overwriting an existing item.",
            moved.error().code));

    // From here on the object is in the Trash: every outcome is a receipt.
    const auto captured = sys::statAt(site.destination.get(), site.name);
    const auto verifyMoved = [&]() -> AppsResult<void> {
        if (m_hooks && m_hooks->afterCapture) {
            if (auto hooked = m_hooks->afterCapture(destination); !hooked)
                return hooked;
        }
        if (auto attached = site.attached(); !attached)
            return attached;
        if (auto verified = AppsRemovalFilesystem::verify(
                entry, site.destination.get(), site.name, m_configuration, RootChange::renamed, destination);
            !verified)
            return verified;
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
    const auto inTrash = sys::statAt(site.destination.get(), site.name);
    if (captured && inTrash && inTrash->sameObject(*captured) && inTrash->mode == captured->mode
        && inTrash->owner == captured->owner && site.sourceNameFree() && site.source.verifyAttached())
        (void)sys::renameat2(site.destination.get(), site.name, site.source.last(), site.name, RENAME_NOREPLACE);

    AppsTrashReceipt receipt {entry.id, entry.url, std::nullopt, AppsTrashStatus::failed, 0, {}};
    std::string sentence;
    if (!sys::statAt(site.destination.get(), site.name)) {
        sentence = "The captured object was restored to its source name.";
    } else if (site.trashAttached()) {
        sentence = "The captured object was preserved in its private Trash location.";
        receipt.destination = destination;
    } else {
        sentence = "The captured object was preserved, but its destination pathname changed.";
    }
    receipt.message = "Trash verification failed. " + sentence + " " + moved.error().message();
    return receipt;
}

} // namespace quarnvel
