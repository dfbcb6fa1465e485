#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanKinds.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "clean/engine/CleanSimulatorCatalog.h"
#include "clean/engine/CleanSupplementalCatalog.h"

#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

// The catalogue checks a discovered source passes again before it is scanned, planned
// or touched: the discovery that found it must still prove it, now.
struct CleanDiscoveryChecks {
    CleanDiscoveryChecks() = delete;

    using AgeCheck = CleanSupplementalCatalog::AgeCheck;

    struct Source {
        const std::string &url;
        CleanCategory category;
        bool isSimulatorGenerated;
        std::optional<CleanSupplementalKind> supplementalKind;
    };

    static constexpr std::int64_t maximumPlistBytes = 1'048'576;

    // The configuration's supplemental environment, else the real user's defaults.
    [[nodiscard]] static CleanSupplementalEnvironment environment(const CleanScanConfiguration &configuration);

    // Linked entries (hard and symbolic links) are taken only from a simulator or
    // supplemental source whose discovery validates afresh, or from the one exact cache
    // source that holds them.
    [[nodiscard]] static CleanResult<void> linkedEntries(const Source &source,
        const CleanScanConfiguration &configuration, AgeCheck age, std::stop_token stop = {},
        CleanCandidateCheck check = CleanCandidateCheck::item);

    [[nodiscard]] static CleanResult<CleanSimulatorCatalog::Candidate> simulatorCandidate(const std::string &url,
        const CleanScanConfiguration &configuration, std::stop_token stop = {},
        CleanCandidateCheck check = CleanCandidateCheck::item);
    [[nodiscard]] static CleanResult<CleanSupplementalCatalog::Candidate> supplementalCandidate(const std::string &url,
        CleanCategory category, CleanSupplementalKind kind, const CleanScanConfiguration &configuration, AgeCheck age,
        std::stop_token stop = {}, CleanCandidateCheck check = CleanCandidateCheck::item);
};

} // namespace quarnvel
