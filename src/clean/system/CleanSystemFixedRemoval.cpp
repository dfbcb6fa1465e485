/*
 * Deletes the reviewed entries of one source for good. removeFixed() inspects the source again,
 * demands that it matches what was reviewed, opens the root and hands the reviewed records to a
 * Removal, which takes them one by one, deepest first. Before an unlink the path is walked afresh
 * and compared with the folders held open, so a folder found moved or swapped stops the run.
 * Errors are returned only up to that hand-over; from then on a failure or cancellation ends the
 * run with a receipt that still counts what was already deleted.
 */
#include "clean/system/CleanSystemFilesystem.h"
#include "clean/system/CleanSystemOpenFiles.h"
#include "clean/system/CleanSystemPolicy.h"
#include "foundation/Plural.h"
#include "foundation/SortedByKey.h"
#include "foundation/StandardStringOrder.h"
#include "foundation/Utf8.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/fs/FileRecord.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quarnvel {

namespace {

constexpr const char *noRollback = " Some entries were already removed; no rollback is available.";

std::unexpected<CleanSystemError> refused(const char *sentence)
{
    return std::unexpected(CleanSystemError::refused(sentence));
}

std::unexpected<CleanSystemError> failed(const std::string &name, const SysError &error)
{
    return std::unexpected(CleanSystemError::filesystem(name, error.code));
}

// Deepest first; siblings in descending order, so a folder follows everything below it.
std::vector<FileRecord> removalOrder(std::vector<FileRecord> records)
{
    // The paths a, a/b, a/b/c.log and d.log have depths 1, 2, 3 and 1, so they go as a/b/c.log,
    // a/b, d.log, a.
    const auto depthAndKey = [](const FileRecord &record) {
        const std::string path = record.relativePath();
        return std::pair(nofollow::pathComponents(path).size(), standardSortKey(path));
    };
    return sortedByKey(std::move(records), depthAndKey, std::ranges::greater {});
}

bool sameDirectory(const FileRecord &a, const FileRecord &b)
{
    // Sizes, times and the link count are left out because deleting the folder's own entries
    // changes them.
    return a.device == b.device && a.inode == b.inode && a.mode == b.mode && a.ownerUID == b.ownerUID
        && a.groupID == b.groupID && a.mountID == b.mountID;
}

// What an unlink may change: the link count and the change time.
bool unlinkedOnly(const FileRecord &current, const FileRecord &after)
{
    // A link count going from 2 to 1 or from 1 to 0 passes. A drop of 2 fails, as does a change of
    // size, owner or modification time.
    return current.device == after.device && current.inode == after.inode && current.mode == after.mode
        && current.logicalBytes == after.logicalBytes && current.allocatedBytes == after.allocatedBytes
        && current.modificationSeconds == after.modificationSeconds
        && current.modificationNanoseconds == after.modificationNanoseconds && current.ownerUID == after.ownerUID
        && current.groupID == after.groupID && current.mountID == after.mountID && current.linkCount != 0
        && after.linkCount == current.linkCount - 1;
}

bool isRoot()
{
    return ::getuid() == 0 && ::geteuid() == 0;
}

// One removal in progress: the reviewed source root stays open from the match to the end.
class Removal {
public:
    Removal(const CleanSystemConfiguration &configuration, CleanSystemSourceID source, std::string root,
        UniqueFd rootFd, CleanSystemFilesystem::Ancestry ancestry, const std::stop_token &stop)
        : m_configuration(configuration)
        , m_source(source)
        , m_root(std::move(root))
        , m_rootFd(std::move(rootFd))
        , m_ancestry(ancestry)
        , m_stop(stop)
    {
    }

    CleanSystemMutationReceipt run(const std::vector<FileRecord> &records)
    {
        m_open = CleanSystemOpenFiles::read(m_configuration.procRoot());
        for (const FileRecord &record : removalOrder(records)) {
            // The first failure ends the run and later records stay untouched. Cancellation takes
            // this way too, so the receipt then has the status failed and tells what is gone.
            if (auto done = remove(record); !done) {
                std::string message = done.error().message();
                if (m_entries > 0)
                    message += noRollback + (" " + deleted());
                return {CleanRemovalStatus::failed, m_bytes, m_entries, std::move(message) + keptOpen()};
            }
        }
        // Nothing failed, yet nothing went: for example, the files were held open or the folders
        // still had contents.
        if (m_entries == 0)
            return {CleanRemovalStatus::skipped, 0, 0, "No eligible system entries were removed." + keptOpen()};
        return {CleanRemovalStatus::removed, m_bytes, m_entries, deleted() + keptOpen()};
    }

private:
    CleanSystemResult<UniqueFd> openChain(
        int rootFd, std::span<const std::string> components, const std::string &relative) const
    {
        auto opened = nofollow::openBeneath(rootFd, components, MountRule::stayOnMount, relative.c_str(), m_stop);
        if (opened)
            return std::move(*opened);
        switch (opened.error().reason) {
        case PathStepError::Reason::cancelled:
            return std::unexpected(CleanSystemError::cancelled());
        case PathStepError::Reason::invalidName:
            return refused("Invalid system ancestry.");
        case PathStepError::Reason::system:
            break;
        }
        return std::unexpected(CleanSystemError::filesystem(opened.error().name, opened.error().code));
    }

    // The source root and the entry's parent, reached afresh, are still the ones held open.
    CleanSystemResult<void> recheckPath(
        const RawStat &root, int parentFd, std::span<const std::string> chain, const std::string &relative) const
    {
        // A descriptor keeps pointing at its folder after a rename, so it alone cannot show a
        // move. Opening the path again and comparing the objects does, first for the root and then
        // for the entry's parent.
        UniqueFd fresh = QV_TRY(CleanSystemFilesystem::openPhysical(m_root, m_ancestry));
        const auto freshStat = sys::fstat(fresh.get());
        if (!freshStat || !freshStat->sameObject(root))
            return refused("System source moved during cleanup.");
        UniqueFd again = QV_TRY(openChain(fresh.get(), chain, relative));
        const auto held = sys::fstat(parentFd);
        const auto reached = sys::fstat(again.get());
        if (!held || !reached || !held->sameObject(*reached))
            return refused("A system ancestor moved during cleanup.");
        return {};
    }

    CleanSystemResult<void> remove(const FileRecord &reviewed)
    {
        if (m_stop.stop_requested())
            return std::unexpected(CleanSystemError::cancelled());
        if (!m_configuration.isFixture() && !isRoot())
            return refused("Root helper identity changed during cleanup.");

        UniqueFd root = QV_TRY(CleanSystemFilesystem::openPhysical(m_root, m_ancestry));
        const auto heldStat = sys::fstat(m_rootFd.get());
        const auto rootStat = sys::fstat(root.get());
        if (!heldStat || !rootStat || !heldStat->sameObject(*rootStat))
            return refused("System root was replaced.");

        const std::string relativePath = reviewed.relativePath();
        const std::vector<std::string> components = nofollow::pathComponents(relativePath);
        // An empty path would mean the source root itself, which is not to be removed, and back()
        // needs at least one component.
        if (components.empty())
            return refused("Invalid system ancestry.");
        const std::string &name = components.back();
        const std::span<const std::string> chain = std::span(components).first(components.size() - 1);
        // Starts from the root held since the match, not from the one just reopened. The name is
        // looked up and unlinked relative to this descriptor, so a later change further up the
        // path cannot redirect it.
        UniqueFd parent = QV_TRY(openChain(m_rootFd.get(), chain, relativePath));
        // Run once before the entry is looked at and again shortly before it is unlinked, after
        // the other checks.
        const auto recheck = [&]() { return recheckPath(*rootStat, parent.get(), chain, relativePath); };
        if (auto done = recheck(); !done)
            return std::unexpected(done.error());

        const auto stat = sys::statAt(parent.get(), name);
        if (!stat)
            return failed(name, stat.error());
        const FileRecord current = FileRecord::fromStat(*stat, reviewed.path);
        const std::string key = inodeKey(reviewed);
        FileRecord expected = reviewed;
        // Two reviewed names of one file both carry a link count of 2. Once the first is gone the
        // file has 1 and a new change time, so the second name is compared with the state saved
        // after that unlink; otherwise it would be refused as changed.
        if (const auto survivor = m_survivors.find(key); survivor != m_survivors.end()) {
            expected = survivor->second;
            expected.path = reviewed.path;
        }

        if (stat->isDirectory()) {
            if (!sameDirectory(current, expected))
                return refused("Directory changed after review.");
            if (auto done = recheck(); !done)
                return std::unexpected(done.error());
            // AT_REMOVEDIR succeeds only on an empty folder, so contents that nobody reviewed
            // cannot go with it.
            if (auto unlinked = sys::unlinkat(parent.get(), name, AT_REMOVEDIR); !unlinked) {
                // Entries that were not reviewed keep their folder.
                if (unlinked.error().code == ENOTEMPTY || unlinked.error().code == EEXIST)
                    return {};
                return failed(name, unlinked.error());
            }
            ++m_entries;
            m_deleted.push_back(relativePath);
            add(current.allocatedBytes);
            return {};
        }
        if (!stat->isRegular() || current != expected)
            return refused("System file changed after review.");
        // A log a daemon still writes would only lose its name; it waits for the daemon to let go.
        if (m_open.contains(stat->device, stat->inode)) {
            // Kept by inode key, so a file with two names is reported as one kept file.
            m_keptOpen.insert(key);
            return {};
        }

        // O_PATH gives a handle on the inode without opening it for reading. It stays valid after
        // the name is gone, which the fstat() after the unlink relies on.
        auto file = sys::openat(parent.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (!file)
            return failed(name, file.error());
        const auto opened = sys::fstat(file->get());
        // Ties the handle to the file that was compared, in case the name was given to another one
        // between the two calls.
        if (!opened || FileRecord::fromStat(*opened, reviewed.path) != current)
            return refused("System inode changed before unlink.");
        if (auto done = recheck(); !done)
            return std::unexpected(done.error());
        const auto again = sys::statAt(parent.get(), name);
        if (!again || FileRecord::fromStat(*again, reviewed.path) != current)
            return refused("System file changed before unlink.");
        if (auto unlinked = sys::unlinkat(parent.get(), name, 0); !unlinked)
            return failed(name, unlinked.error());
        // Counted before the checks that follow, because the name is gone even if one of them
        // fails.
        ++m_entries;
        m_deleted.push_back(relativePath);

        const auto afterStat = sys::fstat(file->get());
        if (!afterStat)
            return failed(name, afterStat.error());
        FileRecord after = FileRecord::fromStat(*afterStat, "");
        if (!unlinkedOnly(current, after))
            return refused("Unexpected inode change after system unlink.");
        // Space is freed with the last name only: a file of 8192 bytes with two reviewed names
        // adds 0 at the first unlink and 8192 at the second.
        if (after.linkCount > 0) {
            // Other names remain: the next one is compared with the file as it is now.
            m_survivors[key] = std::move(after);
        } else {
            add(after.allocatedBytes);
            m_survivors.erase(key);
        }
        return {};
    }

    // Nothing can be put back, so the receipt names what went.
    std::string deleted() const
    {
        // Seven deleted entries give five names and "and 2 more". The names are sorted in a copy,
        // so m_deleted keeps the order of removal.
        constexpr std::size_t named = 5;
        const char *noun = m_source == CleanSystemSourceID::diagnosticPipeline ? "core dump" : "old log";
        std::vector<std::string> names = m_deleted;
        std::ranges::sort(names);
        std::string text = "Deleted " + plural(m_entries, noun) + " permanently: ";
        for (std::size_t index = 0; index < std::min(named, names.size()); ++index)
            text += (index == 0 ? "" : ", ") + withEscapedBytes(names[index]);
        if (names.size() > named)
            text += " and " + std::to_string(names.size() - named) + " more";
        text += '.';
        // Empty files, or names of files that live on under another name, free nothing.
        if (m_bytes == 0)
            text += m_entries == 1 ? " It freed no space." : " They freed no space.";
        return text;
    }

    std::string keptOpen() const
    {
        if (m_keptOpen.empty())
            return {};
        const std::string kept = " Kept " + plural(static_cast<std::int64_t>(m_keptOpen.size()), "file");
        if (!m_open.known())
            return kept + ": the running processes couldn't be listed, so it isn't known which logs are still open.";
        return kept + " that a running process still has open.";
    }

    void add(std::int64_t bytes)
    {
        // The builtin stores the wrapped sum on overflow, so the maximum replaces it. The entries
        // are already deleted by then, so an oversized total is capped here and not refused as it
        // is during an inspection.
        if (__builtin_add_overflow(m_bytes, bytes, &m_bytes))
            m_bytes = std::numeric_limits<std::int64_t>::max();
    }

    // A reference, like m_stop; both belong to the caller and must outlive the run.
    const CleanSystemConfiguration &m_configuration;
    CleanSystemSourceID m_source;
    std::string m_root;
    UniqueFd m_rootFd;
    CleanSystemFilesystem::Ancestry m_ancestry;
    const std::stop_token &m_stop;
    std::int64_t m_entries = 0;
    std::int64_t m_bytes = 0;
    std::vector<std::string> m_deleted; // relative paths, in removal order
    std::map<std::string, FileRecord> m_survivors; // files with names left, as they are now
    CleanSystemOpenFiles m_open;
    std::set<std::string> m_keptOpen; // files, by inode key, left because a process holds them
};

} // namespace

CleanSystemResult<CleanSystemMutationReceipt> CleanSystemFilesystem::removeFixedSystem(
    const CleanSystemRemovalRequest &request, std::stop_token stop) const
{
    // Both the real and the effective user must be root, and a fixture configuration is refused
    // even then.
    if (m_configuration.isFixture() || !isRoot())
        return refused("Production system removal requires the fixed-root authenticated helper.");
    return removeFixed(request, stop);
}

CleanSystemResult<CleanSystemMutationReceipt> CleanSystemFilesystem::removeFixture(
    const CleanSystemRemovalRequest &request, std::stop_token stop) const
{
    if (!m_configuration.fixtureRoot)
        return refused("Fixture mutation is not a production transport.");
    if (auto valid = validateFixture(*m_configuration.fixtureRoot); !valid)
        return std::unexpected(valid.error());
    return removeFixed(request, stop);
}

CleanSystemResult<CleanSystemMutationReceipt> CleanSystemFilesystem::removeFixed(
    const CleanSystemRemovalRequest &request, const std::stop_token &stop) const
{
    if (request.source == CleanSystemSourceID::unifiedLogs)
        return std::unexpected(CleanSystemError::unavailable(
            "Unified logs require the fixed native log erase command transport, not directory removal."));
    // The expected snapshot comes from the request, so it is validated before the inspection and
    // before its records choose what to remove.
    if (auto valid = CleanSystemPolicy::validateSnapshot(request.expected, m_configuration); !valid)
        return std::unexpected(valid.error());
    const CleanSystemSnapshot fresh = QV_TRY(inspect(request.source, stop));
    if (auto matches = CleanSystemPolicy::matchesReviewed(request.expected, fresh); !matches)
        return std::unexpected(matches.error());
    const std::string root = m_configuration.url(request.source);
    UniqueFd rootFd = QV_TRY(openPhysical(root, ancestry()));
    // The records come from the reviewed snapshot, not the fresh one, so nothing that appeared
    // since the review is added. The temporary lives until run() returns, which covers the
    // references it holds.
    return Removal(m_configuration, request.source, root, std::move(rootFd), ancestry(), stop)
        .run(request.expected.eligibleRecords);
}

} // namespace quarnvel
