/*
 * Runs one diagnostics collection in a fixed order: the probes are read, then the Secure Boot
 * state, then the clock, and all of it goes to the presentation, which builds the report. A stop
 * request gives a cancelled failure and no partial report.
 */
#include "status/engine/DiagnosticsCollector.h"

#include "status/engine/DiagnosticsPresentation.h"

namespace quarnvel {

DiagnosticsNativeCollector::DiagnosticsNativeCollector(
    std::shared_ptr<DiagnosticsProbing> probes, SecureBoot secureBoot, Clock now)
    : m_probes(std::move(probes))
    , m_secureBoot(std::move(secureBoot))
    , m_now(std::move(now))
{
}

std::shared_ptr<DiagnosticsNativeCollector> DiagnosticsNativeCollector::forRoots(
    const DiagnosticsRoots &roots, StatusSensors::Opener sensors)
{
    // The Secure Boot function captures its own share of the probes, so they live at least as long
    // as the collector can call it.
    auto probes = std::make_shared<DiagnosticsNativeProbes>(roots, std::move(sensors));
    return std::make_shared<DiagnosticsNativeCollector>(probes, [probes] { return probes->secureBoot(); });
}

std::expected<DiagnosticsReport, DiagnosticsFailure> DiagnosticsNativeCollector::collect(
    const DiagnosticsContext &context, const std::vector<DiagnosticsDisplay> &displays,
    const std::optional<DiagnosticsJournalSnapshot> &journal, std::stop_token stop)
{
    const auto readings = m_probes->read(stop);
    if (!readings)
        return std::unexpected(DiagnosticsFailure {.cancelled = true, .description = {}});
    const auto secureBoot = m_secureBoot();
    // The Secure Boot read takes no stop token, so a stop that arrived during it is noticed here.
    if (stop.stop_requested())
        return std::unexpected(DiagnosticsFailure {.cancelled = true, .description = {}});
    return DiagnosticsPresentation::make(*readings, context, displays, journal, secureBoot, m_now());
}

} // namespace quarnvel
