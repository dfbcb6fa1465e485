#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanItem.h"
#include "clean/engine/CleanSystemConfiguration.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The rules that guard the joint between the home-folder side and System Data.
struct CleanPipelineDomain {
    CleanPipelineDomain() = delete;

    // System Data only for an ordinary account scanning its own canonical home; a fixture
    // configuration is taken as it is.
    [[nodiscard]] static std::optional<CleanSystemConfiguration> systemConfiguration(
        const std::string &home, const std::optional<CleanSystemConfiguration> &requested);
    // Unique identities, and sizes that are never negative and whose sums stay in range.
    [[nodiscard]] static CleanResult<void> uniqueItems(const std::vector<CleanItem> &items);
    // Every field equal, the manifest record for record.
    [[nodiscard]] static bool equivalent(const CleanItem &a, const CleanItem &b);
    // No path equal to another or inside it, as written or standardised; the items of two
    // different sources of the system configuration are apart by construction.
    [[nodiscard]] static CleanResult<void> nonoverlapping(
        const std::vector<CleanItem> &items, const std::optional<CleanSystemConfiguration> &system = std::nullopt);
};

} // namespace quarnvel
