/*
 * Validates discovered sources afresh by handing them, with the scan's configuration, to the
 * simulator or the supplemental catalogue. The permission for linked entries builds on those two
 * checks: it picks the branch by the source's origin and refuses with an invalidPlan error
 * whatever no branch admits. Nothing is cached here, so each call asks the catalogue again.
 */
#include "clean/engine/CleanDiscoveryChecks.h"

#include "clean/engine/CleanEngineError.h"
#include "platform/SysError.h"
#include "platform/fs/NoFollowFS.h"

#include <unistd.h>

namespace quarnvel {

CleanSupplementalEnvironment CleanDiscoveryChecks::environment(const CleanScanConfiguration &configuration)
{
    if (configuration.supplementalEnvironment)
        return *configuration.supplementalEnvironment;
    return CleanSupplementalEnvironment::production(configuration.home);
}

CleanResult<CleanSimulatorCatalog::Candidate> CleanDiscoveryChecks::simulatorCandidate(
    const std::string &url, const CleanScanConfiguration &configuration, std::stop_token stop, CleanCandidateCheck check)
{
    // The catalogue gets the real user id of this process and a bound of 1,048,576 bytes (1 MiB)
    // for property lists.
    return CleanSimulatorCatalog::validateCandidate(
        url, configuration.home, ::getuid(), maximumPlistBytes, std::move(stop), check);
}

CleanResult<CleanSupplementalCatalog::Candidate> CleanDiscoveryChecks::supplementalCandidate(const std::string &url,
    CleanCategory category, CleanSupplementalKind kind, const CleanScanConfiguration &configuration, AgeCheck age,
    std::stop_token stop, CleanCandidateCheck check)
{
    return CleanSupplementalCatalog::validateCandidate(
        url, category, kind, configuration, environment(configuration), age, std::move(stop), check);
}

// A simulator source is judged first, whatever its supplementalKind, then a plain source, then a
// supplemental one. Success carries no value; a catalogue's own error passes through unchanged.
CleanResult<void> CleanDiscoveryChecks::linkedEntries(
    const Source &source, const CleanScanConfiguration &configuration, AgeCheck age, std::stop_token stop,
    CleanCandidateCheck check)
{
    if (source.isSimulatorGenerated) {
        // The category and the configuration switch are tested before the catalogue is asked, so a
        // plan made with simulator discovery fails once that is turned off.
        if (source.category != CleanCategory::developerTools || !configuration.includesSimulatorCatalog)
            return std::unexpected(
                CleanEngineError::invalidPlan("Linked simulator entries require validated simulator discovery."));
        (void)QV_TRY(simulatorCandidate(source.url, configuration, std::move(stop), check));
        return {};
    }
    if (!source.supplementalKind) {
        // The whole component list must match: "Library/Caches/GeoServices/x" has four components
        // and is refused, as is the parent "Library/Caches".
        const auto components = NoFollowFS::relativeComponents(source.url, configuration.home);
        if (source.category != CleanCategory::appCachesAndLogs || !components
            || *components != std::vector<std::string> {"Library", "Caches", "GeoServices"})
            return std::unexpected(
                CleanEngineError::invalidPlan("Linked entries are unsupported outside exact reviewed cache sources."));
        return {};
    }
    if (!configuration.includesSupplementalCatalog)
        return std::unexpected(
            CleanEngineError::invalidPlan("Linked supplemental entries require validated discovery."));
    const auto candidate = QV_TRY(supplementalCandidate(
        source.url, source.category, *source.supplementalKind, configuration, age, std::move(stop), check));
    // The policy is read from the candidate just validated, not from the source, which carries
    // none.
    if (candidate.root().linkPolicy != CleanLinkPolicy::unlinkEntries)
        return std::unexpected(
            CleanEngineError::invalidPlan("This supplemental source does not permit linked entries."));
    return {};
}

} // namespace quarnvel
