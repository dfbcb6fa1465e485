/*
 * Rates the machine's heat by comparing each thermal zone's temperature with that zone's own trip
 * points. current walks the zones, zoneState finds the worst trip reached in one of them, and the
 * worst zone decides the answer. Taking the worst is a plain std::max, so the enumerators of
 * ThermalState must stay ordered from cool to hot.
 */
#include "platform/ThermalState.h"

#include "platform/SysfsAttribute.h"

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::size_t maximumZones = 128;
constexpr int maximumTrips = 32;

std::optional<ThermalState> tripState(std::string_view type)
{
    if (type == "passive")
        return ThermalState::fair;
    if (type == "hot")
        return ThermalState::serious;
    if (type == "critical")
        return ThermalState::critical;
    return std::nullopt; // "active" trips only switch fans on
}

ThermalState zoneState(int zone, std::int64_t temperature)
{
    ThermalState state = ThermalState::nominal;
    // Trips are numbered from 0 without gaps, so the first missing type ends the list. With
    // passive at 95000 and hot at 100000, a temperature of 96000 gives fair.
    for (int trip = 0; trip < maximumTrips; ++trip) {
        const std::string prefix = "trip_point_" + std::to_string(trip);
        const auto type = sysfs::attribute(zone, prefix + "_type");
        if (!type)
            break;
        const auto limit = sysfs::integerAttribute(zone, prefix + "_temp");
        const auto reached = tripState(*type);
        // Firmware marks an unused trip with 0 or a negative temperature.
        if (reached && limit && *limit > 0 && temperature >= *limit)
            state = std::max(state, *reached);
    }
    return state;
}

} // namespace

ThermalStateReader::ThermalStateReader(std::string sysfsRoot)
    : m_sysfsRoot(std::move(sysfsRoot))
{
}

ThermalStateReader ThermalStateReader::production()
{
    return ThermalStateReader("/sys");
}

std::optional<ThermalState> ThermalStateReader::current() const
{
    std::optional<ThermalState> hottest;
    for (const sysfs::ClassEntry &zone : sysfs::classEntries(m_sysfsRoot, "thermal", "thermal_zone", maximumZones)) {
        const auto temperature = sysfs::integerAttribute(zone.folder.get(), "temp");
        // An unreadable zone is left out rather than counted as nominal.
        if (!temperature)
            continue;
        const ThermalState state = zoneState(zone.folder.get(), *temperature);
        hottest = hottest ? std::max(*hottest, state) : state;
    }
    return hottest;
}

} // namespace quarnvel
