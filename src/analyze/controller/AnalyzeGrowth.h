#pragma once

#include "analyze/engine/AnalyzeModel.h"
#include "foundation/Date.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quarnvel {

// How much a place grew since its saved result.
struct AnalyzeGrowth {
    static constexpr std::int64_t notableChange = 100'000'000;
    static constexpr double minimumInterval = 600; // seconds between the two scans

    Date since;
    std::map<std::string, std::int64_t> changes; // only changes of at least 100 MB either way
    std::int64_t total = 0;

    // None for another place or scans less than ten minutes apart.
    [[nodiscard]] static std::optional<AnalyzeGrowth> between(
        const AnalyzeScanResult &previous, const AnalyzeScanResult &current);
    // "+1.2 GB", or U+2212 and the magnitude for a shrink.
    [[nodiscard]] static QString label(std::int64_t delta);

    bool operator==(const AnalyzeGrowth &) const = default;
};

} // namespace quarnvel
