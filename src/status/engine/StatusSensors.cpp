/*
 * Finds the temperature keys worth reading once, then averages them on demand, and reads the fans
 * by their numbered keys. Discovery opens the client and fills both key lists; without a client
 * every reading comes back empty.
 */
#include "status/engine/StatusSensors.h"

#include <cmath>

namespace quarnvel {

namespace {

// Also keeps the fan index to one digit, so that names such as "F7Ac" stay four characters long.
constexpr std::size_t maximumFans = 8;

bool plausibleTemperature(double celsius)
{
    return std::isfinite(celsius) && celsius >= 10 && celsius <= 125;
}

} // namespace

StatusSensors::StatusSensors(Opener open)
    : m_open(std::move(open))
{
}

// Dereferences m_client unchecked: callers make sure that it is set first.
std::optional<double> StatusSensors::number(const std::string &key)
{
    return m_client->number(key);
}

void StatusSensors::discover()
{
    if (m_discovered)
        return;
    m_discovered = true; // a failed discovery is never tried again
    auto client = m_open ? m_open() : std::nullopt;
    if (!client)
        return;
    m_client.emplace(std::move(*client));
    const auto count = number("#KEY");
    // Written as a negation so that NaN is refused too. The client stays open on this return, so
    // fans() can still read while the key lists stay empty.
    if (!count || !(*count > 0 && *count < 10000))
        return;
    std::vector<std::string> cpu;
    std::vector<std::string> gpu;
    for (std::uint32_t index = 0; index < static_cast<std::uint32_t>(*count); ++index) {
        const auto key = m_client->keyAt(index);
        if (!key || key->size() != 4)
            continue;
        const std::string_view prefix = std::string_view(*key).substr(0, 2);
        std::vector<std::string> *list = nullptr;
        if (prefix == "Tp" || prefix == "Te" || prefix == "TC")
            list = &cpu;
        else if (prefix == "Tg" || prefix == "TG")
            list = &gpu;
        else
            continue;
        // A key joins its list only if it reads plausibly now; one that reads 0 at this moment is
        // left out for the life of the instance.
        if (const auto celsius = number(*key); celsius && plausibleTemperature(*celsius))
            list->push_back(*key);
    }
    m_cpuKeys = std::move(cpu);
    m_gpuKeys = std::move(gpu);
}

std::optional<double> StatusSensors::average(const std::vector<std::string> &keys)
{
    if (!m_client || keys.empty())
        return std::nullopt;
    double sum = 0;
    int kept = 0;
    for (const std::string &key : keys) {
        // Checked again at each reading, as a key may fail later: 40, 0 and 60 average to 50, not
        // 33.
        if (const auto celsius = number(key); celsius && plausibleTemperature(*celsius)) {
            sum += *celsius;
            ++kept;
        }
    }
    return kept == 0 ? std::nullopt : std::optional(sum / kept);
}

std::vector<StatusFan> StatusSensors::fans()
{
    discover();
    if (!m_client)
        return {};
    const auto count = number("FNum");
    if (!count || !(*count >= 0 && *count <= static_cast<double>(maximumFans)))
        return {};
    std::vector<StatusFan> fans;
    for (int index = 0; index < static_cast<int>(*count); ++index) {
        const std::string prefix = "F" + std::to_string(index);
        const auto rpm = number(prefix + "Ac");
        // A skipped fan leaves a gap, and the others keep their own index: if fan 0 fails, the
        // list starts with index 1.
        if (!rpm || !std::isfinite(*rpm) || *rpm < 0 || *rpm > fastestFanRPM)
            continue;
        auto maximum = number(prefix + "Mx");
        // An implausible maximum is dropped alone; the fan is still listed with its speed.
        if (maximum && !(*maximum > 0 && *maximum <= fastestFanRPM))
            maximum.reset();
        fans.push_back(StatusFan {.index = index, .rpm = *rpm, .maximumRPM = maximum});
    }
    return fans;
}

} // namespace quarnvel
