#pragma once

#include "aitools/controller/AIToolRemovalRecords.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolPlan.h"
#include "aitools/engine/AIToolRetention.h"
#include "aitools/engine/AIToolScanResult.h"
#include "foundation/Date.h"
#include "foundation/ReadOnlySQLiteQuery.h"
#include "platform/HomeLayout.h"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

namespace quarnvel {

class PropertyListStore;
struct AIToolConfiguration;
struct AIToolEnvironment;

// What the AI Tidy-Up controller is built from: the scan and the removal engine's three
// calls (any thread), the preferences that hold the chat ages and where removals are recorded.
struct AIToolControllerDependencies {
    using Progress = std::function<void(const AIToolProgress &)>;
    using Receipts = AIToolRemovalRecords::Receipts;

    std::function<AIToolResult<AIToolScanResult>(const AIToolRetention &, const Progress &, std::stop_token)> scan;
    std::function<AIToolResult<AIToolPlan>(const AIToolScanResult &, const std::set<std::string> &, std::stop_token)>
        makePlan;
    AIToolRemovalRecords::Execute execute;
    std::function<void(const Uuid &)> discardPlan;
    std::shared_ptr<PropertyListStore> preferences;
    AIToolRemovalRecords records;
    Clock clock = systemNow;
    // The newest scan phase and the receipts are published at most this often.
    std::chrono::milliseconds progressInterval {66};

    // The account's own home, Trash and records; Codex's index is read through readSQLite.
    [[nodiscard]] static AIToolControllerDependencies production(
        const HomeLayout &layout, std::shared_ptr<PropertyListStore> preferences, ReadOnlySQLiteRead readSQLite);
    // The same wiring over another pair of configuration and environment (a fixture), whose
    // removal may run fixtureAfterCapture after each move.
    [[nodiscard]] static AIToolControllerDependencies forConfiguration(const AIToolConfiguration &configuration,
        const AIToolEnvironment &environment, const HomeLayout &layout, std::shared_ptr<PropertyListStore> preferences,
        std::function<AIToolResult<void>(const std::string &destination)> fixtureAfterCapture = {});
};

} // namespace quarnvel
