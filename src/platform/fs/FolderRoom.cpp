#include "platform/fs/FolderRoom.h"

#include "platform/Sys.h"

#include <algorithm>
#include <unistd.h>

namespace quarnvel {

bool folderFits(int fd, std::int64_t room)
{
    const auto listed = sys::readDirectoryNames(fd, static_cast<std::size_t>(std::max<std::int64_t>(room, 0)));
    (void)::lseek(fd, 0, SEEK_SET); // the walk lists the folder from its start
    return !listed || !listed->truncated;
}

} // namespace quarnvel
