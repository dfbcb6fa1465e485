/*
 * Measures one item by walking its tree and gathering records, byte sums and issues in a visitor.
 * AppsFS::measure pins the parent, stats the item, hands both to TreeWalk and, unless the walk was
 * cancelled, takes the answer from finish. The visitor records an entry before deciding whether to
 * descend, and compares a folder's record again on entering and leaving it to notice changes.
 * Problems met on the way become issues instead of errors, and a single issue turns the whole
 * result partial.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace quarnvel {

namespace {

constexpr const char *entryLimit = "The item entry limit was reached; size and contents are partial.";

// One measurement: the records, issues, counted objects and sums of the walk below one item.
class Measure final : public TreeVisitor {
public:
    Measure(const std::string &itemPath, std::string rootName, const AppsConfiguration &configuration,
        const RawStat &root)
        : m_itemPath(itemPath)
        , m_rootName(std::move(rootName))
        , m_configuration(configuration)
        , m_root(root)
    {
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        const std::string path = entry.path();
        if (!entry.stat) {
            issue(path, "Cannot inspect an entry: " + errnoText(entry.stat.error().code));
            return WalkStep::skip;
        }
        const RawStat &stat = *entry.stat;
        const AppsFileRecord record = AppsFileRecord::fromStat(stat, relativeOf(entry));
        // Recording and counting come before the checks below, so a mount point or special file
        // still appears in the snapshot and totals. Only an entry whose stat failed has no record.
        m_records.push_back(record);
        ++(stat.isDirectory() ? m_folders : m_files);
        count(stat, record);

        // Compared with the measured item itself, not with the enclosing folder; the contents
        // beyond the boundary are what is left out.
        if (stat.device != m_root.device || stat.mountId != m_root.mountId) {
            issue(path, "A filesystem boundary was not traversed.");
            return WalkStep::skip;
        }
        if (!stat.isDirectory() && !stat.isRegular() && !stat.isSymlink()) {
            issue(path, "An unsupported special file was not traversed.");
            return WalkStep::skip;
        }
        // Regular files and symbolic links end here without an issue; a link is measured as itself
        // and not followed.
        if (!stat.isDirectory())
            return WalkStep::skip;
        // An entry without a folder is the item itself. The depth handed to the walk cannot go
        // below 0, so a maximum of 0 would look like 1 there and has to be stopped here.
        if (!entry.folder && m_configuration.maximumTreeDepth <= 0) {
            issue(path, "The directory depth limit was reached.");
            return WalkStep::skip;
        }
        m_entering = record;
        return WalkStep::descend;
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        // The record covers inode, mode and times, so a folder replaced or altered between its
        // listing and its opening is noticed before its names are used.
        if (AppsFileRecord::fromStat(folder.stat, folder.relative()) != m_entering) {
            issue(folder.path(), "The directory changed before it could be read.");
            return WalkStep::skip;
        }
        return WalkStep::descend;
    }

    // One name over what the item's entries still leave, so a folder just large enough meets
    // the entry limit rather than being refused.
    std::optional<std::int64_t> namesBound(const WalkFolder & /*folder*/) override
    {
        // With a maximum of 100 and 40 records so far the bound is 61. The floor of 1 keeps it
        // positive once the records have passed the maximum.
        return std::max<std::int64_t>(
            m_configuration.maximumEntriesPerItem - static_cast<std::int64_t>(m_records.size()) + 1, 1);
    }

    WalkStep leaveIn(const WalkFolder &folder, int fd, int parentFd) override
    {
        const AppsFileRecord record = AppsFileRecord::fromStat(folder.stat, folder.relative());
        // The descriptor shows the folder that was read, the name shows what stands there now.
        // Both must equal the earlier record: the first reveals changed contents, the second a
        // folder renamed or replaced meanwhile. The item itself has no parent folder in the walk,
        // hence m_rootName.
        const auto again = sys::fstat(fd);
        const auto named = sys::statAt(parentFd, folder.parent ? folder.name : m_rootName);
        if (parentFd < 0 || !again || !named || AppsFileRecord::fromStat(*again, record.relativePath) != record
            || AppsFileRecord::fromStat(*named, record.relativePath) != record)
            issue(folder.path(), "The directory changed while its contents were measured.");
        return WalkStep::skip;
    }

    // Each kind of failure adds an issue, which is what makes finish report a partial size. A new
    // kind without one would let an incomplete walk pass as complete.
    WalkStep failed(const WalkFailure &failure) override
    {
        const std::string path = failure.path();
        switch (failure.kind) {
        case WalkFailureKind::entries:
            issue(path, entryLimit);
            break;
        case WalkFailureKind::depth:
            issue(path, "The directory depth limit was reached.");
            break;
        case WalkFailureKind::open:
            issue(path, "Cannot read the directory: " + errnoText(failure.error));
            break;
        case WalkFailureKind::changed:
            issue(path, "The directory changed before it could be read.");
            break;
        case WalkFailureKind::listing:
            issue(path, AppsError::from(AbsolutePathFS::listingFailed(failure.error)).message());
            break;
        case WalkFailureKind::children:
        case WalkFailureKind::cut:
            issue(path, AppsError::from(AbsolutePathFS::entryLimitReached()).message());
            break;
        }
        return WalkStep::skip;
    }

    // Moves the records and issues out, so it is called once, after the walk.
    [[nodiscard]] AppsTreeMeasurement finish()
    {
        // Ordering whole paths differs from visiting folder by folder: "a.txt" sorts before "a/b"
        // because '.' precedes '/', even if folder "a" was walked first. The item's empty path
        // comes first.
        std::stable_sort(m_records.begin(), m_records.end(),
            [](const AppsFileRecord &a, const AppsFileRecord &b) { return a.relativePath < b.relativePath; });
        // Must be read before the issues are moved away below.
        const bool complete = m_issues.empty();
        AppsTreeMeasurement measurement;
        measurement.size = {m_allocated, m_logical, m_files, m_folders,
            complete ? AppsMeasurementState::complete : AppsMeasurementState::partial};
        measurement.snapshot = {std::move(m_records), complete};
        measurement.issues = std::move(m_issues);
        return measurement;
    }

private:
    void issue(const std::string &path, std::string message) { m_issues.push_back({path, std::move(message)}); }

    [[nodiscard]] static std::string relativeOf(const WalkEntry &entry)
    {
        return entry.folder ? entry.folder->relativeOf(entry.name) : std::string();
    }

    // Hard links and repeated inodes are recorded each time, their bytes counted once.
    void count(const RawStat &stat, const AppsFileRecord &record)
    {
        // Two links to one 4096-byte file raise the file count by 2 but the bytes by 4096 only.
        if (!m_seen.emplace(stat.device, stat.inode).second)
            return;
        std::int64_t allocated = 0;
        std::int64_t logical = 0;
        // Both sums are formed in locals first, so an overflow in either leaves both totals as
        // they were. The inode stays marked as seen, and a further link to it does not repeat the
        // issue.
        if (__builtin_add_overflow(m_allocated, record.allocatedBytes, &allocated)
            || __builtin_add_overflow(m_logical, record.logicalBytes, &logical)) {
            issue(m_itemPath, "The size exceeded the supported integer range.");
            return;
        }
        m_allocated = allocated;
        m_logical = logical;
    }

    // The path and the configuration are held by reference and must outlive the visitor.
    const std::string &m_itemPath;
    const std::string m_rootName;
    const AppsConfiguration &m_configuration;
    const RawStat m_root;
    std::vector<AppsFileRecord> m_records;
    std::vector<AppsIssue> m_issues;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_seen;
    std::int64_t m_allocated = 0;
    std::int64_t m_logical = 0;
    std::int64_t m_files = 0;
    std::int64_t m_folders = 0;
    AppsFileRecord m_entering; // the folder last descended into, as listed
};

} // namespace

AppsResult<AppsTreeMeasurement> AppsFS::measure(
    const std::string &path, const AppsConfiguration &configuration, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    auto parent = openParent(path, stop);
    if (!parent)
        return std::unexpected(parent.error());
    // The stat and the walk both start from the pinned parent descriptor, so renaming a folder
    // higher up cannot send them to different places.
    const auto stat = sys::statAt(parent->fd.get(), parent->name);
    if (!stat)
        return std::unexpected(AppsError::filesystem("Cannot inspect " + path + ".", stat.error().code));
    Measure measure(path, parent->name, configuration, *stat);
    TreeWalkOptions options;
    options.order = namesByBytes;
    options.limits.entries = configuration.maximumEntriesPerItem;
    options.limits.entriesMarkPath = true;
    // A maximum of 3 becomes 2, since the item's own level is checked in visit. Values of 0 or
    // less clamp to 0 and very large ones to the 32-bit maximum.
    options.limits.depth = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(configuration.maximumTreeDepth - 1, 0, std::numeric_limits<std::uint32_t>::max()));
    const WalkEnd end = TreeWalk::run(parent->fd.get(), parent->name, path, measure, options, stop);
    if (end == WalkEnd::cancelled)
        return std::unexpected(AppsError::cancelled());
    return measure.finish();
}

} // namespace quarnvel
