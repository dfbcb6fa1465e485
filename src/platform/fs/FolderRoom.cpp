#include "platform/fs/FolderRoom.h"

#include "platform/Sys.h"

#include <unistd.h>

namespace quarnvel {

bool folderFits(int fd, std::int64_t room)
{
    std::int64_t names = 0;
    const auto counted = sys::forEachName(fd, [&](std::string_view) { return ++names <= room; });
    (void)::lseek(fd, 0, SEEK_SET); // the walk lists the folder from its start
    return !counted || names <= room;
}

} // namespace quarnvel
