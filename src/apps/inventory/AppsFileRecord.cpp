/*
 * Turns a stat result into a comparable record, adding path, mount, owner and size to what
 * statRecord fills, and finds the measured item in a snapshot.
 */
#include "apps/inventory/AppsFileRecord.h"

#include "platform/StatRecord.h"

#include <sys/stat.h>

namespace quarnvel {

AppsFileRecord AppsFileRecord::fromStat(const RawStat &stat, std::string relativePath)
{
    auto record = statRecord<AppsFileRecord>(stat);
    record.relativePath = std::move(relativePath);
    record.mountId = stat.mountId;
    record.uid = stat.owner;
    record.gid = stat.group;
    record.logicalBytes = stat.signedSize();
    return record;
}

std::uint32_t AppsFileRecord::fileType() const
{
    return mode & S_IFMT;
}

std::optional<AppsFileRecord> AppsSnapshot::root() const
{
    // In a sorted snapshot the empty path is the first record, so the search ends at once.
    for (const AppsFileRecord &record : records) {
        if (record.relativePath.empty())
            return record;
    }
    return std::nullopt;
}

} // namespace quarnvel
