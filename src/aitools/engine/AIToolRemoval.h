#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolPlan.h"
#include "aitools/engine/AIToolScanResult.h"
#include "aitools/engine/AIToolScanner.h"
#include "aitools/engine/AIToolTrashCapture.h"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace quarnvel {

// The only part of AI Tidy-Up that changes the disk. A reviewed selection becomes one issued
// plan after every item is derived again; executing the plan derives each item once more
// right before acting, and every item handled ends in a receipt. Calls may come from any
// thread: a second plan or execution is refused while one runs, and a plan may be
// discarded while an execution waits on an item.
class AIToolRemoval {
public:
    using Progress = std::function<void(const AIToolReceipt &)>;

    static constexpr std::size_t maximumSelection = 1000;
    static constexpr auto planLifetime = std::chrono::seconds(600);
    static constexpr auto clockTolerance = std::chrono::seconds(60);

    // fixtureAfterCapture is for tests and refused outside a fixture.
    AIToolRemoval(AIToolConfiguration configuration, AIToolEnvironment environment,
        AIToolTrashCapture::AfterCapture fixtureAfterCapture = {});

    // Forgets any plan issued before, whatever the outcome.
    [[nodiscard]] AIToolResult<AIToolPlan> makePlan(
        const AIToolScanResult &result, const std::set<std::string> &selectedIDs, std::stop_token stop = {});
    // Consumes the plan; fails only before the first item. progress hears each receipt in
    // order, and recording each move into the Trash before it is made.
    [[nodiscard]] AIToolResult<AIToolRunResult> execute(const AIToolPlan &plan, const Progress &progress = {},
        std::stop_token stop = {}, const AIToolTrashCapture::Recording &recording = {});
    void discardPlan(const Uuid &id);

private:
    [[nodiscard]] bool fixtureRuleHolds() const;
    [[nodiscard]] AIToolResult<AIToolPlan> issue(
        const AIToolScanResult &result, const std::set<std::string> &selectedIDs, std::stop_token stop);
    // The tools whose running keeps item: what its activity readings must see.
    [[nodiscard]] std::set<AIToolID> deciding(const AIToolItem &item) const;
    [[nodiscard]] AIToolResult<AIToolItem> recheck(
        const AIToolItem &item, const AIToolRetention &retention, std::stop_token stop) const;
    [[nodiscard]] AIToolResult<AIToolReceipt> handle(const AIToolItem &item,
        const AIToolTrashCapture::Recording &recording, const AIToolRetention &retention, std::stop_token stop) const;
    void setBusy(bool busy);

    const AIToolConfiguration m_configuration;
    const AIToolEnvironment m_environment;
    const AIToolTrashCapture::AfterCapture m_afterCapture;
    const AIToolScanner m_scanner;

    std::mutex m_mutex; // guards the two fields below only, never held while an item is handled
    std::optional<AIToolPlan> m_issued;
    bool m_busy = false;
};

} // namespace quarnvel
