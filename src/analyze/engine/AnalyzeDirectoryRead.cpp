/*
 * Folds one directory listing into sums and index lists, and gives nothing at the first name that
 * is not a plain case, so a half-built summary never gets out.
 */
#include "analyze/engine/AnalyzeDirectoryRead.h"

#include "analyze/engine/AnalyzeFS.h"

namespace quarnvel {

std::optional<AnalyzeDirectorySummary> summarizeNames(const AnalyzeDirectoryRead &read, const RawStat &volume)
{
    AnalyzeDirectorySummary summary;
    for (const std::uint32_t index : read.order) {
        const auto &stat = read.stats[index];
        // The first test catches a name never looked up, the second a look-up that failed; only
        // then may the status be read.
        if (!stat || !*stat || (*stat)->device != volume.device || (*stat)->mountId != volume.mountId
            || !AnalyzeFS::sizesInRange(**stat))
            return std::nullopt;
        const RawStat &entry = **stat;
        if (entry.isDirectory()) {
            summary.directories.push_back(index);
        } else if (entry.isRegular()) {
            const auto allocated = static_cast<std::int64_t>(entry.allocatedBytes());
            const auto logical = static_cast<std::int64_t>(entry.size);
            // Kept out of the sums, since another name may already have counted the same file.
            if (entry.links > 1) {
                summary.linkedFiles.push_back({entry.device, entry.inode, allocated, logical});
            } else if (__builtin_add_overflow(summary.allocated, allocated, &summary.allocated)
                || __builtin_add_overflow(summary.logical, logical, &summary.logical)) {
                return std::nullopt;
            }
        }
    }
    return summary;
}

} // namespace quarnvel
