#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/Sys.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace quarnvel {

namespace {

constexpr const char *entryLimit = "The item entry limit was reached; size and contents are partial.";

// One measurement's shared state: the records, issues, counted objects and sums.
class TreeWalk {
public:
    TreeWalk(
        const std::string &itemPath, const AppsConfiguration &configuration, const RawStat &root, std::stop_token stop)
        : m_itemPath(itemPath)
        , m_configuration(configuration)
        , m_root(root)
        , m_stop(std::move(stop))
    {
    }

    [[nodiscard]] AppsResult<void> walk(
        int parentFd, const std::string &name, const RawStat &stat, const std::string &relative, std::int64_t depth)
    {
        if (m_stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        const std::string path = relative.empty() ? m_itemPath : appendingPath(m_itemPath, relative);
        if (full()) {
            issue(m_itemPath, entryLimit);
            return {};
        }
        const AppsFileRecord record = AppsFileRecord::fromStat(stat, relative);
        m_records.push_back(record);
        ++(stat.isDirectory() ? m_folders : m_files);
        count(stat, record);

        if (stat.device != m_root.device || stat.mountId != m_root.mountId) {
            issue(path, "A filesystem boundary was not traversed.");
            return {};
        }
        if (!stat.isDirectory() && !stat.isRegular() && !stat.isSymlink()) {
            issue(path, "An unsupported special file was not traversed.");
            return {};
        }
        if (!stat.isDirectory())
            return {};
        if (depth >= m_configuration.maximumTreeDepth) {
            issue(path, "The directory depth limit was reached.");
            return {};
        }
        auto directory = sys::openat(parentFd, name, appsDirectoryFlags);
        if (!directory) {
            issue(path, "Cannot read the directory: " + errnoText(directory.error().code));
            return {};
        }
        const auto opened = sys::fstat(directory->get());
        if (!opened || AppsFileRecord::fromStat(*opened, relative) != record) {
            issue(path, "The directory changed before it could be read.");
            return {};
        }
        if (auto listed = listChildren(directory->get(), path, relative, depth); !listed)
            return listed;
        const auto again = sys::fstat(directory->get());
        const auto named = sys::statAt(parentFd, name);
        if (!again || !named || AppsFileRecord::fromStat(*again, relative) != record
            || AppsFileRecord::fromStat(*named, relative) != record)
            issue(path, "The directory changed while its contents were measured.");
        return {};
    }

    [[nodiscard]] AppsTreeMeasurement finish()
    {
        std::stable_sort(m_records.begin(), m_records.end(),
            [](const AppsFileRecord &a, const AppsFileRecord &b) { return a.relativePath < b.relativePath; });
        const bool complete = m_issues.empty();
        AppsTreeMeasurement measurement;
        measurement.size = {m_allocated, m_logical, m_files, m_folders,
            complete ? AppsMeasurementState::complete : AppsMeasurementState::partial};
        measurement.snapshot = {std::move(m_records), complete};
        measurement.issues = std::move(m_issues);
        return measurement;
    }

private:
    [[nodiscard]] bool full() const
    {
        return static_cast<std::int64_t>(m_records.size()) >= m_configuration.maximumEntriesPerItem;
    }

    void issue(const std::string &path, std::string message) { m_issues.push_back({path, std::move(message)}); }

    // Hard links and repeated inodes are recorded each time, their bytes counted once.
    void count(const RawStat &stat, const AppsFileRecord &record)
    {
        if (!m_seen.emplace(stat.device, stat.inode).second)
            return;
        std::int64_t allocated = 0;
        std::int64_t logical = 0;
        if (__builtin_add_overflow(m_allocated, record.allocatedBytes, &allocated)
            || __builtin_add_overflow(m_logical, record.logicalBytes, &logical)) {
            issue(m_itemPath, "The size exceeded the supported integer range.");
            return;
        }
        m_allocated = allocated;
        m_logical = logical;
    }

    [[nodiscard]] AppsResult<void> listChildren(
        int dirFd, const std::string &path, const std::string &relative, std::int64_t depth)
    {
        const auto remaining = m_configuration.maximumEntriesPerItem - static_cast<std::int64_t>(m_records.size()) + 1;
        auto names = AppsFS::names(dirFd, std::max<std::int64_t>(remaining, 1), m_stop);
        if (!names) {
            if (names.error().isCancelled())
                return std::unexpected(names.error());
            issue(path, names.error().message());
            return {};
        }
        for (const std::string &child : *names) {
            if (full()) {
                issue(path, entryLimit);
                break;
            }
            const std::string childPath = appendingPath(path, child);
            const auto stat = sys::statAt(dirFd, child);
            if (!stat) {
                issue(childPath, "Cannot inspect an entry: " + errnoText(stat.error().code));
                continue;
            }
            auto walked = walk(dirFd, child, *stat, relative.empty() ? child : relative + "/" + child, depth + 1);
            if (!walked) {
                if (walked.error().isCancelled())
                    return walked;
                issue(path, walked.error().message());
                break;
            }
        }
        return {};
    }

    const std::string &m_itemPath;
    const AppsConfiguration &m_configuration;
    const RawStat m_root;
    std::stop_token m_stop;
    std::vector<AppsFileRecord> m_records;
    std::vector<AppsIssue> m_issues;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_seen;
    std::int64_t m_allocated = 0;
    std::int64_t m_logical = 0;
    std::int64_t m_files = 0;
    std::int64_t m_folders = 0;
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
    const auto stat = sys::statAt(parent->fd.get(), parent->name);
    if (!stat)
        return std::unexpected(AppsError::filesystem("Cannot inspect " + path + ".", stat.error().code));
    TreeWalk walk(path, configuration, *stat, stop);
    if (auto walked = walk.walk(parent->fd.get(), parent->name, *stat, {}, 0); !walked)
        return std::unexpected(walked.error());
    return walk.finish();
}

} // namespace quarnvel
