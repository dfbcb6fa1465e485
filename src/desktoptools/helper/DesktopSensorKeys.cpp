/*
 * Turns a way of opening the SMC client into a sensor reader that looks up numbers by key and key
 * names by index, with each failure flattened to an empty optional.
 */
#include "desktoptools/helper/DesktopSensorKeys.h"

#include "desktoptools/helper/DesktopToolsLayout.h"

#include <memory>

namespace quarnvel {

SensorKeyOpener sensorKeysOf(std::function<DesktopToolsResult<DesktopSMCClient>()> open)
{
    return [open = std::move(open)]() -> std::optional<SensorKeyReader> {
        auto opened = open();
        if (!opened)
            return std::nullopt;
        // Both lambdas hold the same shared client, so it lives until the last copy of either is
        // gone. open() runs on each call of the returned opener, not when the opener is built.
        auto client = std::make_shared<DesktopSMCClient>(std::move(*opened));
        return SensorKeyReader {
            .number = [client](const std::string &key) -> std::optional<double> {
                const auto value = client->read(key);
                return value ? value->number() : std::nullopt;
            },
            .keyAt = [client](std::uint32_t index) -> std::optional<std::string> {
                const auto reply = client->call(DesktopSMCWire::keyAtIndex(index));
                return reply ? DesktopSMCWire::key(*reply) : std::nullopt;
            },
        };
    };
}

SensorKeyOpener sysfsSensorKeys(const std::string &sysfsRoot)
{
    return sensorKeysOf([sysfsRoot] {
        DesktopToolsLayout layout = DesktopToolsLayout::production();
        layout.sysfsRoot = sysfsRoot;
        return DesktopSMCClient::forLayout(layout);
    });
}

} // namespace quarnvel
