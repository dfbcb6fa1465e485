#include "platform/MountTable.h"

#include "platform/Sys.h"

#include <charconv>
#include <fcntl.h>
#include <sstream>

namespace quarnvel {

namespace {

// mountinfo writes space, tab, newline and backslash as three octal digits after "\".
std::string decodeOctalEscapes(const std::string &field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

SysResult<std::vector<MountEntry>> readMountTable(const std::string &path)
{
    const auto contents = sys::readFileAt(AT_FDCWD, path, 16 * 1024 * 1024);
    if (!contents)
        return std::unexpected(contents.error());
    std::vector<MountEntry> entries;
    std::istringstream lines(*contents);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, field;
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        while (fields >> field && field != "-") { }
        std::string type;
        if (field != "-" || !(fields >> type))
            continue;
        MountEntry entry;
        const auto parsed = std::from_chars(id.data(), id.data() + id.size(), entry.mountId);
        if (parsed.ec != std::errc() || parsed.ptr != id.data() + id.size())
            continue;
        entry.mountPoint = decodeOctalEscapes(mountPoint);
        entry.fileSystemType = decodeOctalEscapes(type);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace quarnvel
