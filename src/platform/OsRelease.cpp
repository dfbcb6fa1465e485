/*
 * Returns the text of the first of two files that can be opened, is a regular file and can be
 * read. The fallback is opened only when the primary fails one of these steps.
 */
#include "platform/OsRelease.h"

#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumOsRelease = 64u << 10;

std::optional<std::string> readRegularFile(const std::string &path)
{
    if (path.empty())
        return std::nullopt;
    // Non-blocking, so a FIFO in its place cannot hold the reader.
    auto fd = sys::openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (!fd)
        return std::nullopt;
    // The open descriptor is checked, not the path, so the file tested is the one then read.
    const auto status = sys::fstat(fd->get());
    if (!status || !status->isRegular())
        return std::nullopt;
    auto text = sys::readPrefix(fd->get(), maximumOsRelease);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

} // namespace

OsReleaseFiles OsReleaseFiles::production()
{
    return {.primary = "/etc/os-release", .fallback = "/usr/lib/os-release"};
}

std::optional<std::string> readOsRelease(const OsReleaseFiles &files)
{
    if (auto text = readRegularFile(files.primary))
        return text;
    return readRegularFile(files.fallback);
}

} // namespace quarnvel
