/*
 * Takes an entry back out of a Trash folder using its info file: the destination is read first,
 * the rename follows, and the info file goes last, so a failed rename leaves the record and the
 * trashed file in place.
 */
#include "support/DesktopRestore.h"

#include "platform/PercentEncoding.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace quarnvel::test {

std::optional<std::string> desktopRestore(const std::string &trash, const std::string &name)
{
    const std::string info = trash + "/info/" + name + ".trashinfo";
    std::ifstream file(info);
    std::string line;
    std::optional<std::string> path;
    while (std::getline(file, line)) {
        if (line.starts_with("Path="))
            path = percentDecoded(std::string_view(line).substr(5));
    }
    // Like a client, never over what took the place since.
    if (!path || ::renameat2(AT_FDCWD, (trash + "/files/" + name).c_str(), AT_FDCWD, path->c_str(), RENAME_NOREPLACE) != 0
        || ::unlink(info.c_str()) != 0)
        return std::nullopt;
    return path;
}

} // namespace quarnvel::test
