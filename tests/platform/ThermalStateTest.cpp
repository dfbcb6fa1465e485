/*
 * Builds a small sysfs tree for each case and checks which thermal state the reader derives from
 * it. The expected state follows from the hottest readable zone, measured against that zone's own
 * trip points. With no readable zone there is no state at all, which differs from nominal.
 */
#include "platform/ThermalState.h"

#include "support/SysfsTree.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::SysfsTree;
using test::TemporaryFolder;

struct Trip {
    std::string type;
    std::string temperature;
};
struct Zone {
    std::string temperature; // empty: no readable temperature
    std::vector<Trip> trips;
};

TEST(ThermalState, HottestZoneAgainstItsTripPoints)
{
    // Temperatures are in thousandths of a degree Celsius, so "80000" is 80 degrees. Passive, hot
    // and critical lead to fair, serious and critical; active alone changes nothing.
    const std::vector<Trip> laptop {{"active", "50000"}, {"passive", "80000"}, {"hot", "95000"}, {"critical", "105000"}};
    struct Case {
        const char *name;
        std::vector<Zone> zones;
        std::optional<ThermalState> state;
    };
    // Reaching a trip exactly counts: 80000 is already fair. 96000 lies between hot at 95000 and
    // critical at 105000, so it is serious. A critical trip at 0 must be ignored, or 40000 would
    // count as past it.
    const Case cases[] = {
        {"no zones", {}, std::nullopt},
        {"unreadable temperature", {{"", laptop}}, std::nullopt},
        {"garbage temperature", {{"warm", laptop}}, std::nullopt},
        {"below every trip but active", {{"60000", laptop}}, ThermalState::nominal},
        {"passive reached", {{"80000", laptop}}, ThermalState::fair},
        {"hot reached", {{"96000", laptop}}, ThermalState::serious},
        {"critical reached", {{"105000", laptop}}, ThermalState::critical},
        {"zone without trips", {{"99000", {}}}, ThermalState::nominal},
        {"unused trip at zero", {{"40000", {{"critical", "0"}}}}, ThermalState::nominal},
        {"hottest of two", {{"40000", laptop}, {"97000", laptop}}, ThermalState::serious},
        {"one readable of two", {{"", laptop}, {"81000", laptop}}, ThermalState::fair},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        SysfsTree tree(folder);
        for (std::size_t z = 0; z < c.zones.size(); ++z) {
            const std::string zone = tree.addZone("thermal_zone" + std::to_string(z));
            if (!c.zones[z].temperature.empty())
                tree.set(zone, "temp", c.zones[z].temperature + "\n");
            for (std::size_t t = 0; t < c.zones[z].trips.size(); ++t) {
                // The shared index t is what ties a trip's type to its temperature.
                tree.set(zone, "trip_point_" + std::to_string(t) + "_type", c.zones[z].trips[t].type + "\n");
                tree.set(zone, "trip_point_" + std::to_string(t) + "_temp", c.zones[z].trips[t].temperature + "\n");
            }
        }
        EXPECT_EQ(ThermalStateReader(tree.root()).current(), c.state) << c.name;
    }
}

} // namespace
} // namespace quarnvel
