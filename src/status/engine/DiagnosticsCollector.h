#pragma once

#include "status/engine/DiagnosticsProbes.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// Why a collection gave no report: stopped, or a failure with its raw description.
struct DiagnosticsFailure {
    bool cancelled = false;
    std::string description;
};

class DiagnosticsCollecting {
public:
    virtual ~DiagnosticsCollecting() = default;
    // Blocking; runs off the main thread.
    [[nodiscard]] virtual std::expected<DiagnosticsReport, DiagnosticsFailure> collect(
        const DiagnosticsContext &context, const std::vector<DiagnosticsDisplay> &displays,
        const std::optional<DiagnosticsJournalSnapshot> &journal, std::stop_token stop)
        = 0;
};

// The machine's probes and the Secure Boot state, then the presentation.
class DiagnosticsNativeCollector : public DiagnosticsCollecting {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using SecureBoot = std::function<std::optional<std::string>()>;

    DiagnosticsNativeCollector(
        std::shared_ptr<DiagnosticsProbing> probes, SecureBoot secureBoot,
        Clock now = [] { return std::chrono::system_clock::now(); });
    // The native probes and Secure Boot read on roots.
    // sensors: opens the machine's sensor keys; none reads no fans or temperatures.
    [[nodiscard]] static std::shared_ptr<DiagnosticsNativeCollector> forRoots(
        const DiagnosticsRoots &roots, StatusSensors::Opener sensors = {});

    [[nodiscard]] std::expected<DiagnosticsReport, DiagnosticsFailure> collect(const DiagnosticsContext &context,
        const std::vector<DiagnosticsDisplay> &displays, const std::optional<DiagnosticsJournalSnapshot> &journal,
        std::stop_token stop) override;

private:
    std::shared_ptr<DiagnosticsProbing> m_probes;
    SecureBoot m_secureBoot;
    Clock m_now;
};

} // namespace quarnvel
