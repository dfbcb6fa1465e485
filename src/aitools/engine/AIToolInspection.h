#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolRetention.h"
#include "aitools/engine/AIToolScanResult.h"

#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// Turns one candidate location into an item and decides whether it may be offered. The
// scan and the recheck before removal judge with this one function.
struct AIToolInspection {
    const AIToolConfiguration &configuration;
    const AIToolEnvironment &environment;

    struct Candidate {
        AIToolID tool;
        AIToolKind kind;
        std::string url;
        std::string title;
        std::string rule;
    };
    // The candidate's parent as a walk has already pinned it, with the identities on its way.
    struct Pinned {
        int parent;
        const std::string &name;
        const AIToolAncestors *ancestors;
    };

    // Fails only when the location cannot be described, or on cancellation; a held item
    // carries its reason.
    [[nodiscard]] AIToolResult<AIToolItem> inspect(const Candidate &candidate, const AIToolRetention &retention,
        const AIToolActivity &activity, std::stop_token stop, const Pinned *pinned = nullptr) const;
};

} // namespace quarnvel
