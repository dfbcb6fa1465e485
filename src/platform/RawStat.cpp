#include "platform/RawStat.h"

#include <limits>
#include <sys/stat.h>
#include <tuple>

namespace quarnvel {

bool RawStat::isDirectory() const { return S_ISDIR(mode); }
bool RawStat::isRegular() const { return S_ISREG(mode); }
bool RawStat::isSymlink() const { return S_ISLNK(mode); }

namespace {

constexpr std::uint64_t int64Max = std::numeric_limits<std::int64_t>::max();

std::int64_t saturated(std::uint64_t value)
{
    return static_cast<std::int64_t>(value > int64Max ? int64Max : value);
}

} // namespace

std::int64_t RawStat::signedSize() const
{
    return saturated(size);
}

std::int64_t RawStat::signedAllocatedBytes() const
{
    return blocks > int64Max / 512 ? static_cast<std::int64_t>(int64Max) : saturated(blocks * 512);
}

bool RawStat::operator==(const RawStat &other) const
{
    return blocks == other.blocks && sameContent(other);
}

bool RawStat::sameContent(const RawStat &other) const
{
    const auto fields = [](const RawStat &s) {
        return std::tie(s.device, s.mountId, s.inode, s.mode, s.links, s.owner, s.group, s.size, s.modifiedSeconds,
            s.modifiedNanoseconds, s.changedSeconds, s.changedNanoseconds, s.hasBirthTime, s.bornSeconds,
            s.bornNanoseconds, s.immutable, s.appendOnly);
    };
    return fields(*this) == fields(other);
}

} // namespace quarnvel
