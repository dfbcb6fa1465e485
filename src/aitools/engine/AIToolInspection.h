#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolRetention.h"
#include "aitools/engine/AIToolScanResult.h"

#include <functional>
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

    // The running tools, asked for once the item's files are described (not at all for an
    // item the path rules hold), so that a tool started meanwhile is seen.
    using ActivityRead = std::function<AIToolResult<const AIToolActivity *>()>;

    // Fails only when the location cannot be described, the running tools cannot be read,
    // or on cancellation; a held item carries its reason.
    [[nodiscard]] AIToolResult<AIToolItem> inspect(const Candidate &candidate, const AIToolRetention &retention,
        const ActivityRead &activity, std::stop_token stop, const Pinned *pinned = nullptr) const;
};

} // namespace quarnvel
