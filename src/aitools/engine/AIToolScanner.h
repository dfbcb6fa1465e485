#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolRetention.h"
#include "aitools/engine/AIToolScanResult.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quarnvel {

// One sequential pass over the home that turns every place the catalogue names into items,
// held or offered, and collects what it could not judge as issues. It writes nothing.
struct AIToolScanner {
    using Progress = std::function<void(const AIToolProgress &)>;

    AIToolConfiguration configuration;
    AIToolEnvironment environment;

    [[nodiscard]] AIToolResult<AIToolScanResult> scan(
        const AIToolRetention &retention, const Progress &progress, std::stop_token stop = {}) const;
    // The item derived afresh with the same rules, for the removal to compare.
    [[nodiscard]] AIToolResult<AIToolItem> recheck(
        const AIToolItem &item, const AIToolRetention &retention, std::stop_token stop = {}) const;
    // The same, handing back the running tools it judged the item by: read after the item's
    // files were derived again, and left empty where it read none (a held path, a Codex chat).
    [[nodiscard]] AIToolResult<AIToolItem> recheck(const AIToolItem &item, const AIToolRetention &retention,
        std::optional<AIToolActivity> &activity, std::stop_token stop = {}) const;

    // The progress phrase of a kind.
    [[nodiscard]] static std::string_view phrase(AIToolKind kind);
};

} // namespace quarnvel
