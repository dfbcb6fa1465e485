#include "foundation/OptimizePrivilegeContext.h"

#include "platform/HomeLayout.h"
#include "platform/NoFollowPath.h"

#include <unistd.h>

namespace quarnvel {

bool OptimizePrivilegeContext::isCurrentContext(std::uint32_t uid, const std::string &home)
{
    if (uid == 0 || uid != ::getuid())
        return false;
    // $HOME is the caller's to set; the password database is not.
    const auto actual = passwordDatabaseHome(::getuid());
    if (!actual || actual->empty() || home.empty())
        return false;
    return nofollow::canonicalPath(home) == nofollow::canonicalPath(*actual);
}

} // namespace quarnvel
