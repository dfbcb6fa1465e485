/*
 * Cuts by string search alone: "/a/b" gives "b" and "/a", "/a" gives "a" and "/", and "/a/" has an
 * empty name.
 */
#include "foundation/LastSlash.h"

namespace quarnvel {

std::string nameAfterLastSlash(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderBeforeLastSlash(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace quarnvel
