#pragma once

#include "platform/RawStat.h"

#include <sys/stat.h>

namespace quarnvel::test {

// A stat whose fields each hold a value of their own (11 to 22 in declaration order), so a
// conversion that takes one field for another shows.
inline RawStat distinctStat(std::uint32_t type)
{
    RawStat stat;
    stat.device = 11;
    stat.mountId = 12;
    stat.inode = 13;
    stat.mode = type | 0640;
    stat.links = 14;
    stat.owner = 15;
    stat.group = 16;
    stat.size = 17;
    stat.blocks = 18;
    stat.modifiedSeconds = -19;
    stat.modifiedNanoseconds = 20;
    stat.changedSeconds = 21;
    stat.changedNanoseconds = 22;
    stat.accessedSeconds = 99; // reading moves it: never part of an identity
    return stat;
}

} // namespace quarnvel::test
