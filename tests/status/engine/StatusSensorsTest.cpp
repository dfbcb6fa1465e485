/*
 * Checks temperature and fan readings against a simulated SMC whose keys the tests write directly.
 * Discovery goes through the key list once and keeps usable temperature keys; averages then reread
 * the keys they are given, while fans are read by name without that list. A counter in the open
 * callback shows that a single attempt is made, successful or not.
 */
#include "status/engine/StatusSensors.h"

#include "desktoptools/helper/DesktopSensorKeys.h"
#include "desktoptools/helper/SimulatedSmc.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::FakeClock;
using test::SimulatedSmcState;

// The state is shared with the transport made by the callback, so a value changed after the client
// is open shows in the next reading.
struct Smc {
    std::shared_ptr<SimulatedSmcState> state = std::make_shared<SimulatedSmcState>();
    FakeClock clock;
    int opens = 0;

    // The user's client: reading needs no root.
    [[nodiscard]] StatusSensors sensors()
    {
        return StatusSensors(sensorKeysOf([this]() -> DesktopToolsResult<DesktopSMCClient> {
            // Counted before the open, so a failed attempt is included.
            ++opens;
            return DesktopSMCClient::open(std::make_unique<test::SimulatedSmc>(state), clock.timing(), 1000);
        }));
    }
    void setCount(std::uint32_t count)
    {
        // Most significant byte first: 10000 is 0x2710 and is stored as 00 00 27 10.
        state->set("#KEY", "ui32", {std::uint8_t(count >> 24), std::uint8_t(count >> 16), std::uint8_t(count >> 8),
                                       std::uint8_t(count)});
    }
    void setByte(const std::string &key, std::uint8_t value) { state->set(key, "ui8 ", {value}); }
};

TEST(StatusSensors, DiscoveryKeepsPlausibleTemperatureKeysOnce)
{
    Smc smc;
    smc.state->setFloat("Tp01", 40);
    smc.state->setFloat("Tp02", 60); // read out of range later
    smc.state->setFloat("TC0P", 5); // implausible at discovery: never used
    smc.state->setFloat("Tg0A", 55);
    smc.state->setFloat("TG1X", 200);
    smc.state->setFloat("TaXX", 50); // another prefix
    smc.setCount(7); // the keys above and "#KEY" itself
    auto sensors = smc.sensors();

    sensors.discover();
    EXPECT_EQ(sensors.cpuKeys(), (std::vector<std::string> {"Tp01", "Tp02"}));
    EXPECT_EQ(sensors.gpuKeys(), (std::vector<std::string> {"Tg0A"}));
    EXPECT_EQ(sensors.average(sensors.gpuKeys()), 55.0);

    smc.state->setFloat("Tp02", 130);
    smc.state->setFloat("TC0P", 40);
    EXPECT_EQ(sensors.average(sensors.cpuKeys()), 40.0); // 40 and 130 average 40
    smc.state->setFloat("Tp01", 126);
    // Both readings are now out of range, so there is no average, rather than an average of 0.
    EXPECT_EQ(sensors.average(sensors.cpuKeys()), std::nullopt);

    sensors.discover(); // never again
    EXPECT_EQ(smc.opens, 1);
    EXPECT_EQ(sensors.gpuKeys().size(), 1u);
}

TEST(StatusSensors, KeyCountOutsideItsRangeFindsNothing)
{
    // A bad count ends the key search but not the client: the fan keys are read by name and still
    // work.
    for (const std::uint32_t count : {0u, 10000u}) {
        Smc smc;
        smc.state->setFloat("Tp01", 40);
        smc.setCount(count);
        smc.setByte("FNum", 1);
        smc.state->setFloat("F0Ac", 1200);
        auto sensors = smc.sensors();
        sensors.discover();
        EXPECT_TRUE(sensors.cpuKeys().empty()) << count;
        EXPECT_TRUE(sensors.hasClient()) << count;
        EXPECT_EQ(sensors.fans().size(), 1u) << count;
    }
}

TEST(StatusSensors, FailedOpenIsNeverRetried)
{
    Smc smc;
    smc.state->openFailure = SmcTransport::OpenFailure {.serviceMissing = true, .code = 0};
    auto sensors = smc.sensors();
    sensors.discover();
    EXPECT_FALSE(sensors.hasClient());
    // The key is passed in because discovery found none. Neither this call nor fans() may try
    // another open, as the count below confirms.
    EXPECT_EQ(sensors.average({"Tp01"}), std::nullopt);
    EXPECT_TRUE(sensors.fans().empty());
    sensors.discover();
    EXPECT_EQ(smc.opens, 1);
}

TEST(StatusSensors, FansWithinTheirBounds)
{
    struct Case {
        const char *label;
        std::uint8_t count;
        std::vector<std::tuple<int, std::optional<double>, std::optional<double>>> keys; // index, Ac, Mx
        std::vector<StatusFan> fans;
    };
    // Nine fans is too many, so even the readable fan 0 is left out. In "bounds", fan 0 stands
    // still and stays listed without its maximum of 0; fan 1 has no speed and is skipped without
    // renumbering the rest; fan 2 loses just its maximum. A current speed of 20001 drops the fan
    // itself.
    const Case cases[] = {
        {"nine fans", 9, {{0, 1000.0, 5000.0}}, {}},
        {"no fans", 0, {{0, 1000.0, 5000.0}}, {}},
        {"bounds", 4, {{0, 0.0, 0.0}, {1, std::nullopt, 5000.0}, {2, 2500.0, 20001.0}, {3, 3000.0, 6000.0}},
            {{0, 0, std::nullopt}, {2, 2500, std::nullopt}, {3, 3000, 6000.0}}},
        {"too fast", 1, {{0, 20001.0, 5000.0}}, {}},
        {"no maximum key", 1, {{0, 1500.0, std::nullopt}}, {{0, 1500, std::nullopt}}},
    };
    for (const Case &c : cases) {
        Smc smc;
        smc.setCount(0);
        smc.setByte("FNum", c.count);
        for (const auto &[index, current, maximum] : c.keys) {
            if (current)
                smc.state->setFloat("F" + std::to_string(index) + "Ac", *current);
            if (maximum)
                smc.state->setFloat("F" + std::to_string(index) + "Mx", *maximum);
        }
        auto sensors = smc.sensors();
        // No discover() comes first; fans() does not depend on it.
        EXPECT_EQ(sensors.fans(), c.fans) << c.label;
    }
}

} // namespace
} // namespace quarnvel
