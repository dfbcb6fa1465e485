/*
 * Opening ".." follows the folder to wherever it now lies, so the descriptor is handed back only
 * if it matches the parent the walk recorded.
 */
#include "platform/fs/WalkParent.h"

#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

std::optional<UniqueFd> reopenParent(const WalkFolder &folder, int fd)
{
    auto parent = sys::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!parent)
        return std::nullopt;
    const auto stat = sys::fstat(parent->get());
    if (!stat || !folder.parent || !stat->sameObject(folder.parent->stat))
        return std::nullopt;
    return std::move(*parent);
}

} // namespace quarnvel
