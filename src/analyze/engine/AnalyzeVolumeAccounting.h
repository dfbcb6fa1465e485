#pragma once

#include "analyze/engine/AnalyzeModel.h"
#include "foundation/FileUrl.h"

#include <optional>
#include <string>

namespace quarnvel {

// Capacity figures of the volume that holds a folder. Linux reports no space "available for
// important usage", so on the "/" volume the available space stands in for it.
class AnalyzeVolumeAccounting {
public:
    explicit AnalyzeVolumeAccounting(std::string mountTable)
        : m_mountTable(std::move(mountTable))
    {
    }
    [[nodiscard]] static AnalyzeVolumeAccounting production();

    // Nothing when the figures cannot be read.
    [[nodiscard]] std::optional<AnalyzeVolumeUsage> read(const FileUrl &url) const;

    // The figures from raw values: total, available, the important-usage figure that only
    // the "/" volume has, and the root reserve, which is not used space.
    [[nodiscard]] static std::optional<AnalyzeVolumeUsage> usage(std::optional<std::int64_t> total,
        std::optional<std::int64_t> available, bool isStartupVolume, std::optional<std::int64_t> importantUsage,
        std::int64_t reserved = 0);

private:
    std::string m_mountTable;
};

} // namespace quarnvel
