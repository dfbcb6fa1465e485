#pragma once

#include "optimize/engine/OptimizeGlitchTransport.h"
#include "optimize/engine/OptimizeRunTypes.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quarnvel {

struct QuickFixRunResult {
    std::vector<QuickFixOutcome> outcomes; // in the order the services were handled
    bool cancelled = false;

    bool operator==(const QuickFixRunResult &) const = default;
};

// The service refresh as the Optimize engine and the notification task hold it.
class OptimizeGlitchRunning {
public:
    virtual ~OptimizeGlitchRunning() = default;
    // No mode: the configuration's. Never fails; every problem is an outcome.
    [[nodiscard]] virtual QuickFixRunResult run(const std::vector<QuickFixService> &ids,
        std::optional<OptimizeExecutionMode> mode, const OptimizeProgressHandler &progress,
        std::stop_token stop) const = 0;
};

// Decides which running processes may be asked to quit: only the current user's, started
// from "/System/" under the exact expected name, and only with SIGTERM.
class OptimizeGlitchEngine final : public OptimizeGlitchRunning {
public:
    OptimizeGlitchEngine(
        OptimizeEngineConfiguration configuration, std::shared_ptr<const OptimizeGlitchTransport> transport);

    [[nodiscard]] QuickFixRunResult run(const std::vector<QuickFixService> &ids,
        std::optional<OptimizeExecutionMode> mode, const OptimizeProgressHandler &progress,
        std::stop_token stop) const override;

private:
    [[nodiscard]] QuickFixOutcome evaluate(QuickFixService service, const OptimizeGlitchSnapshot &snapshot,
        OptimizeExecutionMode mode, std::stop_token stop) const;

    OptimizeEngineConfiguration m_configuration;
    std::shared_ptr<const OptimizeGlitchTransport> m_transport;
};

} // namespace quarnvel
