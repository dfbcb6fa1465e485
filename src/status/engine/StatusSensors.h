#pragma once

#include "platform/SensorKeyReader.h"
#include "status/engine/StatusSnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// Temperatures and fans from the sensor keys, read-only. Keys are found once per instance.
class StatusSensors {
public:
    // The application opens the desktop tools' SMC client; an empty opener opens none.
    using Opener = SensorKeyOpener;

    explicit StatusSensors(Opener open);

    void discover();
    [[nodiscard]] std::optional<double> average(const std::vector<std::string> &keys);
    [[nodiscard]] std::vector<StatusFan> fans();

    [[nodiscard]] bool discovered() const { return m_discovered; }
    [[nodiscard]] bool hasClient() const { return m_client.has_value(); }
    [[nodiscard]] const std::vector<std::string> &cpuKeys() const { return m_cpuKeys; }
    [[nodiscard]] const std::vector<std::string> &gpuKeys() const { return m_gpuKeys; }

private:
    [[nodiscard]] std::optional<double> number(const std::string &key);

    Opener m_open;
    std::optional<SensorKeyReader> m_client;
    bool m_discovered = false;
    std::vector<std::string> m_cpuKeys;
    std::vector<std::string> m_gpuKeys;
};

} // namespace quarnvel
