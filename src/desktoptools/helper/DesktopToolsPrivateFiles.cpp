/*
 * Judges from stat data whether a file is its owner's alone, and reads short files of known size.
 * Callers pass data and an open descriptor, so no path is looked up here.
 */
#include "desktoptools/helper/DesktopToolsPrivateFiles.h"

#include "platform/SysError.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::DesktopToolsPrivateFiles {

bool isPrivate(const RawStat &info, std::uint32_t owner)
{
    // Mode 0600 passes; 0640 leaves the group's read bit and fails.
    return info.owner == owner && (info.mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool isPrivateFile(const RawStat &info, std::uint32_t owner)
{
    // A second link would make the same file reachable under another name.
    return isPrivate(info, owner) && info.isRegular() && info.links == 1;
}

std::optional<std::string> readExactly(int fd, std::size_t size)
{
    std::string bytes(size, '\0');
    // An interrupted read is repeated, a short one refused.
    const ssize_t got = retryOnInterrupt([&] { return ::read(fd, bytes.data(), size); });
    if (got < 0 || static_cast<std::size_t>(got) != size)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> readTrimmed(int fd, std::size_t size)
{
    auto bytes = readExactly(fd, size);
    if (!bytes)
        return std::nullopt;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::string_view text = *bytes;
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // " 42\n" gives "42"; all blanks give an empty string, not nothing.
    return std::string(text);
}

} // namespace quarnvel::DesktopToolsPrivateFiles
