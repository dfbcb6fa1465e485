#pragma once

#include "clean/engine/CleanKinds.h"

#include <optional>
#include <span>
#include <string_view>

namespace quarnvel {

// The fixed root-owned folders System Data looks at, in scan order. Sources that have
// no Linux folder are not in the table at all.
enum class CleanSystemSourceID { diagnosticPipeline, systemLogs, unifiedLogs };

struct CleanSystemSource {
    CleanSystemSourceID id;
    std::string_view text; // stored and sent by this name
    std::string_view folder; // the production folder
    std::string_view title; // the Clean item's title
    CleanSafety safety; // when fully measured
};

[[nodiscard]] std::span<const CleanSystemSource> cleanSystemSources();
[[nodiscard]] const CleanSystemSource &cleanSystemSource(CleanSystemSourceID id);
[[nodiscard]] std::string_view toString(CleanSystemSourceID id);
// Only an exact source name converts back.
[[nodiscard]] std::optional<CleanSystemSourceID> cleanSystemSourceFromString(std::string_view text);

} // namespace quarnvel
