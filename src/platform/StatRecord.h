#pragma once

#include "platform/RawStat.h"

namespace quarnvel {

// The identity fields of one stat that the file records of every feature keep under the same
// names, converted in this one place; each record adds its own path, owner, group, mount and
// logical size, which they name and keep differently.
template <typename Record> [[nodiscard]] Record statRecord(const RawStat &stat)
{
    Record record;
    record.device = stat.device;
    record.inode = stat.inode;
    record.mode = stat.mode;
    record.linkCount = stat.links;
    record.allocatedBytes = stat.signedAllocatedBytes();
    record.modificationSeconds = stat.modifiedSeconds;
    record.modificationNanoseconds = stat.modifiedNanoseconds;
    record.changeSeconds = stat.changedSeconds;
    record.changeNanoseconds = stat.changedNanoseconds;
    return record;
}

} // namespace quarnvel
