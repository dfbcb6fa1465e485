#include "platform/VolumeCapacity.h"

#include <limits>
#include <sys/statvfs.h>

namespace quarnvel {

namespace {

std::int64_t saturatingProduct(std::uint64_t blocks, std::uint64_t blockSize)
{
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (blockSize != 0 && blocks > largest / blockSize)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockSize);
}

VolumeCapacity capacityOf(const struct statvfs &info)
{
    return VolumeCapacity {
        saturatingProduct(info.f_blocks, info.f_frsize), saturatingProduct(info.f_bavail, info.f_frsize)};
}

} // namespace

SysResult<VolumeCapacity> volumeCapacity(const std::string &path)
{
    struct statvfs info { };
    if (retryOnInterrupt([&] { return ::statvfs(path.c_str(), &info); }) != 0)
        return sysFailure("statvfs");
    return capacityOf(info);
}

SysResult<VolumeCapacity> volumeCapacity(int fd)
{
    struct statvfs info { };
    if (retryOnInterrupt([&] { return ::fstatvfs(fd, &info); }) != 0)
        return sysFailure("fstatvfs");
    return capacityOf(info);
}

} // namespace quarnvel
