#include "apps/inventory/AppsRemovalFilesystem.h"

#include "apps/inventory/AppsAssociationRules.h"
#include "apps/inventory/AppsBinaryRemovalPolicy.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarnvel {

namespace {

AppsError refusal(const char *sentence)
{
    return AppsError::refused(sentence);
}

bool sameAncestor(const AppsRemovalAncestor &identity, const RawStat &stat)
{
    return AppsRemovalAncestor::fromStat(identity.path, stat) == identity;
}

bool ownedAsAllowed(std::uint32_t owner, const AppsConfiguration &configuration, AppsRemovalFilesystem::Ownership rule)
{
    return owner == configuration.uid || (rule == AppsRemovalFilesystem::Ownership::userOrRoot && owner == 0);
}

bool onVolume(const RawStat &stat, AppsVolume volume)
{
    return stat.device == volume.device && stat.mountId == volume.mountId;
}

AppsResult<void> walkChild(int fd, const std::string &name, const std::string &relative, std::int64_t depth,
    AppsVolume volume, const AppsConfiguration &configuration, AppsRemovalFilesystem::Ownership ownership,
    std::vector<AppsFileRecord> &records, std::stop_token stop)
{
    const auto first = sys::statAt(fd, name);
    if (!first || !ownedAsAllowed(first->owner, configuration, ownership) || !onVolume(*first, volume))
        return std::unexpected(refusal("A selected entry is unreadable or nonowned."));
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (!first->isDirectory()) {
        if (!first->isRegular() && !first->isSymlink())
            return std::unexpected(refusal("The selected tree contains an unsupported special file."));
        records.push_back(AppsFileRecord::fromStat(*first, child));
        return {};
    }
    auto opened = sys::openat(fd, name, appsDirectoryFlags);
    if (!opened)
        return std::unexpected(AppsError::filesystem("Cannot pin a selected subdirectory.", opened.error().code));
    const auto pinned = sys::fstat(opened->get());
    const AppsFileRecord expected = AppsFileRecord::fromStat(*first);
    if (!pinned || AppsFileRecord::fromStat(*pinned) != expected)
        return std::unexpected(refusal("A selected subdirectory changed during capture."));
    if (auto walked
        = AppsRemovalFilesystem::walk(opened->get(), child, depth + 1, volume, configuration, ownership, records, stop);
        !walked)
        return walked;
    opened->reset();
    const auto again = sys::statAt(fd, name);
    if (!again || AppsFileRecord::fromStat(*again) != expected)
        return std::unexpected(refusal("A selected subdirectory was replaced during enumeration."));
    return {};
}

// A program's own file (an AppImage, a desktop entry): the very reviewed file, by its identity.
AppsResult<void> verifyProgramFile(const AppsRemovalEntry &entry, const AppsFileRecord &root, int parent,
    const std::string &name, AppsRemovalFilesystem::RootChange rootChange)
{
    if (entry.snapshot.records.size() != 1 || root.linkCount != 1)
        return std::unexpected(refusal("The reviewed tree is incomplete, nonowned, or contains unsupported entries."));
    auto file = sys::openat(parent, name, appsFileFlags);
    if (!file)
        return std::unexpected(
            AppsError::filesystem("Cannot pin the selected file without following links.", file.error().code));
    const auto pinned = sys::fstat(file->get());
    const auto named = sys::statAt(parent, name);
    if (!pinned || !named || !AppsRemovalFilesystem::sameRecord(AppsFileRecord::fromStat(*pinned), root, rootChange)
        || AppsFileRecord::fromStat(*named) != AppsFileRecord::fromStat(*pinned))
        return std::unexpected(refusal("An application's identity, contents, or removal eligibility changed. Scan again."));
    return {};
}

AppsResult<void> verifyFile(const AppsRemovalEntry &entry, const AppsFileRecord &root, int parent,
    const std::string &name, const AppsConfiguration &configuration, AppsRemovalFilesystem::RootChange rootChange,
    std::stop_token stop)
{
    if (entry.programInHome)
        return verifyProgramFile(entry, root, parent, name, rootChange);
    const bool provenance = !entry.isApplication && entry.snapshot.records.size() == 1 && root.linkCount == 1
        && entry.kind && entry.bundleID && entry.contentSHA256 && entry.contentSHA256->size() == 64
        && AppsAssociationRules::expectedType(entry.url, *entry.kind, *entry.bundleID, configuration) == S_IFREG;
    if (!provenance)
        return std::unexpected(refusal("The associated file has no exact path/type/content provenance."));
    auto file = sys::openat(parent, name, appsFileFlags);
    if (!file)
        return std::unexpected(
            AppsError::filesystem("Cannot pin the selected file without following links.", file.error().code));
    const auto before = sys::fstat(file->get());
    if (!before || !AppsRemovalFilesystem::sameRecord(AppsFileRecord::fromStat(*before), root, rootChange))
        return std::unexpected(refusal("The associated file changed before verification."));
    const std::string hash = QV_TRY(AppsAssociationRules::regularFileHash(file->get(), configuration.uid, stop));
    const auto after = sys::fstat(file->get());
    const auto named = sys::statAt(parent, name);
    if (hash != *entry.contentSHA256 || !after || !named || *after != *before
        || AppsFileRecord::fromStat(*named) != AppsFileRecord::fromStat(*before))
        return std::unexpected(refusal("The associated file's contents or identity changed."));
    return {};
}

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
    if (auto walked = AppsRemovalFilesystem::walk(
            directory->get(), {}, 0, {root.device, root.mountId}, configuration, ownership, fresh, stop);
        !walked)
        return walked;
    std::vector<AppsFileRecord> reviewed = entry.snapshot.records;
    const auto byPath
        = [](const AppsFileRecord &a, const AppsFileRecord &b) { return a.relativePath < b.relativePath; };
    std::stable_sort(fresh.begin(), fresh.end(), byPath);
    std::stable_sort(reviewed.begin(), reviewed.end(), byPath);
    const auto same = [&](const AppsFileRecord &a, const AppsFileRecord &b) {
        return AppsRemovalFilesystem::sameRecord(
            a, b, a.relativePath.empty() ? rootChange : AppsRemovalFilesystem::RootChange::none);
    };
    if (!std::ranges::equal(reviewed, fresh, same))
        return std::unexpected(refusal("The selected directory's reviewed identity or contents changed."));
    const auto named = sys::statAt(parent, name);
    const auto pinned = sys::fstat(directory->get());
    if (!named || !pinned || AppsFileRecord::fromStat(*named) != AppsFileRecord::fromStat(*pinned))
        return std::unexpected(refusal("The selected directory was replaced during verification."));
    return {};
}

} // namespace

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

AppsResult<AppsRemovalChain> AppsRemovalFilesystem::openChain(const std::string &directory)
{
    if (!AppsFS::validAbsolute(directory))
        return std::unexpected(refusal("The source path is not a normalized absolute file URL."));
    AppsRemovalChain chain;
    auto root = sys::openat(AT_FDCWD, "/", appsDirectoryFlags);
    if (!root)
        return std::unexpected(AppsError::filesystem("Cannot pin the filesystem root.", root.error().code));
    const auto rootStat = sys::fstat(root->get());
    if (!rootStat)
        return std::unexpected(AppsError::filesystem("Cannot inspect the filesystem root.", rootStat.error().code));
    chain.descriptors.push_back(std::move(*root));
    chain.identities.push_back(AppsRemovalAncestor::fromStat("/", *rootStat));

    std::string path;
    for (const std::string &component : nofollow::pathComponents(directory)) {
        path += "/" + component;
        auto next = sys::openat(chain.last(), component, appsDirectoryFlags);
        if (!next) {
            const int code = next.error().code;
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
    if (auto attached = chain.verifyAttached(); !attached)
        return std::unexpected(attached.error());
    return chain;
}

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
    const AppsRemovalChain chain = QV_TRY(openChain(deletingLastPathComponent(entry.url)));
    if (auto verified = verify(
            entry, chain.last(), lastPathComponent(entry.url), configuration, RootChange::none, std::nullopt, stop);
        !verified)
        return verified;
    return chain.verifyAttached();
}

AppsResult<void> AppsRemovalFilesystem::verify(const AppsRemovalEntry &entry, int parent, const std::string &name,
    const AppsConfiguration &configuration, RootChange rootChange, const std::optional<std::string> &signatureURL,
    std::stop_token stop)
{
    const auto root = entry.snapshot.root();
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(configuration.maximumEntriesPerItem, 0));
    if (!entry.snapshot.isComplete || !root || entry.snapshot.records.size() > limit
        || !(root->uid == configuration.uid || (entry.isApplication && root->uid == 0)))
        return std::unexpected(refusal("The reviewed tree is incomplete or not owned by the current user."));

    if (entry.isApplication && !entry.programInHome) {
        if (AppsBinaryRemovalPolicy::protectedIdentity(entry.url, entry.bundleID))
            return std::unexpected(refusal("Apple and system applications are protected from removal."));
        const AppsOwnership owner = QV_TRY(AppsBinaryRemovalPolicy::ownership(entry.snapshot, configuration.uid));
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

    if (root->fileType() == S_IFREG)
        return verifyFile(entry, *root, parent, name, configuration, rootChange, stop);
    if (root->fileType() == S_IFDIR && !entry.contentSHA256)
        return verifyDirectory(entry, *root, parent, name, configuration, rootChange, stop);
    return std::unexpected(refusal("The selected root has an unsupported filesystem type."));
}

AppsResult<void> AppsRemovalFilesystem::walk(int fd, const std::string &relative, std::int64_t depth, AppsVolume volume,
    const AppsConfiguration &configuration, Ownership ownership, std::vector<AppsFileRecord> &records,
    std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(configuration.maximumEntriesPerItem, 0));
    if (depth > configuration.maximumTreeDepth || records.size() >= limit)
        return std::unexpected(refusal("The selected tree exceeds the reviewed traversal limit."));
    const auto first = sys::fstat(fd);
    if (!first || !ownedAsAllowed(first->owner, configuration, ownership) || !onVolume(*first, volume)
        || !first->isDirectory())
        return std::unexpected(refusal("A selected directory is nonowned or changed type."));
    records.push_back(AppsFileRecord::fromStat(*first, relative));

    // A fresh descriptor reads the directory from its start and leaves fd's offset alone.
    auto own = sys::openat(fd, ".", appsDirectoryFlags);
    if (!own)
        return std::unexpected(AppsError::filesystem("Cannot inspect a selected directory.", own.error().code));
    // One name more than the records still allowed shows that the limit is passed.
    auto listed = sys::readDirectoryNames(own->get(), limit - records.size() + 1);
    if (!listed)
        return std::unexpected(AppsError::filesystem("Directory enumeration failed.", listed.error().code));
    for (const std::string &name : listed->names) {
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        if (records.size() >= limit)
            return std::unexpected(refusal("The selected tree exceeds the reviewed entry limit."));
        if (auto walked = walkChild(fd, name, relative, depth, volume, configuration, ownership, records, stop);
            !walked)
            return walked;
    }
    if (listed->truncated)
        return std::unexpected(refusal("The selected tree exceeds the reviewed entry limit."));
    const auto again = sys::fstat(fd);
    if (!again || AppsFileRecord::fromStat(*again) != AppsFileRecord::fromStat(*first))
        return std::unexpected(refusal("A selected directory changed during enumeration."));
    return {};
}

bool AppsRemovalFilesystem::sameRecord(const AppsFileRecord &a, const AppsFileRecord &b, RootChange rootChange)
{
    if (rootChange == RootChange::none)
        return a == b;
    AppsFileRecord adjusted = b;
    adjusted.changeSeconds = a.changeSeconds;
    adjusted.changeNanoseconds = a.changeNanoseconds;
    return a == adjusted;
}

AppsResult<void> AppsRemovalFilesystem::verifyDirectoryChild(int parent, const std::string &name, int descriptor)
{
    const auto named = sys::statAt(parent, name);
    const auto pinned = sys::fstat(descriptor);
    if (!named || !pinned || AppsRemovalAncestor::fromStat({}, *named) != AppsRemovalAncestor::fromStat({}, *pinned))
        return std::unexpected(refusal("The private Trash parent was replaced."));
    return {};
}

} // namespace quarnvel
