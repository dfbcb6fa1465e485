#pragma once

#include "foundation/ChildProcessRunning.h"
#include "optimize/engine/OptimizeGlitchEngine.h"
#include "optimize/engine/OptimizeRunning.h"

#include <array>
#include <functional>
#include <memory>
#include <string_view>

namespace quarnvel {

// Carries out one run for the account of its configuration: the service refresh, one
// preparation (where the administrator password may be asked once), the tasks in the
// order given, and always the teardown once the task loop was reached.
class OptimizeEngine final : public OptimizeRunning {
public:
    using ToolAvailable = std::function<bool(std::string_view macPath)>;
    using Maintenance = std::function<OptimizeTaskOutcome(TuneUpTask, std::stop_token)>;
    using Preparation
        = std::function<void(const std::vector<TuneUpTask> &, const OptimizeProgressHandler &, std::stop_token)>;
    // Runs with no stop of its own, so a cancelled run still withdraws what it was granted.
    using Teardown = std::function<void()>;

    struct Parts {
        ToolAvailable toolAvailable; // empty: the tool table's executable test
        Maintenance additionalMaintenance; // every task but the two Quick Look resets
        std::shared_ptr<const OptimizeGlitchRunning> glitchEngine;
        Preparation preparation;
        Teardown teardown;
    };

    static constexpr std::array<std::string_view, 3> thumbnailCacheNames {
        "com.apple.QuickLook.thumbnailcache", "com.apple.iconservices.store", "com.apple.iconservices"};

    // The production form: one maintenance session serves the tasks, the preparation and
    // the teardown, with a privilege session for this account; the live service refresh.
    OptimizeEngine(OptimizeEngineConfiguration configuration, std::shared_ptr<const ChildProcessRunning> runner);
    OptimizeEngine(
        OptimizeEngineConfiguration configuration, std::shared_ptr<const ChildProcessRunning> runner, Parts parts);

    [[nodiscard]] OptimizeRunResult run(
        const std::vector<TuneUpTask> &taskIDs, const OptimizeProgressHandler &progress, std::stop_token stop) override;

    [[nodiscard]] const OptimizeEngineConfiguration &configuration() const { return m_configuration; }

private:
    struct Evaluation {
        OptimizeTaskOutcome outcome;
        bool cancelled = false;
    };

    [[nodiscard]] OptimizeRunResult runPrepared(const std::vector<TuneUpTask> &tasks,
        std::vector<QuickFixOutcome> glitches, const OptimizeProgressHandler &progress, std::stop_token stop) const;
    [[nodiscard]] Evaluation evaluate(TuneUpTask task, std::stop_token stop) const;
    [[nodiscard]] Evaluation resetQuickLook(TuneUpTask task, std::stop_token stop) const;
    [[nodiscard]] Evaluation cleanThumbnails(std::stop_token stop) const;

    OptimizeEngineConfiguration m_configuration;
    std::shared_ptr<const ChildProcessRunning> m_runner;
    Parts m_parts;
};

} // namespace quarnvel
