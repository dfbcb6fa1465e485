#include "platform/RawStat.h"

#include <sys/stat.h>

namespace quarnvel {

bool RawStat::isDirectory() const { return S_ISDIR(mode); }
bool RawStat::isRegular() const { return S_ISREG(mode); }
bool RawStat::isSymlink() const { return S_ISLNK(mode); }

} // namespace quarnvel
