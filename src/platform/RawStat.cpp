#include "platform/RawStat.h"

#include <sys/stat.h>
#include <tuple>

namespace quarnvel {

bool RawStat::isDirectory() const { return S_ISDIR(mode); }
bool RawStat::isRegular() const { return S_ISREG(mode); }
bool RawStat::isSymlink() const { return S_ISLNK(mode); }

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
