/*
 * Builds battery descriptions from the power_supply folders below a sysfs root. descriptions()
 * goes through the supplies twice, because external power must be settled over the whole list
 * before a battery can be described; keys whose attributes give no usable figure are left out.
 * Nothing is cached: both public queries list the supplies afresh.
 */
#include "platform/PowerSources.h"

#include "platform/SysfsAttribute.h"

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::size_t maximumSupplies = 64;

bool isInternalBattery(int folder)
{
    // A battery that states no scope counts as internal, since a missing attribute differs from
    // "Device". A missing type, however, rules the supply out.
    return sysfs::attribute(folder, "type") == "Battery" && sysfs::attribute(folder, "scope") != "Device";
}

std::vector<sysfs::ClassEntry> supplies(const std::string &sysfsRoot)
{
    auto entries = sysfs::classEntries(sysfsRoot, "power_supply", "", maximumSupplies);
    // The sort makes the name internalBattery() returns the same as that of the first entry in
    // descriptions(), whatever order the folders were listed in.
    std::ranges::sort(entries, {}, &sysfs::ClassEntry::name);
    return entries;
}

std::optional<std::int64_t> positive(int folder, const char *name)
{
    // Zero and negative figures are treated like missing ones, so callers may divide by the
    // result, as the remaining-time estimate does with power_now.
    const auto value = sysfs::integerAttribute(folder, name);
    return value && *value > 0 ? value : std::nullopt;
}

// Current and maximum capacity: the kernel's percentage, else charge, else energy.
void addCapacities(int folder, PlistValue::Dictionary &description)
{
    std::optional<std::int64_t> current, maximum;
    if (const auto percent = sysfs::integerAttribute(folder, "capacity"); percent && *percent >= 0) {
        current = percent;
        // The kernel's capacity is already a percentage, so its maximum is fixed at 100.
        maximum = 100;
    } else if (const auto full = positive(folder, "charge_full")) {
        // The full figure alone picks the family. If charge_now then can't be read, energy is not
        // tried and both capacity keys stay out.
        current = sysfs::integerAttribute(folder, "charge_now");
        maximum = full;
    } else if (const auto full = positive(folder, "energy_full")) {
        current = sysfs::integerAttribute(folder, "energy_now");
        maximum = full;
    }
    if (current && maximum && *current >= 0) {
        description["Current Capacity"] = *current;
        description["Max Capacity"] = *maximum;
    }
    // Design and present full capacity in one unit, micro to milli.
    for (const char *family : {"charge", "energy"}) {
        // Both figures must come from the same family, or their ratio would compare charge with
        // energy. A family with only one of them is passed over.
        const auto design = positive(folder, (std::string(family) + "_full_design").c_str());
        const auto full = positive(folder, (std::string(family) + "_full").c_str());
        if (design && full) {
            description["DesignCapacity"] = *design / 1000;
            description["Nominal Capacity"] = *full / 1000;
            break;
        }
    }
}

void addPowerFigures(int folder, const std::optional<std::string> &status, PlistValue::Dictionary &description)
{
    const auto powerNow = positive(folder, "power_now");
    const auto currentNow = sysfs::integerAttribute(folder, "current_now");
    const auto voltageNow = positive(folder, "voltage_now");
    std::optional<double> watts;
    // power_now is in microwatts. Otherwise microamperes times microvolts needs 1e12: 1,500,000 µA
    // at 12,000,000 µV gives 18 W. The absolute value allows for a current reported as negative.
    if (powerNow)
        watts = static_cast<double>(*powerNow) / 1e6;
    else if (currentNow && voltageNow && *currentNow != 0)
        watts = std::abs(static_cast<double>(*currentNow)) * static_cast<double>(*voltageNow) / 1e12;
    if (watts)
        description["Power Now"] = *watts;

    // The kernel's own estimate is in seconds and goes first; 5430 becomes 90 whole minutes.
    if (const auto seconds = positive(folder, "time_to_empty_now")) {
        description["Time to Empty"] = *seconds / 60;
    } else if (status == "Discharging" && powerNow) {
        // Microwatt-hours over microwatts gives hours, so the factor 60 makes minutes: 30,000,000
        // * 60 / 15,000,000 is 120. Multiplying first keeps the fraction of an hour that integer
        // division would drop.
        if (const auto energy = positive(folder, "energy_now"))
            description["Time to Empty"] = *energy * 60 / *powerNow;
    }
    if (const auto cycles = positive(folder, "cycle_count"))
        description["CycleCount"] = *cycles;
}

} // namespace

PowerSources::PowerSources(std::string sysfsRoot)
    : m_sysfsRoot(std::move(sysfsRoot))
{
}

PowerSources PowerSources::production()
{
    return PowerSources("/sys");
}

std::vector<PlistValue::Dictionary> PowerSources::descriptions() const
{
    const auto entries = supplies(m_sysfsRoot);

    // Any mains or USB supply that is online means the machine runs on external power.
    std::optional<bool> externalPower;
    for (const sysfs::ClassEntry &entry : entries) {
        const auto type = sysfs::attribute(entry.folder.get(), "type");
        if (type == "Mains" || (type && type->starts_with("USB"))) {
            // An online attribute that can't be read counts as offline.
            const bool online = sysfs::integerAttribute(entry.folder.get(), "online") == 1;
            // One online supply is enough, and a later offline one doesn't undo it. The value
            // stays empty only when there was no mains or USB supply at all, which is different
            // from false.
            externalPower = externalPower.value_or(false) || online;
        }
    }

    std::vector<PlistValue::Dictionary> result;
    for (const sysfs::ClassEntry &entry : entries) {
        const int folder = entry.folder.get();
        if (!isInternalBattery(folder))
            continue;
        PlistValue::Dictionary description {{"Type", "InternalBattery"}, {"Name", entry.name}};
        addCapacities(folder, description);
        const auto status = sysfs::attribute(folder, "status");
        if (status) {
            description["Is Charging"] = *status == "Charging";
            description["Is Charged"] = *status == "Full";
        }
        // Without a mains supply to ask, the battery's own status tells.
        std::optional<bool> onAC = externalPower;
        // "Full" and "Not charging" therefore count as external power, while a missing or
        // "Unknown" status leaves the key out.
        if (!onAC && status && *status != "Unknown")
            onAC = *status != "Discharging";
        if (onAC)
            description["Power Source State"] = *onAC ? "AC Power" : "Battery Power";
        addPowerFigures(folder, status, description);
        result.push_back(std::move(description));
    }
    return result;
}

std::optional<std::string> PowerSources::internalBattery() const
{
    for (const sysfs::ClassEntry &entry : supplies(m_sysfsRoot)) {
        if (isInternalBattery(entry.folder.get()))
            return entry.name;
    }
    return std::nullopt;
}

} // namespace quarnvel
