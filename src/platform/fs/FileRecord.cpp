/*
 * Turns stat data into comparable records, and orders and compares lists of them. Both comparisons
 * must cover the same fields, so a field added to the record belongs in the tie below too.
 */
#include "platform/fs/FileRecord.h"

#include "platform/StatRecord.h"

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <tuple>

namespace quarnvel {

namespace {

// Every field but the path.
auto fieldsBesidesPath(const FileRecord &record)
{
    // The tuple holds references, not copies, so it must not outlive the record.
    return std::tie(record.device, record.inode, record.mode, record.linkCount, record.logicalBytes,
        record.allocatedBytes, record.modificationSeconds, record.modificationNanoseconds, record.changeSeconds,
        record.changeNanoseconds, record.ownerUID, record.groupID, record.mountID);
}

} // namespace

FileRecord FileRecord::fromStat(const RawStat &stat, RelativePath path)
{
    auto record = statRecord<FileRecord>(stat);
    record.path = std::move(path);
    // A directory or link gets 0 here, whatever size stat reports for it.
    record.logicalBytes = S_ISREG(stat.mode) ? stat.signedSize() : 0;
    record.ownerUID = stat.owner;
    record.groupID = stat.group;
    record.mountID = stat.mountId;
    return record;
}

void FileRecord::sortByRelativePath(std::vector<FileRecord> &records)
{
    // Checking first costs one pass and spares an already ordered list the sort's buffer and
    // moves.
    if (!std::ranges::is_sorted(records, std::less<>(), &FileRecord::path))
        std::ranges::stable_sort(records, std::less<>(), &FileRecord::path);
}

bool FileRecord::matches(const FileRecord &other, RelativePathMatch &paths) const
{
    return paths.same(path, other.path) && fieldsBesidesPath(*this) == fieldsBesidesPath(other);
}

} // namespace quarnvel
