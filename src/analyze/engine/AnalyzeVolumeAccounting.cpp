#include "analyze/engine/AnalyzeVolumeAccounting.h"

#include "analyze/engine/AnalyzeFS.h"
#include "platform/MountTable.h"
#include "platform/Sys.h"

#include <sys/statvfs.h>

namespace quarnvel {

namespace {

std::optional<std::int64_t> bytes(std::uint64_t blocks, std::uint64_t blockSize)
{
    std::int64_t result = 0;
    if (blocks > static_cast<std::uint64_t>(INT64_MAX) || blockSize > static_cast<std::uint64_t>(INT64_MAX)
        || __builtin_mul_overflow(static_cast<std::int64_t>(blocks), static_cast<std::int64_t>(blockSize), &result))
        return std::nullopt;
    return result;
}

} // namespace

AnalyzeVolumeAccounting AnalyzeVolumeAccounting::production()
{
    return AnalyzeVolumeAccounting(productionMountTable);
}

std::optional<AnalyzeVolumeUsage> AnalyzeVolumeAccounting::read(const FileUrl &url) const
{
    const auto fd = AnalyzeFS::openPhysical(FileUrl::directory(url.path));
    if (!fd)
        return std::nullopt;
    const auto stat = sys::fstat(fd->get());
    const auto table = sys::readFileAt(AT_FDCWD, m_mountTable, maximumMountTableSize);
    if (!stat || !table)
        return std::nullopt;
    const auto volume = mountPointOf(*table, stat->mountId);
    if (!volume)
        return std::nullopt;
    struct statvfs figures { };
    if (::fstatvfs(fd->get(), &figures) != 0)
        return std::nullopt;
    const auto total = bytes(figures.f_blocks, figures.f_frsize);
    const auto available = bytes(figures.f_bavail, figures.f_frsize);
    const bool startup = *volume == "/";
    return usage(total, available, startup, startup ? available : std::nullopt);
}

std::optional<AnalyzeVolumeUsage> AnalyzeVolumeAccounting::usage(std::optional<std::int64_t> total,
    std::optional<std::int64_t> available, bool isStartupVolume, std::optional<std::int64_t> importantUsage)
{
    if (!total || *total < 1)
        return std::nullopt;
    std::int64_t deciding = 0;
    if (isStartupVolume) {
        if (!importantUsage || *importantUsage < 0)
            return std::nullopt;
        if (*importantUsage == 0 && available != std::optional<std::int64_t>(0))
            return std::nullopt;
        deciding = *importantUsage;
    } else {
        if (!available || *available < 0)
            return std::nullopt;
        deciding = *available;
    }
    AnalyzeVolumeUsage result {*total, deciding, std::max<std::int64_t>(0, *total - deciding), std::nullopt};
    if (isStartupVolume && available && *available >= 0)
        result.purgeableBytes = std::max<std::int64_t>(0, deciding - *available);
    return result;
}

} // namespace quarnvel
