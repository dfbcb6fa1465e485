/*
 * Turns the block counts of statvfs into byte figures and derives used and available shares from
 * such figures. Both volumeCapacity overloads end in capacityOf and differ only in asking by path
 * or by descriptor. The remaining functions take plain numbers and touch no disk: diskUsed yields
 * the used figure that the share and percent functions expect.
 */
#include "platform/VolumeCapacity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/statvfs.h>

namespace quarnvel {

namespace {

std::int64_t saturatingProduct(std::uint64_t blocks, std::uint64_t blockSize)
{
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Dividing first tests the limit without overflowing: with 4096-byte blocks, 2^51 blocks would
    // make 2^63 bytes, one past the largest value, so the largest value is returned.
    if (blockSize != 0 && blocks > largest / blockSize)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockSize);
}

VolumeCapacity capacityOf(const struct statvfs &info)
{
    // The counts are unsigned, so a plain subtraction would wrap to a huge reserve if f_bavail
    // exceeded f_bfree.
    const std::uint64_t reserved = info.f_bfree > info.f_bavail ? info.f_bfree - info.f_bavail : 0;
    return VolumeCapacity {saturatingProduct(info.f_blocks, info.f_frsize),
        saturatingProduct(info.f_bavail, info.f_frsize), saturatingProduct(reserved, info.f_frsize)};
}

// Either figure over what users can fill; taken directly, so that 20 of 100 is exactly 0.2.
double shareOfFillable(std::int64_t part, std::int64_t used, std::int64_t available)
{
    const double fillable = static_cast<double>(used) + static_cast<double>(std::max<std::int64_t>(0, available));
    return fillable > 0 ? static_cast<double>(part) / fillable : 0;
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

std::int64_t diskUsed(std::int64_t total, std::int64_t available, std::int64_t reserved)
{
    std::int64_t used = 0;
    if (__builtin_sub_overflow(total, available, &used) || __builtin_sub_overflow(used, reserved, &used))
        return 0;
    return std::max<std::int64_t>(0, used);
}

double diskUsedShare(std::int64_t used, std::int64_t available)
{
    return shareOfFillable(used, used, available);
}

double diskAvailableShare(std::int64_t used, std::int64_t available)
{
    return shareOfFillable(std::max<std::int64_t>(0, available), used, available);
}

int diskUsedPercent(std::int64_t used, std::int64_t available)
{
    // In whole numbers as df counts, so that 9 of 10 is 90, not 91.
    std::int64_t fillable = 0;
    std::int64_t hundredfold = 0;
    // Above about 9.2e16 bytes the hundredfold overflows; doubles then take over, and the result
    // is rounded to nearest, not up.
    if (used < 0 || __builtin_add_overflow(used, std::max<std::int64_t>(0, available), &fillable)
        || __builtin_mul_overflow(used, 100, &hundredfold))
        return static_cast<int>(std::llround(diskUsedShare(used, available) * 100));
    if (fillable == 0)
        return 0;
    // 1 used and 2 available give 100 / 3 = 33, remainder 1, so 34.
    return static_cast<int>(hundredfold / fillable + (hundredfold % fillable != 0 ? 1 : 0));
}

} // namespace quarnvel
