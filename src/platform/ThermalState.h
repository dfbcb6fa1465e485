#pragma once

#include <optional>
#include <string>

namespace quarnvel {

// How hot the machine runs, judged from the kernel's thermal zones against their trip
// points: a passive trip reached is fair, a hot one serious, a critical one critical.
enum class ThermalState { nominal, fair, serious, critical };

class ThermalStateReader {
public:
    explicit ThermalStateReader(std::string sysfsRoot);
    [[nodiscard]] static ThermalStateReader production();

    // The hottest zone's state; nothing when no zone's temperature can be read.
    [[nodiscard]] std::optional<ThermalState> current() const;

private:
    std::string m_sysfsRoot;
};

} // namespace quarnvel
