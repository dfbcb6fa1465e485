/*
 * Finds the capacity figures of the volume that holds a folder. read opens the folder, looks up
 * its mount point by the descriptor's mount id, and hands the raw figures to usage, which checks
 * them and picks the available space that decides the result. A failure at any step gives nothing,
 * not partial figures.
 */
#include "analyze/engine/AnalyzeVolumeAccounting.h"

#include "analyze/engine/AnalyzeFS.h"
#include "platform/MountTable.h"
#include "platform/Sys.h"
#include "platform/VolumeCapacity.h"

namespace quarnvel {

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
    const auto figures = volumeCapacity(fd->get());
    if (!figures)
        return std::nullopt;
    const bool startup = *volume == "/";
    return usage(figures->capacity, figures->free, startup, startup ? std::optional(figures->free) : std::nullopt,
        figures->reserved);
}

std::optional<AnalyzeVolumeUsage> AnalyzeVolumeAccounting::usage(std::optional<std::int64_t> total,
    std::optional<std::int64_t> available, bool isStartupVolume, std::optional<std::int64_t> importantUsage,
    std::int64_t reserved)
{
    if (!total || *total < 1)
        return std::nullopt;
    std::int64_t deciding = 0;
    if (isStartupVolume) {
        if (!importantUsage || *importantUsage < 0)
            return std::nullopt;
        // Zero counts only when the available figure is zero too; beside 5 GB available, or an
        // unknown figure, it gives nothing.
        if (*importantUsage == 0 && available != std::optional<std::int64_t>(0))
            return std::nullopt;
        deciding = *importantUsage;
    } else {
        if (!available || *available < 0)
            return std::nullopt;
        deciding = *available;
    }
    AnalyzeVolumeUsage result {*total, deciding, diskUsed(*total, deciding, reserved), std::nullopt};
    // Important usage of 50 with 30 available gives 20 purgeable. read passes one figure for both,
    // so it gets 0 on "/".
    if (isStartupVolume && available && *available >= 0)
        result.purgeableBytes = std::max<std::int64_t>(0, deciding - *available);
    return result;
}

} // namespace quarnvel
