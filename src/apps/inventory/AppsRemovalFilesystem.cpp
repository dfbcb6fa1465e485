/*
 * Proves that what now stands at a removal entry's path is the tree the review recorded, and
 * changes nothing on disk. The path-based verify pins the parent directories one by one from the
 * root and hands the last descriptor to the parent-based verify, which checks ownership,
 * protection and type before comparing a file or a directory. A directory is read again through
 * CaptureWalk, and its records are compared with the reviewed ones in path order. Names are looked
 * up again after the contents are compared, and the parent chain is checked once more at the end,
 * so that a swap made in the meantime is noticed.
 */
#include "apps/inventory/AppsRemovalFilesystem.h"

#include "apps/inventory/AppsAssociationRules.h"
#include "apps/inventory/AppsBinaryRemovalPolicy.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"
#include "platform/fs/WalkParent.h"
#include "platform/fs/WalkRelativePaths.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace quarnvel {

namespace {

AppsError refusal(const char *sentence)
{
    return AppsError::refused(sentence);
}

// The new identity is built with the recorded path, so only what comes from stat can make the two
// differ.
bool sameAncestor(const AppsRemovalAncestor &identity, const RawStat &stat)
{
    return AppsRemovalAncestor::fromStat(identity.path, stat) == identity;
}

// With a configured uid of 1000, owner 1000 passes under either rule and owner 0 only under
// userOrRoot.
bool ownedAsAllowed(std::uint32_t owner, const AppsConfiguration &configuration, AppsRemovalFilesystem::Ownership rule)
{
    return owner == configuration.uid || (rule == AppsRemovalFilesystem::Ownership::userOrRoot && owner == 0);
}

// The mount ID is compared as well because a bind mount can show the same device number as the
// tree around it.
bool onVolume(const RawStat &stat, AppsVolume volume)
{
    return stat.device == volume.device && stat.mountId == volume.mountId;
}

// The reviewed tree read again as records, pre-order, each entry checked as the review
// allows it; the first refusal ends the walk.
class CaptureWalk : public TreeVisitor {
public:
    CaptureWalk(const std::string &relative, AppsVolume volume, const AppsConfiguration &configuration,
        AppsRemovalFilesystem::Ownership ownership, std::vector<AppsFileRecord> &records)
        : m_paths(relative)
        , m_volume(volume)
        , m_configuration(configuration)
        , m_ownership(ownership)
        , m_records(records)
    {
    }

    // Set by refuse() and read by walk() after the run, which prefers it to its own general
    // refusal.
    std::optional<AppsError> error;

    // Files and links are recorded here from the listing's stat; directories are only let through,
    // and entered() records them from their open descriptor.
    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.folder) // the root, checked once it is open
            return entry.stat && entry.stat->isDirectory() ? WalkStep::descend : nonownedFolder();
        const auto &stat = entry.stat;
        if (!stat || !ownedAsAllowed(stat->owner, m_configuration, m_ownership) || !onVolume(*stat, m_volume))
            return refuse(refusal("A selected entry is unreadable or nonowned."));
        if (stat->isDirectory()) {
            // There is one slot, so the walk must enter this folder before it visits another
            // entry.
            m_listed = *stat;
            return WalkStep::descend;
        }
        // A link is recorded as a link and not followed; sockets, pipes and devices end the
        // capture.
        if (!stat->isRegular() && !stat->isSymlink())
            return refuse(refusal("The selected tree contains an unsupported special file."));
        m_records.push_back(AppsFileRecord::fromStat(*stat, m_paths.of(entry.folder, entry.name)));
        return WalkStep::skip;
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        // The name could have come to mean another directory between the listing and the open. The
        // root has no parent and no listed stat, so it is left out.
        if (folder.parent && AppsFileRecord::fromStat(folder.stat) != AppsFileRecord::fromStat(m_listed))
            return refuse(refusal("A selected subdirectory changed during capture."));
        const std::string &relative = m_paths.enter(folder);
        if (!ownedAsAllowed(folder.stat.owner, m_configuration, m_ownership) || !onVolume(folder.stat, m_volume))
            return nonownedFolder();
        // Added before the folder's children are visited, which gives the pre-order.
        m_records.push_back(AppsFileRecord::fromStat(folder.stat, relative));
        return WalkStep::descend;
    }

    // Runs after a folder's children, when a change made during their listing can show.
    WalkStep leave(const WalkFolder &folder, int fd) override
    {
        const AppsFileRecord first = AppsFileRecord::fromStat(folder.stat);
        const auto again = sys::fstat(fd);
        // The record includes the change time, which adding or removing a name in the folder
        // updates, so an equal record speaks for an undisturbed listing.
        if (!again || AppsFileRecord::fromStat(*again) != first)
            return refuse(refusal("A selected directory changed during enumeration."));
        // The root's name is outside this walk; verifyDirectory looks it up again itself.
        if (!folder.parent)
            return WalkStep::skip;
        const auto parent = reopenParent(folder, fd);
        // If the parent could not be reopened, the empty result is not read, because the test
        // below looks at parent first.
        const auto named = parent ? sys::statAt(parent->get(), folder.name) : SysResult<RawStat>();
        if (!parent || !named || AppsFileRecord::fromStat(*named) != first)
            return refuse(refusal("A selected subdirectory was replaced during enumeration."));
        return WalkStep::skip;
    }

    // Turns each kind of walk failure into a refusal with its own sentence. An entries failure at
    // the root counts as the traversal limit; one deeper down breaks out to the entry limit at the
    // end.
    WalkStep failed(const WalkFailure &failure) override
    {
        switch (failure.kind) {
        case WalkFailureKind::open:
            return refuse(failure.parent
                    ? AppsError::filesystem("Cannot pin a selected subdirectory.", failure.error)
                    : AppsError::filesystem("Cannot inspect a selected directory.", failure.error));
        case WalkFailureKind::changed:
            return refuse(refusal("A selected subdirectory changed during capture."));
        case WalkFailureKind::listing:
            return refuse(AppsError::filesystem("Directory enumeration failed.", failure.error));
        case WalkFailureKind::entries:
            if (!failure.parent)
                return refuse(refusal("The selected tree exceeds the reviewed traversal limit."));
            break;
        case WalkFailureKind::children:
        case WalkFailureKind::cut: // never asked for
            break;
        case WalkFailureKind::depth:
            return refuse(refusal("The selected tree exceeds the reviewed traversal limit."));
        }
        return refuse(refusal("The selected tree exceeds the reviewed entry limit."));
    }

private:
    // Keeps the reason and stops the walk in one step, since the visitor's callbacks can return
    // only a WalkStep.
    WalkStep refuse(AppsError refused)
    {
        error = std::move(refused);
        return WalkStep::stop;
    }
    WalkStep nonownedFolder() { return refuse(refusal("A selected directory is nonowned or changed type.")); }

    WalkRelativePaths m_paths;
    const AppsVolume m_volume;
    const AppsConfiguration &m_configuration;
    const AppsRemovalFilesystem::Ownership m_ownership;
    // Borrowed from walk's caller, as the configuration is, so both must outlive the run.
    std::vector<AppsFileRecord> &m_records;
    RawStat m_listed; // the listing's look at the folder being entered
};

// A program's own file (an AppImage, a desktop entry): the very reviewed file, by its identity.
AppsResult<void> verifyProgramFile(const AppsRemovalEntry &entry, const AppsFileRecord &root, int parent,
    const std::string &name, AppsRemovalFilesystem::RootChange rootChange)
{
    // A link count of 1 means that no second hard link keeps the same file under another name.
    if (entry.snapshot.records.size() != 1 || root.linkCount != 1)
        return std::unexpected(refusal("The reviewed tree is incomplete, nonowned, or contains unsupported entries."));
    auto file = sys::openat(parent, name, appsFileFlags);
    if (!file)
        return std::unexpected(
            AppsError::filesystem("Cannot pin the selected file without following links.", file.error().code));
    const auto pinned = sys::fstat(file->get());
    const auto named = sys::statAt(parent, name);
    // The review may differ from the open file by what rootChange allows, but the name and the
    // descriptor are both read now and must agree in full.
    if (!pinned || !named || !AppsRemovalFilesystem::sameRecord(AppsFileRecord::fromStat(*pinned), root, rootChange)
        || AppsFileRecord::fromStat(*named) != AppsFileRecord::fromStat(*pinned))
        return std::unexpected(refusal("An application's identity, contents, or removal eligibility changed. Scan again."));
    return {};
}

// Apart from a program's own file, a single file is accepted only as associated data, on the
// strength of its path, type and content hash.
AppsResult<void> verifyFile(const AppsRemovalEntry &entry, const AppsFileRecord &root, int parent,
    const std::string &name, const AppsConfiguration &configuration, AppsRemovalFilesystem::RootChange rootChange,
    std::stop_token stop)
{
    if (entry.programInHome)
        return verifyProgramFile(entry, root, parent, name, rootChange);
    // Each condition is needed: an application's file falls out at once, and so does data without
    // a kind, a bundle ID or a hash of 64 characters, the length of a SHA-256 digest in hex.
    const bool provenance = !entry.isApplication && entry.snapshot.records.size() == 1 && root.linkCount == 1
        && entry.kind && entry.bundleID && entry.contentSHA256 && entry.contentSHA256->size() == 64
        && AppsAssociationRules::expectedType(entry.url, *entry.kind, *entry.bundleID, configuration) == S_IFREG;
    if (!provenance)
        return std::unexpected(refusal("The associated file has no exact path/type/content provenance."));
    auto file = sys::openat(parent, name, appsFileFlags);
    if (!file)
        return std::unexpected(
            AppsError::filesystem("Cannot pin the selected file without following links.", file.error().code));
    // Taken before the hash and again after it, so that a write during the reading shows up as a
    // difference.
    const auto before = sys::fstat(file->get());
    if (!before || !AppsRemovalFilesystem::sameRecord(AppsFileRecord::fromStat(*before), root, rootChange))
        return std::unexpected(refusal("The associated file changed before verification."));
    // Hashes through the pinned descriptor, not the path, so the bytes belong to the file whose
    // stat was just compared.
    const std::string hash = QV_TRY(AppsAssociationRules::regularFileHash(file->get(), configuration.uid, stop));
    const auto after = sys::fstat(file->get());
    const auto named = sys::statAt(parent, name);
    if (hash != *entry.contentSHA256 || !after || !named || *after != *before
        || AppsFileRecord::fromStat(*named) != AppsFileRecord::fromStat(*before))
        return std::unexpected(refusal("The associated file's contents or identity changed."));
    return {};
}

// Pins the directory, captures it anew and compares it record by record with the review.
AppsResult<void> verifyDirectory(const AppsRemovalEntry &entry, const AppsFileRecord &root, int parent,
    const std::string &name, const AppsConfiguration &configuration, AppsRemovalFilesystem::RootChange rootChange,
    std::stop_token stop)
{
    auto directory = sys::openat(parent, name, appsDirectoryFlags);
    if (!directory)
        return std::unexpected(AppsError::filesystem(
            "Cannot pin the selected directory without following links.", directory.error().code));
    std::vector<AppsFileRecord> fresh;
    const auto ownership = entry.isApplication ? AppsRemovalFilesystem::Ownership::userOrRoot
                                               : AppsRemovalFilesystem::Ownership::userOnly;
    // The volume is the reviewed root's, so anything mounted inside the tree is refused. The empty
    // relative path is what marks the root's record in the comparison below.
    if (auto walked = AppsRemovalFilesystem::walk(
            directory->get(), {}, 0, {root.device, root.mountId}, configuration, ownership, fresh, stop);
        !walked)
        return walked;
    std::vector<AppsFileRecord> reviewed = entry.snapshot.records;
    const auto byPath
        = [](const AppsFileRecord &a, const AppsFileRecord &b) { return a.relativePath < b.relativePath; };
    // Two listings of an unchanged directory need not come in the same order, so both lists are
    // sorted by path before they are compared in step.
    std::stable_sort(fresh.begin(), fresh.end(), byPath);
    std::stable_sort(reviewed.begin(), reviewed.end(), byPath);
    // Only the root may use rootChange: renaming a directory can update its own change time, but
    // not that of the entries inside it.
    const auto same = [&](const AppsFileRecord &a, const AppsFileRecord &b) {
        return AppsRemovalFilesystem::sameRecord(
            a, b, a.relativePath.empty() ? rootChange : AppsRemovalFilesystem::RootChange::none);
    };
    // Lists of different length are unequal too, so an added or removed entry is refused like a
    // changed one.
    if (!std::ranges::equal(reviewed, fresh, same))
        return std::unexpected(refusal("The selected directory's reviewed identity or contents changed."));
    // The comparison was made through the descriptor; this shows that the name still leads to that
    // same directory.
    const auto named = sys::statAt(parent, name);
    const auto pinned = sys::fstat(directory->get());
    if (!named || !pinned || AppsFileRecord::fromStat(*named) != AppsFileRecord::fromStat(*pinned))
        return std::unexpected(refusal("The selected directory was replaced during verification."));
    return {};
}

} // namespace

// Checks each pinned directory against its recorded identity, then looks up its name in the
// directory above. For /home/u, "home" is looked up in the root and "u" in /home; the root has
// nothing above it and gets the first check alone.
AppsResult<void> AppsRemovalChain::verifyAttached() const
{
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        const auto pinned = sys::fstat(descriptors[i].get());
        if (!pinned || !sameAncestor(identities[i], *pinned))
            return std::unexpected(refusal("A pinned parent directory changed."));
        if (i == 0)
            continue;
        const auto named = sys::statAt(descriptors[i - 1].get(), lastPathComponent(identities[i].path));
        if (!named || !sameAncestor(identities[i], *named))
            return std::unexpected(refusal("A pinned parent directory was detached or replaced."));
    }
    return {};
}

// Opens each directory relative to the one before it and keeps descriptors and identities at
// matching indexes. "/home/u" gives the identities "/", "/home" and "/home/u", and last() is the
// descriptor of "/home/u".
AppsResult<AppsRemovalChain> AppsRemovalFilesystem::openChain(const std::string &directory)
{
    if (!AppsFS::validAbsolute(directory))
        return std::unexpected(refusal("The source path is not a normalized absolute file URL."));
    AppsRemovalChain chain;
    const std::vector<std::string> components = nofollow::pathComponents(directory);
    // The last argument marks the final directory of the path, which is the root itself when there
    // are no components.
    auto root = nofollow::openOnTheWay(AT_FDCWD, "/", components.empty());
    if (!root)
        return std::unexpected(AppsError::filesystem("Cannot pin the filesystem root.", root.error().code));
    const auto rootStat = sys::fstat(root->get());
    if (!rootStat)
        return std::unexpected(AppsError::filesystem("Cannot inspect the filesystem root.", rootStat.error().code));
    chain.descriptors.push_back(std::move(*root));
    chain.identities.push_back(AppsRemovalAncestor::fromStat("/", *rootStat));

    std::string path;
    for (std::size_t index = 0; index < components.size(); ++index) {
        const std::string &component = components[index];
        path += "/" + component;
        auto next = nofollow::openOnTheWay(chain.last(), component, index + 1 == components.size());
        if (!next) {
            const int code = next.error().code;
            // A refused permission is reported with the path reached so far, so the user can tell
            // which directory is closed to the program.
            if (code == EACCES || code == EPERM)
                return std::unexpected(
                    AppsError::filesystem("Quarnvel has no permission to reach " + path + ".", code));
            return std::unexpected(
                AppsError::filesystem("Cannot pin a parent directory without following links.", code));
        }
        const auto stat = sys::fstat(next->get());
        if (!stat)
            return std::unexpected(AppsError::filesystem("Cannot inspect a parent directory.", stat.error().code));
        chain.descriptors.push_back(std::move(*next));
        chain.identities.push_back(AppsRemovalAncestor::fromStat(path, *stat));
    }
    // Directories opened early can be renamed while later ones are being opened, so the links
    // between them are checked once all are pinned.
    if (auto attached = chain.verifyAttached(); !attached)
        return std::unexpected(attached.error());
    return chain;
}

// Yields the identities of the directories above path, root first and without path itself, which
// validateAtSink compares with those kept at review. "/" is refused, as it has no last component.
AppsResult<std::vector<AppsRemovalAncestor>> AppsRemovalFilesystem::ancestors(const std::string &path)
{
    if (!AppsFS::validAbsolute(path) || lastPathComponent(path).empty())
        return std::unexpected(refusal("The source path is not a normalized absolute file URL."));
    AppsRemovalChain chain = QV_TRY(openChain(deletingLastPathComponent(path)));
    return std::move(chain.identities);
}

AppsResult<void> AppsRemovalFilesystem::verify(
    const AppsRemovalEntry &entry, const AppsConfiguration &configuration, std::stop_token stop)
{
    if (!AppsFS::validAbsolute(entry.url) || lastPathComponent(entry.url).empty())
        return std::unexpected(refusal("The source path is not a normalized absolute file URL."));
    // The chain must live until the end of this function, because the inner verify works through
    // its last descriptor.
    const AppsRemovalChain chain = QV_TRY(openChain(deletingLastPathComponent(entry.url)));
    if (auto verified = verify(
            entry, chain.last(), lastPathComponent(entry.url), configuration, RootChange::none, std::nullopt, stop);
        !verified)
        return verified;
    // Reading a large tree takes time, so the parents are checked again after it.
    return chain.verifyAttached();
}

// Checks the entry under any parent and name, which need not match entry.url. The URL still
// decides the path rules, and signatureURL says where to read the signature when the bundle stands
// elsewhere.
AppsResult<void> AppsRemovalFilesystem::verify(const AppsRemovalEntry &entry, int parent, const std::string &name,
    const AppsConfiguration &configuration, RootChange rootChange, const std::optional<std::string> &signatureURL,
    std::stop_token stop)
{
    const auto root = entry.snapshot.root();
    // A negative limit counts as 0; cast as it is, -1 would become the largest size and allow
    // everything.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(configuration.maximumEntriesPerItem, 0));
    // A root-owned tree passes here only for an application; associated data must belong to the
    // user.
    if (!entry.snapshot.isComplete || !root || entry.snapshot.records.size() > limit
        || !(root->uid == configuration.uid || (entry.isApplication && root->uid == 0)))
        return std::unexpected(refusal("The reviewed tree is incomplete or not owned by the current user."));

    if (entry.isApplication && !entry.programInHome) {
        if (AppsBinaryRemovalPolicy::protectedIdentity(entry.url, entry.bundleID))
            return std::unexpected(refusal("Apple and system applications are protected from removal."));
        const AppsOwnership owner = QV_TRY(AppsBinaryRemovalPolicy::ownership(entry.snapshot, configuration.uid));
        // An application of the administrator's needs more than matching records: a valid bundle
        // ID that its code signature confirms.
        if (owner == AppsOwnership::administrator) {
            const auto identifier = AppsFS::validBundleID(entry.bundleID);
            if (!identifier)
                return std::unexpected(
                    refusal("An administrator-installed application needs an exact application identity."));
            if (auto signedIdentity = AppsBinaryRemovalPolicy::validateSignedIdentity(
                    signatureURL.value_or(entry.url), *identifier, configuration.environment.codeSignatures);
                !signedIdentity)
                return signedIdentity;
        }
    }

    // The reviewed type picks the check; if the path now holds another type, the open or the
    // comparison that follows refuses it.
    if (root->fileType() == S_IFREG)
        return verifyFile(entry, *root, parent, name, configuration, rootChange, stop);
    // A content hash belongs to single files, so a directory entry that carries one is refused.
    if (root->fileType() == S_IFDIR && !entry.contentSHA256)
        return verifyDirectory(entry, *root, parent, name, configuration, rootChange, stop);
    return std::unexpected(refusal("The selected root has an unsupported filesystem type."));
}

// Appends the tree below fd to records. What the list already holds counts towards the entry
// limit.
AppsResult<void> AppsRemovalFilesystem::walk(int fd, const std::string &relative, std::int64_t depth, AppsVolume volume,
    const AppsConfiguration &configuration, Ownership ownership, std::vector<AppsFileRecord> &records,
    std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(configuration.maximumEntriesPerItem, 0));
    if (depth > configuration.maximumTreeDepth || records.size() >= limit)
        return std::unexpected(refusal("The selected tree exceeds the reviewed traversal limit."));
    TreeWalkOptions options;
    // The test above keeps depth within the maximum, so the difference is not negative, and min()
    // fits it into 32 bits. A maximum of 64 at depth 4 leaves 60 levels.
    options.limits.depth = static_cast<std::uint32_t>(
        std::min<std::int64_t>(configuration.maximumTreeDepth - depth, std::numeric_limits<std::uint32_t>::max()));
    // records.size() is below limit here, so the subtraction cannot wrap. A limit of 1000 with 200
    // records held leaves 800.
    options.limits.entries = static_cast<std::int64_t>(limit - records.size());
    // A folder holding more names than the records still allowed passes the limit.
    options.limits.childrenWithinEntries = true;
    CaptureWalk capture(relative, volume, configuration, ownership, records);
    const WalkEnd end = TreeWalk::run(fd, ".", ".", capture, options, std::move(stop));
    // Cancellation is told apart first, then the visitor's own reason is used; any other
    // unfinished end gets a general refusal, so a partial capture is not taken for a whole one.
    if (end == WalkEnd::cancelled)
        return std::unexpected(AppsError::cancelled());
    if (capture.error)
        return std::unexpected(*capture.error);
    if (end != WalkEnd::finished)
        return std::unexpected(refusal("A selected directory is nonowned or changed type."));
    return {};
}

// With a root change allowed, the change time alone is ignored. If a reads 100 seconds and b reads
// 250, the copy of b is set to 100 and each other field must still match.
bool AppsRemovalFilesystem::sameRecord(const AppsFileRecord &a, const AppsFileRecord &b, RootChange rootChange)
{
    if (rootChange == RootChange::none)
        return a == b;
    AppsFileRecord adjusted = b;
    adjusted.changeSeconds = a.changeSeconds;
    adjusted.changeNanoseconds = a.changeNanoseconds;
    return a == adjusted;
}

// Tells whether name in parent still leads to the directory open as descriptor. Both identities
// get an empty path, so only what stat reports is compared.
AppsResult<void> AppsRemovalFilesystem::verifyDirectoryChild(int parent, const std::string &name, int descriptor)
{
    const auto named = sys::statAt(parent, name);
    const auto pinned = sys::fstat(descriptor);
    if (!named || !pinned || AppsRemovalAncestor::fromStat({}, *named) != AppsRemovalAncestor::fromStat({}, *pinned))
        return std::unexpected(refusal("The private Trash parent was replaced."));
    return {};
}

} // namespace quarnvel
