#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "clean/engine/CleanScanProgress.h"
#include "clean/engine/CleanScanResult.h"

#include <functional>
#include <stop_token>
#include <string_view>

namespace quarnvel {

// Turns a scan configuration into the items the user reviews: every location, simulator
// folder and supplemental source is walked through descriptors within the entry budgets,
// and whatever cannot be inspected becomes an issue rather than a failure.
class CleanScanner {
public:
    // May be called from any thread, between the scan's steps.
    using Progress = std::function<void(const CleanScanProgress &)>;

    static constexpr std::string_view catalogNote
        = "Clean checks app caches, old logs and data left by deleted apps in your home folder. Sizes are estimates; "
          "the space actually freed can be a little less.";

    explicit CleanScanner(CleanScanConfiguration configuration);

    [[nodiscard]] const CleanScanConfiguration &configuration() const { return m_configuration; }

    // Blocks; the caller runs it in background work. Fails only on cancellation, an
    // unopenable home and a failed simulator or supplemental discovery.
    [[nodiscard]] CleanResult<CleanScanResult> scan(const Progress &progress = {}, std::stop_token stop = {}) const;

private:
    CleanScanConfiguration m_configuration;
};

} // namespace quarnvel
