/*
 * Builds file errors with their sentence already complete, so a feature can pass the text on
 * unchanged.
 */
#include "platform/fs/FileError.h"

#include "platform/SysError.h"

namespace quarnvel {

FileError FileError::unsafePath(std::string message)
{
    return {Kind::unsafePath, std::move(message)};
}

FileError FileError::posix(const std::string &name, int code)
{
    return {Kind::posix, name + ": " + errnoText(code), code};
}

FileError FileError::directoryListingLimit(std::int64_t maximum)
{
    // The 0 fills the errno place, as no system call failed; the bound travels in maximum.
    return {Kind::directoryListingLimit,
        "Directory entry limit " + std::to_string(maximum) + " reached; no incomplete tree is removable.", 0, maximum};
}

FileError FileError::cancelled()
{
    return {Kind::cancelled, "The operation was cancelled."};
}

} // namespace quarnvel
