#pragma once

#include "status/engine/DiagnosticsReadings.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The report's number, uptime and volume texts in one locale.
class DiagnosticsFormat {
public:
    // An empty identifier is the current locale.
    explicit DiagnosticsFormat(const std::string &localeIdentifier = {});
    ~DiagnosticsFormat();
    DiagnosticsFormat(const DiagnosticsFormat &) = delete;
    DiagnosticsFormat &operator=(const DiagnosticsFormat &) = delete;

    // Decimal with the locale's grouping, at most digits fraction digits, no trailing zeros.
    [[nodiscard]] std::string number(double value, int digits) const;
    [[nodiscard]] std::string uptime(double seconds) const;
    [[nodiscard]] std::string volume(const DiagnosticsVolume &volume) const;

private:
    struct Formatter;
    std::unique_ptr<Formatter> m_formatter;
};

// One collection turned into the report: six sections and the issues worth checking.
struct DiagnosticsPresentation {
    static constexpr const char *unavailable = "Unavailable";

    // secureBoot: "enabled", "disabled" or nothing.
    [[nodiscard]] static DiagnosticsReport make(const DiagnosticsReadings &readings, const DiagnosticsContext &context,
        const std::vector<DiagnosticsDisplay> &displays, const std::optional<DiagnosticsJournalSnapshot> &journal,
        const std::optional<std::string> &secureBoot, std::chrono::system_clock::time_point date);
    // The identifier of the locale the report falls back to.
    [[nodiscard]] static std::string currentLocaleIdentifier();
};

} // namespace quarnvel
