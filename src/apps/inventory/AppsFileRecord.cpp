#include "apps/inventory/AppsFileRecord.h"

#include <limits>
#include <sys/stat.h>

namespace quarnvel {

namespace {

std::int64_t clampedSigned(std::uint64_t value)
{
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > maximum ? maximum : value);
}

} // namespace

AppsFileRecord AppsFileRecord::fromStat(const RawStat &stat, std::string relativePath)
{
    AppsFileRecord record;
    record.relativePath = std::move(relativePath);
    record.device = stat.device;
    record.mountId = stat.mountId;
    record.inode = stat.inode;
    record.mode = stat.mode;
    record.uid = stat.owner;
    record.gid = stat.group;
    record.linkCount = stat.links;
    record.logicalBytes = clampedSigned(stat.size);
    // A block count whose bytes overflow is a broken record; it saturates instead of wrapping.
    record.allocatedBytes = stat.blocks > std::numeric_limits<std::uint64_t>::max() / 512
        ? std::numeric_limits<std::int64_t>::max()
        : clampedSigned(stat.blocks * 512);
    record.modificationSeconds = stat.modifiedSeconds;
    record.modificationNanoseconds = stat.modifiedNanoseconds;
    record.changeSeconds = stat.changedSeconds;
    record.changeNanoseconds = stat.changedNanoseconds;
    return record;
}

std::uint32_t AppsFileRecord::fileType() const
{
    return mode & S_IFMT;
}

std::optional<AppsFileRecord> AppsSnapshot::root() const
{
    for (const AppsFileRecord &record : records) {
        if (record.relativePath.empty())
            return record;
    }
    return std::nullopt;
}

AppsRemovalAncestor AppsRemovalAncestor::fromStat(std::string path, const RawStat &stat)
{
    return {std::move(path), stat.device, stat.mountId, stat.inode, stat.mode, stat.owner, stat.group};
}

std::string AppsIssue::id() const
{
    std::string joined = path;
    joined.push_back('\0');
    return joined + message;
}

} // namespace quarnvel
