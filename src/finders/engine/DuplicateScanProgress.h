#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

struct DuplicateScanProgress {
    enum class Phase { listing, comparing };

    Phase phase = Phase::listing;
    std::int64_t filesSeen = 0;
    std::string path;
    std::optional<double> fraction; // comparing only: the share of candidate bytes hashed

    bool operator==(const DuplicateScanProgress &) const = default;
};

} // namespace quarnvel
