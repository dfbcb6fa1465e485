#pragma once

#include "platform/fs/FileRecord.h"

#include <sys/stat.h>

namespace quarnvel::test {

// A regular file's record with every field set, the largest device among them.
inline FileRecord sampleFileRecord()
{
    FileRecord record;
    record.path = "Library/Caches/a";
    record.device = 0xFFFF'FFFF'FFFF'FFFFull;
    record.inode = 42;
    record.mode = S_IFREG | 0644;
    record.linkCount = 1;
    record.logicalBytes = 10;
    record.allocatedBytes = 4096;
    record.modificationSeconds = -5;
    record.modificationNanoseconds = 999'999'999;
    record.changeSeconds = 1'700'000'000;
    record.changeNanoseconds = 1;
    record.ownerUID = 501;
    record.groupID = 20;
    record.mountID = 77;
    return record;
}

} // namespace quarnvel::test
