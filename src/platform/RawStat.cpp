/*
 * Answers questions about a stat record already in memory, with no system call: its file type, its
 * sizes as signed numbers, and whether two records match.
 */
#include "platform/RawStat.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <tuple>

namespace quarnvel {

bool RawStat::isDirectory() const { return S_ISDIR(mode); }
bool RawStat::isRegular() const { return S_ISREG(mode); }
bool RawStat::isSymlink() const { return S_ISLNK(mode); }

namespace {

// The largest size a record's signed field holds.
constexpr std::uint64_t largestSignedSize = std::numeric_limits<std::int64_t>::max();

} // namespace

std::int64_t RawStat::signedSize() const
{
    // A size of 2^63 or more would turn negative in the cast, so it is cut to 2^63 - 1 first.
    return static_cast<std::int64_t>(std::min(size, largestSignedSize));
}

std::int64_t RawStat::signedAllocatedBytes() const
{
    // The limit is tested by division because blocks * 512 could itself wrap: 2^54 blocks would
    // make 2^63 bytes and saturate, while 2^54 - 1 still fits.
    return static_cast<std::int64_t>(blocks > largestSignedSize / 512 ? largestSignedSize : blocks * 512);
}

bool RawStat::operator==(const RawStat &other) const
{
    return blocks == other.blocks && sameContent(other);
}

bool RawStat::sameContent(const RawStat &other) const
{
    // The tuple holds references, so nothing is copied. A field added to RawStat takes part in
    // comparisons only once it is listed here.
    const auto fields = [](const RawStat &s) {
        return std::tie(s.device, s.mountId, s.inode, s.mode, s.links, s.owner, s.group, s.size, s.modifiedSeconds,
            s.modifiedNanoseconds, s.changedSeconds, s.changedNanoseconds, s.hasBirthTime, s.bornSeconds,
            s.bornNanoseconds, s.immutable, s.appendOnly);
    };
    return fields(*this) == fields(other);
}

} // namespace quarnvel
