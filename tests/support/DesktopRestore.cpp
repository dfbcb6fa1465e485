#include "support/DesktopRestore.h"

#include "platform/PercentEncoding.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>

namespace quarnvel::test {

std::optional<std::string> desktopRestore(const std::string &trash, const std::string &name)
{
    const std::string info = trash + "/info/" + name + ".trashinfo";
    std::ifstream in(info);
    std::string line;
    std::optional<std::string> original;
    bool header = false;
    while (std::getline(in, line)) {
        header = header || line == "[Trash Info]";
        if (header && line.starts_with("Path="))
            original = percentDecoded(std::string_view(line).substr(5));
    }
    if (!original || original->empty())
        return std::nullopt;
    // A relative Path is below the folder the Trash lies in (a volume's .Trash-<uid>).
    if (original->front() != '/')
        original = trash.substr(0, trash.rfind('/')) + "/" + *original;
    if (::renameat2(AT_FDCWD, (trash + "/files/" + name).c_str(), AT_FDCWD, original->c_str(), RENAME_NOREPLACE) != 0)
        return std::nullopt;
    std::remove(info.c_str());
    return original;
}

} // namespace quarnvel::test
