/*
 * Turns the text of procfs, the attributes of sysfs and the power source descriptions into the
 * system's part of a snapshot. Files are opened afresh on every call under the roots given at
 * construction, and their text goes to the free parsing functions, which keep no state. Only cpu()
 * and network() compare with an earlier call: each stores its reading as the next baseline, so the
 * first call, and the first after reset(), has no usage or rate. A source that cannot be read
 * leaves its own figures empty and does not stop the others.
 */
#include "status/engine/StatusSystemSampler.h"

#include "platform/Sys.h"
#include "platform/SysfsAttribute.h"
#include "platform/TextFields.h"
#include "platform/VolumeCapacity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumKernelFileSize = 1u << 20; // /proc/cpuinfo of a large machine
constexpr std::size_t maximumInterfaces = 256;
constexpr std::size_t historyLength = 40;
constexpr unsigned interfaceUp = 0x1; // IFF_UP
constexpr unsigned interfaceLoopback = 0x8; // IFF_LOOPBACK

// Index 0 is the line's label, so the first figure of "btime 1700000000" is at index 1.
std::optional<std::uint64_t> field(std::string_view line, std::size_t index)
{
    const auto fields = splitFields(line, " \t");
    return index < fields.size() ? wholeNumber<std::uint64_t>(fields[index]) : std::nullopt;
}

// Takes integers and reals alike, since a description may hold either. Non-finite reals count as
// missing, so callers need only check the sign before dividing.
std::optional<double> number(const PlistValue::Dictionary &description, const std::string &key)
{
    const auto found = description.find(key);
    if (found == description.end())
        return std::nullopt;
    if (const auto *integer = found->second.get<std::int64_t>())
        return static_cast<double>(*integer);
    if (const auto *real = found->second.get<double>(); real && std::isfinite(*real))
        return *real;
    return std::nullopt;
}

// A missing member, or one that is not a boolean, reads as false.
bool flag(const PlistValue::Dictionary &description, const std::string &key)
{
    const auto found = description.find(key);
    const bool *value = found == description.end() ? nullptr : found->second.get<bool>();
    return value != nullptr && *value;
}

// Rounded half away from zero into an int, nothing beyond its range.
std::optional<int> roundedInteger(double value)
{
    const double rounded = std::round(value);
    // The bounds lie inside the range of a 32-bit int, so the cast cannot overflow; converting a
    // double beyond that range would be undefined.
    if (!std::isfinite(rounded) || rounded < -1e9 || rounded > 1e9)
        return std::nullopt;
    return static_cast<int>(rounded);
}

std::optional<unsigned> hexFlags(std::string_view text)
{
    // from_chars takes no "0x" prefix in base 16: it would read the 0 and stop at the x.
    if (text.starts_with("0x"))
        text.remove_prefix(2);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text has to be digits. "0x1003" gives 0x1003, which has the up bit and not the
    // loopback bit; "0x" alone gives nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool hasEntry(int folder, const std::string &name)
{
    return sys::statAt(folder, name).has_value();
}

// A text member of a power source's description; null when it is missing or not text.
const std::string *textMember(const PlistValue::Dictionary &description, const char *key)
{
    const auto found = description.find(key);
    return found == description.end() ? nullptr : found->second.get<std::string>();
}

// Takes the list by value so that the first match can be moved out instead of copied. Sources of
// another type, or with none, are passed over.
std::optional<PlistValue::Dictionary> internalBattery(std::vector<PlistValue::Dictionary> descriptions)
{
    for (auto &description : descriptions) {
        const auto *type = textMember(description, "Type");
        if (type != nullptr && *type == "InternalBattery")
            return std::move(description);
    }
    return std::nullopt;
}

} // namespace

StatusRoots StatusRoots::production()
{
    return StatusRoots {.procRoot = "/proc", .sysfsRoot = "/sys", .osRelease = OsReleaseFiles::production(), .volume = "/"};
}

// The members are built from m_roots, as the parameter has already been moved from. That holds
// only while m_roots is declared before m_power and m_pressure, because members are initialised in
// the order of declaration.
StatusSystemSampler::StatusSystemSampler(StatusRoots roots, StatusSensors sensors)
    : m_roots(std::move(roots))
    , m_power(m_roots.sysfsRoot)
    , m_pressure(m_roots.procRoot)
    , m_sensors(std::move(sensors))
{
}

StatusSystemSampler StatusSystemSampler::forRoots(StatusRoots roots, StatusSensors::Opener sensors)
{
    return StatusSystemSampler(std::move(roots), StatusSensors(std::move(sensors)));
}

// A missing folder and an unreadable file give the same empty result, which callers treat as a
// figure they do not have.
std::optional<std::string> StatusSystemSampler::procFile(const std::string &name) const
{
    auto proc = sys::openat(AT_FDCWD, m_roots.procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::nullopt;
    auto text = sys::readFileAt(proc->get(), name, maximumKernelFileSize);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

StatusMachine StatusSystemSampler::machine() const
{
    StatusMachine machine;
    if (const auto cpuinfo = procFile("cpuinfo")) {
        if (auto chip = parseModelName(*cpuinfo)) {
            // Each round shortens the name, so the loop ends. Searching from the front again also
            // catches a match formed by joining the two sides of an erased one.
            for (std::size_t at; (at = chip->find("Apple ")) != std::string::npos;)
                chip->erase(at, 6);
            machine.chip = std::move(*chip);
        }
    }
    if (const auto meminfo = procFile("meminfo"))
        machine.memoryBytes = parseMeminfo(*meminfo).total.value_or(0);
    machine.osVersion = systemName(m_roots.osRelease).value_or("");
    if (const auto stat = procFile("stat")) {
        if (const auto seconds = parseBootTime(*stat))
            machine.bootTime = StatusDate(std::chrono::seconds(*seconds));
    }
    return machine;
}

double StatusSystemSampler::busyPercent(const StatusCoreTicks &current, const StatusCoreTicks &previous)
{
    // Wrapping differences: a counter that passed 2^32 still gives its forward distance.
    double delta[4];
    // If the last value was 4294967290 and this one is 5, the 32-bit difference is 11.
    for (std::size_t i = 0; i < 4; ++i)
        delta[i] = static_cast<double>(static_cast<std::uint32_t>(current[i] - previous[i]));
    // The order is that of tickLine: user, system, idle, nice, so index 2 is the only one not
    // busy. Deltas of 30, 10, 60 and 0 give 40 percent.
    const double busy = delta[0] + delta[1] + delta[3];
    const double total = busy + delta[2];
    // Two readings within one tick have no difference to divide by; the core then counts as idle.
    if (!(total > 0))
        return 0;
    const double percent = busy / total * 100;
    return std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 100.0);
}

StatusCPU StatusSystemSampler::cpu()
{
    StatusCPU cpu;
    const auto stat = procFile("stat");
    const auto ticks = stat ? parseCoreTicks(*stat) : std::nullopt;
    if (ticks) {
        // When the number of cores has changed, the positions may no longer mean the same cores,
        // so this sample goes without usage and only sets the new baseline.
        if (m_previousCPU && m_previousCPU->size() == ticks->size()) {
            for (std::size_t core = 0; core < ticks->size(); ++core)
                cpu.perCore.push_back(busyPercent((*ticks)[core], (*m_previousCPU)[core]));
        }
        // Reached only with a good reading. After a failed one the older baseline stays, and the
        // next percentages cover the longer interval.
        m_previousCPU = ticks;
        cpu.coreCount = static_cast<int>(ticks->size());
    } else {
        // sysconf returns -1 on failure, hence the floor of one core.
        cpu.coreCount = static_cast<int>(std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L));
    }
    if (const auto loadavg = procFile("loadavg"))
        cpu.loadAverage = parseLoadAverage(*loadavg);
    if (!cpu.perCore.empty()) {
        double sum = 0;
        for (const double percent : cpu.perCore)
            sum += percent;
        // Every core weighs the same: one at 100 and one at 0 make 50.
        cpu.usage = sum / static_cast<double>(cpu.perCore.size());
    }
    m_sensors.discover();
    cpu.temperature = m_sensors.average(m_sensors.cpuKeys());
    return cpu;
}

// The busiest card stands for them all: 20 and 70 give 70. Entries without the attribute are
// skipped, and if none has it the result is empty rather than 0.
std::optional<double> StatusSystemSampler::gpuUtilization() const
{
    std::optional<double> highest;
    for (const auto &card : sysfs::classEntries(m_roots.sysfsRoot, "drm", "card", maximumInterfaces)) {
        auto device = sys::openDirectoryAt(card.folder.get(), "device");
        if (!device)
            continue;
        if (const auto busy = sysfs::integerAttribute(device->get(), "gpu_busy_percent")) {
            const double percent = std::clamp(static_cast<double>(*busy), 0.0, 100.0);
            highest = std::max(highest.value_or(percent), percent);
        }
    }
    return highest;
}

StatusMemory StatusSystemSampler::memory() const
{
    StatusMemory memory;
    if (const auto text = procFile("meminfo")) {
        const StatusMeminfo info = parseMeminfo(*text);
        memory.totalBytes = info.total.value_or(0);
        // Available is capped at the total before subtracting, since an unsigned difference below
        // zero would wrap to a huge figure. The swap figures below are treated the same way.
        if (info.total && info.available)
            memory.usedBytes = std::min(*info.total - std::min(*info.available, *info.total), memory.totalBytes);
        if (info.swapTotal && info.swapFree)
            memory.swapUsedBytes = *info.swapTotal - std::min(*info.swapFree, *info.swapTotal);
    }
    if (const auto reading = m_pressure.read())
        memory.pressure = pressureLevel(*reading);
    return memory;
}

std::optional<StatusDisk> StatusSystemSampler::disk() const
{
    const auto capacity = volumeCapacity(m_roots.volume);
    if (!capacity)
        return std::nullopt;
    return StatusDisk {
        .totalBytes = capacity->capacity, .availableBytes = capacity->free, .reservedBytes = capacity->reserved};
}

std::optional<StatusInterfaceCounters> StatusSystemSampler::interfaceCounters() const
{
    auto entries = sysfs::classEntries(m_roots.sysfsRoot, "net", "", maximumInterfaces);
    // An empty listing is a failure to the caller, whereas a listing in which no interface
    // qualifies gives zero totals and no primary.
    if (entries.empty())
        return std::nullopt;
    StatusInterfaceCounters counters;
    std::optional<std::string> wifi;
    std::uint64_t busiest = 0;
    for (const auto &entry : entries) {
        const int folder = entry.folder.get();
        // Looked at before the filters below, so the first wireless interface is remembered even
        // if it is down or has no counters.
        if (!wifi && (hasEntry(folder, "wireless") || hasEntry(folder, "phy80211")))
            wifi = entry.name;
        const auto flags = sysfs::attribute(folder, "flags");
        const auto bits = flags ? hexFlags(*flags) : std::nullopt;
        // Physical interfaces stand for the "en" ones: up, not loopback, with a device.
        if (!bits || !(*bits & interfaceUp) || (*bits & interfaceLoopback) || !hasEntry(folder, "device"))
            continue;
        auto statistics = sys::openDirectoryAt(folder, "statistics");
        if (!statistics)
            continue;
        const auto received = sysfs::integerAttribute(statistics->get(), "rx_bytes");
        const auto sent = sysfs::integerAttribute(statistics->get(), "tx_bytes");
        if (!received || !sent || *received < 0 || *sent < 0)
            continue;
        const auto in = static_cast<std::uint64_t>(*received);
        const auto out = static_cast<std::uint64_t>(*sent);
        counters.bytesIn += in;
        counters.bytesOut += out;
        // Totals add up every interface that qualifies, but the name is that of the one with the
        // most traffic in both directions since its counters began. The first test lets an
        // interface with zero bytes become primary; on a tie the earlier one stays.
        if (!counters.primary || in + out > busiest) {
            counters.primary = entry.name;
            busiest = in + out;
        }
    }
    counters.primaryIsWiFi = counters.primary && counters.primary == wifi;
    return counters;
}

// now is in seconds and must come from the same clock on every call. A rate is the growth of the
// byte total over the elapsed time: 3,000,000 more bytes in 2 seconds make 1,500,000 per second.
StatusNetwork StatusSystemSampler::network(double now)
{
    StatusNetwork network;
    const auto counters = interfaceCounters();
    // Without counters the baseline is left alone, so the next good reading averages over the
    // whole gap. The history is still handed out.
    if (!counters) {
        network.history = m_networkHistory;
        return network;
    }
    // A clock that stood still or went back gives no rate, which also keeps zero out of the
    // division.
    if (m_previousNetwork && now > m_previousNetwork->at) {
        const double elapsed = now - m_previousNetwork->at;
        const auto rate = [elapsed](std::uint64_t current, std::uint64_t previous) {
            // The total shrinks when an interface drops out of the sum or its counter restarts;
            // the unsigned difference would then wrap, so the rate is 0.
            return current < previous ? 0.0 : static_cast<double>(current - previous) / elapsed;
        };
        network.downloadRate = rate(counters->bytesIn, m_previousNetwork->bytesIn);
        network.uploadRate = rate(counters->bytesOut, m_previousNetwork->bytesOut);
        m_networkHistory.push_back(*network.downloadRate);
        // Drops the oldest entries: with 41 rates, the first one goes.
        if (m_networkHistory.size() > historyLength)
            m_networkHistory.erase(m_networkHistory.begin(), m_networkHistory.end() - historyLength);
    }
    // Stored even when no rate could be worked out, or the first call would never give the second
    // a baseline.
    m_previousNetwork = PreviousNetwork {.bytesIn = counters->bytesIn, .bytesOut = counters->bytesOut, .at = now};
    network.interfaceName = counters->primary;
    network.isWiFi = counters->primaryIsWiFi;
    network.history = m_networkHistory;
    return network;
}

std::optional<StatusBattery> StatusSystemSampler::battery() const
{
    const auto description = internalBattery(m_power.descriptions());
    if (!description)
        return std::nullopt;
    StatusBattery battery;
    const auto current = number(*description, "Current Capacity");
    const auto maximum = number(*description, "Max Capacity");
    // Only the ratio matters, so the unit cancels out as long as both use the same one: 4500 of
    // 5000 is 90 percent.
    if (current && maximum && *maximum > 0) {
        if (const auto percent = roundedInteger(*current / *maximum * 100))
            battery.percent = std::clamp(*percent, 0, 100);
    }
    const auto *stateText = textMember(*description, "Power Source State");
    battery.onACPower = stateText != nullptr && *stateText == "AC Power";
    // Zero or less is taken as no estimate. Part minutes are cut off, so 95.7 becomes 95.
    if (const auto minutes = number(*description, "Time to Empty"); minutes && *minutes > 0)
        battery.minutesRemaining = roundedInteger(std::trunc(*minutes));
    const auto design = number(*description, "DesignCapacity");
    const auto full = number(*description, "Nominal Capacity");
    if (design && full && *design > 0 && *full > 0) {
        // Full charge against design capacity: 4600 of 5000 is 92. The cap is for a battery that
        // holds more than its design says.
        if (const auto health = roundedInteger(*full / *design * 100))
            battery.healthPercent = std::min(*health, 100);
    }
    if (const auto cycles = number(*description, "CycleCount"))
        battery.cycleCount = roundedInteger(std::trunc(*cycles));
    battery.isCharging = flag(*description, "Is Charging");
    battery.isCharged = flag(*description, "Is Charged");
    return battery;
}

// A value is returned only while the state is exactly "Battery Power" and the draw is above zero,
// so its presence alone tells the caller that the battery is discharging. It reads the
// descriptions again, independently of battery().
std::optional<double> StatusSystemSampler::dischargeWatts() const
{
    const auto description = internalBattery(m_power.descriptions());
    if (!description)
        return std::nullopt;
    const auto *stateText = textMember(*description, "Power Source State");
    const auto watts = number(*description, "Power Now");
    if (stateText == nullptr || *stateText != "Battery Power" || !watts || *watts <= 0)
        return std::nullopt;
    return watts;
}

// The network history and the discovered sensor keys are kept; only the two baselines that rates
// are measured from go.
void StatusSystemSampler::reset()
{
    m_previousCPU.reset();
    m_previousNetwork.reset();
}

namespace {

// "cpu[N] user nice system idle iowait irq softirq ..." as user, system (with
// interrupts), idle (with I/O wait) and nice, each cut to its low 32 bits.
std::optional<StatusCoreTicks> tickLine(std::string_view line)
{
    // All seven figures must be present and whole numbers, else the line counts as malformed. Any
    // that follow are ignored.
    std::uint64_t value[7];
    for (std::size_t i = 0; i < 7; ++i) {
        const auto figure = field(line, i + 1);
        if (!figure)
            return std::nullopt;
        value[i] = *figure;
    }
    const auto ticks = [](std::uint64_t sum) { return static_cast<std::uint32_t>(sum); };
    // "cpu0 100 5 40 800 20 3 2" becomes user 100, system 45, idle 820 and nice 5. The sums are
    // made in 64 bits and cut afterwards.
    return StatusCoreTicks {
        ticks(value[0]), ticks(value[2] + value[5] + value[6]), ticks(value[3] + value[4]), ticks(value[1])};
}

} // namespace

// Cores are stored in the order of their lines, not at the number in their name. One malformed
// line voids the whole result, because leaving out a core would shift those after it against the
// previous reading.
std::optional<std::vector<StatusCoreTicks>> parseCoreTicks(std::string_view stat)
{
    std::vector<StatusCoreTicks> cores;
    for (const std::string_view line : splitFields(stat, "\n")) {
        // The summary "cpu " is left out.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        const auto ticks = tickLine(line);
        if (!ticks)
            return std::nullopt;
        cores.push_back(*ticks);
    }
    if (cores.empty())
        return std::nullopt;
    return cores;
}

// Reads only the summary, which has to be the first line; the space in "cpu " tells it from
// "cpu0".
std::optional<StatusCoreTicks> parseTotalTicks(std::string_view stat)
{
    const auto lines = splitFields(stat, "\n");
    if (lines.empty() || !lines.front().starts_with("cpu "))
        return std::nullopt;
    return tickLine(lines.front());
}

std::optional<std::int64_t> parseBootTime(std::string_view stat)
{
    for (const std::string_view line : splitFields(stat, "\n")) {
        if (!line.starts_with("btime "))
            continue;
        const auto seconds = field(line, 1);
        // Zero is no usable time, and the upper bound keeps the cast to a signed number in range.
        // The first btime line decides, even when it is bad.
        if (!seconds || *seconds == 0 || *seconds > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(*seconds);
    }
    return std::nullopt;
}

namespace {

// The lines of /proc/meminfo that are read, and where each goes.
struct MeminfoField {
    std::string_view key;
    std::optional<std::uint64_t> StatusMeminfo::*value;
};
// Each row ties a key to the member it fills, so reading another line takes a row here, a member
// in StatusMeminfo and a larger array size.
constexpr std::array<MeminfoField, 7> meminfoFields {{
    {"MemTotal", &StatusMeminfo::total},
    {"MemAvailable", &StatusMeminfo::available},
    {"SwapTotal", &StatusMeminfo::swapTotal},
    {"SwapFree", &StatusMeminfo::swapFree},
    {"Active", &StatusMeminfo::active},
    {"Unevictable", &StatusMeminfo::unevictable},
    {"Zswap", &StatusMeminfo::zswap},
}};

} // namespace

StatusMeminfo parseMeminfo(std::string_view meminfo)
{
    StatusMeminfo info;
    for (const std::string_view line : splitFields(meminfo, "\n")) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        // The key is compared whole, so "Active(anon)" is not mistaken for "Active".
        const std::string_view key = line.substr(0, colon);
        const auto fields = splitFields(line.substr(colon + 1), " \t");
        // Lines without a unit, such as counts of huge pages, are skipped.
        if (fields.size() != 2 || fields[1] != "kB")
            continue;
        auto kilobytes = wholeNumber<std::uint64_t>(fields[0]);
        // Refuses a figure that would overflow when turned into bytes; 16384 kB becomes 16777216.
        if (!kilobytes || *kilobytes > UINT64_MAX / 1024)
            continue;
        const auto known = std::ranges::find(meminfoFields, key, &MeminfoField::key);
        if (known != meminfoFields.end())
            info.*known->value = *kilobytes * 1024;
    }
    return info;
}

// The first "model name" line decides, as the cores usually repeat it. Blanks around the name are
// trimmed, and a name of nothing but blanks counts as none.
std::optional<std::string> parseModelName(std::string_view cpuinfo)
{
    for (const std::string_view line : splitFields(cpuinfo, "\n")) {
        if (!line.starts_with("model name"))
            continue;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        std::string_view name = line.substr(colon + 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        return name.empty() ? std::nullopt : std::optional(std::string(name));
    }
    return std::nullopt;
}

std::optional<std::string> parsePrettyName(std::string_view osRelease)
{
    for (const std::string_view line : splitFields(osRelease, "\n")) {
        if (!line.starts_with("PRETTY_NAME="))
            continue;
        std::string_view value = line.substr(12);
        // The length check keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string text;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept as it is.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i; // shell escapes: \" \\ \$ \`
            text.push_back(value[i]);
        }
        return text.empty() ? std::nullopt : std::optional(text);
    }
    return std::nullopt;
}

std::optional<std::string> systemName(const OsReleaseFiles &files)
{
    const auto text = readOsRelease(files);
    return text ? parsePrettyName(*text) : std::nullopt;
}

// Uses just the first field, the one-minute average; negative and non-finite values are refused.
std::optional<double> parseLoadAverage(std::string_view loadavg)
{
    const auto fields = splitFields(loadavg, " \n");
    if (fields.empty())
        return std::nullopt;
    const auto value = wholeNumber<double>(fields[0]);
    return value && std::isfinite(*value) && *value >= 0 ? value : std::nullopt;
}

std::optional<std::array<double, 3>> parseLoadAverages(std::string_view loadavg)
{
    const auto fields = splitFields(loadavg, " \n");
    if (fields.size() < 3)
        return std::nullopt;
    std::array<double, 3> load {};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each field is passed on as a text of its own, so all three get the same checks, and one
        // bad field voids the set.
        const auto value = parseLoadAverage(fields[i]);
        if (!value)
            return std::nullopt;
        load[i] = *value;
    }
    return load;
}

StatusMemoryPressure pressureLevel(const MemoryPressureReading &reading)
{
    switch (memoryPressureLevel(reading)) {
    case MemoryPressureLevel::critical:
        return StatusMemoryPressure::critical;
    case MemoryPressureLevel::warning:
        return StatusMemoryPressure::warning;
    case MemoryPressureLevel::normal:
        // Leaves the switch for the return below, which also catches a value outside the
        // enumeration.
        break;
    }
    return StatusMemoryPressure::normal;
}

} // namespace quarnvel
