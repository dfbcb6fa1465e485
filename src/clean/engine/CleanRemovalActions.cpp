// Emptying a log in place and unlinking a reviewed tree, each object checked just before it is touched.
#include "clean/engine/CleanRemovalActions.h"

#include "clean/engine/CleanDiscoveryChecks.h"
#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanNativeLogs.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/fs/FileRecord.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr int directoryFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW;

CleanEngineError invalid(std::string message)
{
    return CleanEngineError::invalidPlan(std::move(message));
}

void addBytes(std::int64_t &total, std::int64_t bytes)
{
    if (bytes > 0 && __builtin_add_overflow(total, bytes, &total))
        total = std::numeric_limits<std::int64_t>::max();
}

bool sameObject(int a, int b)
{
    const auto first = sys::fstat(a);
    const auto second = sys::fstat(b);
    return first && second && first->sameObject(*second);
}

// Nothing but the link count and the change time moves when one name of a file goes.
bool unchangedByUnlink(const FileRecord &before, const FileRecord &after)
{
    return before.device == after.device && before.inode == after.inode && before.mode == after.mode
        && before.logicalBytes == after.logicalBytes && before.allocatedBytes == after.allocatedBytes
        && before.modificationSeconds == after.modificationSeconds
        && before.modificationNanoseconds == after.modificationNanoseconds && before.ownerUID == after.ownerUID
        && before.groupID == after.groupID;
}

} // namespace

struct CleanRemovalActions::Entry {
    int parentFd;
    std::string name;
    std::string relative;
};

// A directory of the tree being removed, with the children still to remove.
struct CleanRemovalActions::OpenDirectory {
    UniqueFd fd;
    Entry entry;
    RawStat seen;
    std::int64_t expectedAllocated = 0;
    std::vector<std::string> names;
    std::size_t next = 0;
};

CleanRemovalActions::CleanRemovalActions(
    const CleanRemovalService &service, int homeFd, std::stop_token stop, Uuid plan)
    : m_service(service)
    , m_configuration(service.m_configuration)
    , m_homeFd(homeFd)
    , m_plan(plan)
    , m_stop(std::move(stop))
{
}

void CleanRemovalActions::beforeChange(const std::string &relative) const
{
    if (m_service.m_stepHook)
        m_service.m_stepHook(CleanRemovalStep::beforeChange, relative);
}

CleanResult<void> CleanRemovalActions::verifyAttachment(
    const CleanItem &item, const std::string &relative, int parentFd, Capture capture) const
{
    using Checks = CleanDiscoveryChecks;
    const bool orphan = item.supplementalKind == CleanSupplementalKind::orphanContainer;
    // Once captured the item is no longer at its place: the checks open the folders on its way.
    const CleanCandidateCheck check
        = capture == Capture::before ? CleanCandidateCheck::item : CleanCandidateCheck::foldersOnly;
    if (item.linkPolicy == CleanLinkPolicy::unlinkEntries && !orphan) {
        const Checks::Source source {item.url, item.category, item.isSimulatorGenerated, item.supplementalKind};
        if (auto linked = Checks::linkedEntries(source, m_configuration, Checks::AgeCheck::skipped, m_stop, check);
            !linked)
            return linked;
    }
    if (item.isSimulatorGenerated) {
        if (!m_configuration.includesSimulatorCatalog)
            return std::unexpected(invalid("Simulator discovery is not enabled for this scan."));
        (void)QV_TRY(Checks::simulatorCandidate(item.url, m_configuration, m_stop, check));
    }
    if (item.supplementalKind) {
        if (!m_configuration.includesSupplementalCatalog || item.isSimulatorGenerated)
            return std::unexpected(invalid("Supplemental discovery is not enabled for this scan."));
        if (orphan) {
            if (item.ownerBundleIDs.size() != 1)
                return std::unexpected(invalid("Orphan container owner identity is missing."));
            const auto folder = capture == Capture::before
                ? CleanSupplementalCatalog::FolderCheck::container
                : CleanSupplementalCatalog::FolderCheck::containersFolderOnly;
            if (auto attached = CleanSupplementalCatalog::validateOrphanAttachment(
                    item.url, *item.ownerBundleIDs.begin(), m_configuration, folder, m_stop);
                !attached)
                return attached;
        } else {
            (void)QV_TRY(Checks::supplementalCandidate(item.url, item.category, *item.supplementalKind,
                m_configuration, Checks::AgeCheck::skipped, m_stop, check));
        }
    }

    const UniqueFd home = QV_TRY(NoFollowFS::openHome(m_configuration.home));
    if (!sameObject(home.get(), m_homeFd))
        return std::unexpected(invalid("Configured home changed during cleanup."));
    std::vector<std::string> components = QV_TRY(NoFollowFS::relativeComponents(item.url, m_configuration.home));
    for (std::string &piece : nofollow::pathComponents(relative))
        components.push_back(std::move(piece));
    const ParentEntry parent = QV_TRY(NoFollowFS::openParent(components, m_homeFd));
    if (!sameObject(parent.fd.get(), parentFd))
        return std::unexpected(invalid("An ancestor moved or changed during cleanup."));
    return {};
}

CleanResult<void> CleanRemovalActions::ownersStillIdle(const CleanItem &item) const
{
    if (CleanRemovalService::ownerRuns(item, m_service.m_activeBundleIDs()))
        return std::unexpected(invalid("Owning application started during cleanup."));
    return {};
}

CleanResult<void> CleanRemovalActions::checkBeforeChange(
    const CleanItem &item, const std::string &relative, int parentFd) const
{
    if (auto passed = m_service.additionalValidation(); !passed)
        return passed;
    return verifyAttachment(item, relative, parentFd, Capture::before);
}

CleanResult<void> CleanRemovalActions::truncateLog(
    int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes) const
{
    if (item.fingerprint.size() != 1)
        return std::unexpected(invalid("In-place log manifest is incomplete."));
    const FileRecord reviewed = item.fingerprint.front();
    auto opened = sys::openat(parentFd, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!opened)
        return std::unexpected(CleanEngineError::posix(name, opened.error().code));
    // Released when the descriptor closes, on every path out.
    if (retryOnInterrupt([&] { return ::flock(opened->get(), LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK)
            return std::unexpected(invalid("Log is in use; in-place cleanup was refused."));
        return std::unexpected(CleanEngineError::posix(name, errno));
    }
    if (auto idle = ownersStillIdle(item); !idle)
        return idle;
    if (auto passed = m_service.additionalValidation(); !passed)
        return passed;
    const auto before = sys::fstat(opened->get());
    if (!before || FileRecord::fromStat(*before, {}) != reviewed
        || !CleanNativeLogs::permitsTruncationMetadata(*before))
        return std::unexpected(invalid("Log identity, ownership, writable mode or flags changed after review."));
    if (auto attached = verifyAttachment(item, {}, parentFd, Capture::before); !attached)
        return attached;
    const auto named = sys::statAt(parentFd, name);
    if (!named || FileRecord::fromStat(*named, {}) != reviewed)
        return std::unexpected(invalid("Log changed before in-place cleanup."));
    if (cancelled())
        return std::unexpected(CleanEngineError::cancelled());

    beforeChange({});
    if (retryOnInterrupt([&] { return ::ftruncate(opened->get(), 0); }) != 0)
        return std::unexpected(CleanEngineError::posix(name, errno));
    ++changes.changedEntries;

    const auto after = sys::fstat(opened->get());
    const bool sameFile = after && after->sameObject(*before) && after->mode == before->mode
        && after->owner == before->owner && after->group == before->group;
    if (!sameFile || !CleanNativeLogs::permitsTruncationMetadata(*after) || after->size != 0)
        return std::unexpected(invalid("Log was cleared but its empty, owned postcondition could not be verified."));
    if (auto attached = verifyAttachment(item, {}, parentFd, Capture::before); !attached)
        return attached;
    const auto renamed = sys::statAt(parentFd, name);
    if (!renamed || FileRecord::fromStat(*renamed, {}) != FileRecord::fromStat(*after, {}))
        return std::unexpected(invalid("Log path changed after in-place cleanup."));
    addBytes(changes.removedBytes, reviewed.allocatedBytes - FileRecord::fromStat(*after, {}).allocatedBytes);
    return {};
}

CleanResult<void> CleanRemovalActions::unlinkTree(
    int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes)
{
    m_reviewed.clear();
    for (const FileRecord &record : item.fingerprint)
        m_reviewed.emplace(record.relativePath(), record);
    // Children first, without recursion: directories wait on an explicit stack.
    std::vector<OpenDirectory> stack;
    auto top = QV_TRY(removeEntry({parentFd, name, {}}, item, changes));
    if (top)
        stack.push_back(std::move(*top));
    while (!stack.empty()) {
        OpenDirectory &directory = stack.back();
        if (directory.next == directory.names.size()) {
            if (auto removed = removeDirectory(directory, item, changes); !removed)
                return removed;
            stack.pop_back();
            continue;
        }
        const std::string &child = directory.names[directory.next++];
        Entry entry {directory.fd.get(), child,
            directory.entry.relative.empty() ? child : directory.entry.relative + "/" + child};
        auto opened = QV_TRY(removeEntry(entry, item, changes));
        if (opened)
            stack.push_back(std::move(*opened)); // invalidates directory
    }
    return {};
}

CleanResult<std::optional<CleanRemovalActions::OpenDirectory>> CleanRemovalActions::removeEntry(
    const Entry &entry, const CleanItem &item, CleanItemChanges &changes)
{
    const std::string &name = entry.name;
    if (cancelled())
        return std::unexpected(CleanEngineError::cancelled());
    if (auto passed = m_service.additionalValidation(); !passed)
        return std::unexpected(passed.error());
    if (auto idle = ownersStillIdle(item); !idle)
        return std::unexpected(idle.error());
    if (auto attached = verifyAttachment(item, entry.relative, entry.parentFd, Capture::before); !attached)
        return std::unexpected(attached.error());
    const auto reviewed = m_reviewed.find(entry.relative);
    if (reviewed == m_reviewed.end())
        return std::unexpected(invalid("Entry is not in the reviewed manifest."));
    const FileRecord expected = QV_TRY(adjusted(reviewed->second, m_ownUnlinks));
    auto seen = sys::statAt(entry.parentFd, name);
    if (!seen)
        return std::unexpected(CleanEngineError::posix(name, seen.error().code));
    if (FileRecord::fromStat(*seen, expected.path) != expected)
        return std::unexpected(invalid("Entry changed during cleanup: " + name));

    if (seen->isDirectory()) {
        auto opened = sys::openat(entry.parentFd, name, directoryFlags);
        if (!opened)
            return std::unexpected(CleanEngineError::posix(name, opened.error().code));
        const auto openedStat = sys::fstat(opened->get());
        if (!openedStat || !openedStat->sameObject(*seen))
            return std::unexpected(invalid("Directory identity changed."));
        auto names = QV_TRY(NoFollowFS::names(opened->get(), std::nullopt, m_stop));
        return OpenDirectory {std::move(*opened), entry, *seen, expected.allocatedBytes, std::move(names), 0};
    }

    if (seen->isRegular() && item.linkPolicy == CleanLinkPolicy::unlinkEntries) {
        // A file that may share its inode: pinned, so its link count can be read after the unlink.
        auto pinned = sys::openat(entry.parentFd, name, O_PATH | O_NOFOLLOW);
        if (!pinned)
            return std::unexpected(CleanEngineError::posix(name, pinned.error().code));
        const auto held = sys::fstat(pinned->get());
        if (!held || FileRecord::fromStat(*held, expected.path) != expected)
            return std::unexpected(invalid("File identity changed before unlink: " + name));
        if (auto unlinked = unlinkName(item, entry, expected, "File changed before unlink: ", changes); !unlinked)
            return std::unexpected(unlinked.error());
        const auto left = sys::fstat(pinned->get());
        if (!left)
            return std::unexpected(CleanEngineError::posix(name, left.error().code));
        FileRecord now = FileRecord::fromStat(*left, {});
        if (expected.linkCount == 0 || now.linkCount != expected.linkCount - 1 || !unchangedByUnlink(expected, now))
            return std::unexpected(invalid("Unexpected inode change after unlink; cleanup stopped: " + name));
        const std::pair key {reviewed->second.device, reviewed->second.inode};
        if (now.linkCount > 0) {
            FileRecord original = reviewed->second;
            original.path = {};
            if (const auto known = m_ownUnlinks.find(key); known != m_ownUnlinks.end())
                original = known->second.original;
            m_ownUnlinks[key] = {std::move(original), std::move(now)};
        } else {
            m_ownUnlinks.erase(key);
            addBytes(changes.removedBytes, expected.allocatedBytes);
        }
        return std::nullopt;
    }

    if (auto unlinked = unlinkName(item, entry, expected, "File changed immediately before unlink: ", changes);
        !unlinked)
        return std::unexpected(unlinked.error());
    addBytes(changes.removedBytes, expected.allocatedBytes);
    return std::nullopt;
}

CleanResult<void> CleanRemovalActions::unlinkName(const CleanItem &item, const Entry &entry,
    const FileRecord &expected, const char *changedMessage, CleanItemChanges &changes) const
{
    if (auto checked = checkBeforeChange(item, entry.relative, entry.parentFd); !checked)
        return checked;
    const auto named = sys::statAt(entry.parentFd, entry.name);
    if (!named || FileRecord::fromStat(*named, expected.path) != expected)
        return std::unexpected(invalid(changedMessage + entry.name));
    if (cancelled())
        return std::unexpected(CleanEngineError::cancelled());
    beforeChange(entry.relative);
    if (auto unlinked = sys::unlinkat(entry.parentFd, entry.name, 0); !unlinked)
        return std::unexpected(CleanEngineError::posix(entry.name, unlinked.error().code));
    ++changes.changedEntries;
    return {};
}

CleanResult<void> CleanRemovalActions::removeDirectory(
    const OpenDirectory &directory, const CleanItem &item, CleanItemChanges &changes) const
{
    const Entry &entry = directory.entry;
    const auto left = QV_TRY(NoFollowFS::names(directory.fd.get(), std::nullopt, m_stop));
    if (!left.empty())
        return std::unexpected(invalid("Directory gained new entries; cleanup stopped."));
    if (auto checked = checkBeforeChange(item, entry.relative, entry.parentFd); !checked)
        return checked;
    const auto named = sys::statAt(entry.parentFd, entry.name);
    const RawStat &seen = directory.seen;
    if (!named || !named->isDirectory() || !named->sameObject(seen) || named->mode != seen.mode
        || named->owner != seen.owner || named->group != seen.group || named->immutable != seen.immutable
        || named->appendOnly != seen.appendOnly)
        return std::unexpected(invalid("Directory changed before removal."));
    if (cancelled())
        return std::unexpected(CleanEngineError::cancelled());
    beforeChange(entry.relative);
    if (auto removed = sys::unlinkat(entry.parentFd, entry.name, AT_REMOVEDIR); !removed)
        return std::unexpected(CleanEngineError::posix(entry.name, removed.error().code));
    addBytes(changes.removedBytes, directory.expectedAllocated);
    ++changes.changedEntries;
    return {};
}

} // namespace quarnvel
