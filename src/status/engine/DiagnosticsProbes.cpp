/*
 * Reads the machine for one diagnostics report: files below the proc and sysfs roots, the mount
 * table, a message bus, sensor keys and the network interfaces. DiagnosticsNativeProbes::read
 * fills one DiagnosticsReadings field by field; a source that fails leaves its own field unset and
 * the rest goes on. Only a stop request makes it give up as a whole, and the token is looked at
 * just once, around the processor sampling at the end. The Secure Boot state is not part of read
 * and is fetched by a separate call.
 */
#include "status/engine/DiagnosticsProbes.h"

#include "platform/DesktopBus.h"
#include "platform/MemoryPressure.h"
#include "platform/MountTable.h"
#include "platform/PowerSources.h"
#include "platform/Sys.h"
#include "platform/SysfsAttribute.h"
#include "platform/ThermalState.h"
#include "platform/VolumeCapacity.h"
#include "status/engine/DiagnosticsPowerProfile.h"
#include "status/engine/DiagnosticsProbeParsers.h"
#include "status/engine/StatusSensors.h"
#include "status/engine/StatusSystemSampler.h"

#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <time.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumProcFile = 1u << 20; // /proc/cpuinfo of a large machine
constexpr int maximumFans = 8;
// The EFI global variable that says whether firmware enforces Secure Boot.
constexpr const char *secureBootVariable = "SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c";

// O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the open
// from hanging on a pipe without a writer. A failed open and a failed read both give nothing.
std::optional<std::string> readBounded(const std::string &path, std::size_t limit)
{
    auto fd = sys::openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (!fd)
        return std::nullopt;
    auto text = sys::readPrefix(fd->get(), limit);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

std::optional<std::string> kernelTextAt(const std::string &path)
{
    // One byte more than the limit is asked for, so that kernelText can tell an overlong file from
    // one that fits exactly; with 4,096 bytes the two would look alike.
    const auto bytes = readBounded(path, diagnostics::maximumKernelText + 1);
    return bytes ? diagnostics::kernelText(*bytes) : std::nullopt;
}

// Settled when the program is built, not asked of the running kernel; for any other target the row
// stays unavailable.
std::optional<std::string> buildArchitecture()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return std::nullopt;
#endif
}

std::optional<double> uptimeSeconds()
{
    timespec now {};
    // CLOCK_BOOTTIME also counts the time the machine was suspended, which CLOCK_MONOTONIC leaves
    // out on Linux.
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::optional<std::string> thermalText(std::optional<ThermalState> state)
{
    if (!state)
        return std::nullopt;
    switch (*state) {
    case ThermalState::nominal:
        return "nominal";
    case ThermalState::fair:
        return "fair";
    case ThermalState::serious:
        return "serious";
    case ThermalState::critical:
        return "critical";
    }
    return std::nullopt;
}

// Halves round away from zero, so 54.5 gives "55". The value has to be finite and fit a long long,
// or the cast is undefined.
std::string wholeText(double value)
{
    return std::to_string(static_cast<long long>(std::round(value)));
}

// Waits out the window; false when stopped during it.
bool sleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds window)
{
    // The lock guards no shared data; it is there because this wait needs one. The predicate stays
    // false, so a spurious wake goes back to waiting, and only the end of the window or a stop
    // request ends the wait. A stop made beforehand returns at once.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, window, [] { return false; });
    return !stop.stop_requested();
}

// Removable or on USB is external; a device the kernel says nothing of counts as internal.
bool internalDevice(const std::string &sysfsRoot, const std::string &device)
{
    // The kernel keeps one link per block device here, named by its numbers, such as "8:1", and
    // pointing to the device's folder.
    auto blocks = sys::openat(AT_FDCWD, sysfsRoot + "/dev/block", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!blocks || !sys::isPlainName(device))
        return true;
    const auto target = sys::readlinkat(blocks->get(), device);
    if (!target)
        return true;
    // The link's target spells out the buses that lead to the device, so a USB controller on the
    // way settles the answer whatever the removable flag says; USB hard disks often report
    // themselves as not removable.
    if (target->find("/usb") != std::string::npos)
        return false;
    // The target is relative and starts by climbing, as in "../../devices/x/block/sda/sda1". Only
    // the part from "devices/" on is kept and placed below sysfsRoot, and a further "/../" inside
    // it is refused, since it could lead back out of that tree.
    const auto devices = target->find("devices/");
    if (devices == std::string::npos || target->find("/../", devices) != std::string::npos)
        return true;
    std::string folder = sysfsRoot + "/" + target->substr(devices);
    // A partition's removable flag is its disk's, one folder up.
    for (int level = 0; level < 2; ++level) {
        if (auto fd = sys::openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
            if (const auto removable = sysfs::integerAttribute(fd->get(), "removable"))
                return *removable == 0;
        }
        // Drops the last folder, so ".../sda/sda1" becomes ".../sda". The path starts as the root
        // followed by "/devices/", which leaves a slash to find in both rounds.
        folder.resize(folder.rfind('/'));
    }
    return true;
}

// "/mnt/data" gives "data". Nothing follows the last slash of "/", so the mount point itself
// becomes the name.
std::string volumeName(const std::string &mountPoint)
{
    const auto slash = mountPoint.find_last_of('/');
    const std::string last = slash == std::string::npos ? mountPoint : mountPoint.substr(slash + 1);
    return last.empty() ? mountPoint : last;
}

// Takes integers and reals alike and drops anything negative or not finite, so decode only has to
// guard against zero before it divides.
std::optional<double> number(const PlistValue::Dictionary &description, const std::string &key)
{
    const auto found = description.find(key);
    if (found == description.end())
        return std::nullopt;
    std::optional<double> value;
    if (const auto *integer = found->second.get<std::int64_t>())
        value = static_cast<double>(*integer);
    else if (const auto *real = found->second.get<double>())
        value = *real;
    return value && std::isfinite(*value) && *value >= 0 ? value : std::nullopt;
}

std::optional<bool> boolean(const PlistValue::Dictionary &description, const std::string &key)
{
    const auto found = description.find(key);
    const bool *value = found == description.end() ? nullptr : found->second.get<bool>();
    return value ? std::optional(*value) : std::nullopt;
}

const std::string *text(const PlistValue::Dictionary &description, const std::string &key)
{
    const auto found = description.find(key);
    return found == description.end() ? nullptr : found->second.get<std::string>();
}

} // namespace

DiagnosticsRoots DiagnosticsRoots::production()
{
    return {.procRoot = "/proc",
        .sysfsRoot = "/sys",
        .osRelease = OsReleaseFiles::production(),
        .mountTable = productionMountTable,
        .flatpakInfo = "/.flatpak-info",
        .startupVolume = "/",
        .systemBus = systemBusAddress};
}

DiagnosticsNativeProbes::DiagnosticsNativeProbes(DiagnosticsRoots roots, StatusSensors::Opener smc)
    : m_roots(std::move(roots))
    , m_smc(std::move(smc))
{
}

std::optional<DiagnosticsReadings> DiagnosticsNativeProbes::read(std::stop_token stop)
{
    DiagnosticsReadings readings;
    const std::string &proc = m_roots.procRoot;
    const std::string &sysfs = m_roots.sysfsRoot;
    readings.macOS = diagnostics::systemText(systemName(m_roots.osRelease), kernelTextAt(proc + "/sys/kernel/osrelease"));
    const std::string dmi = sysfs + "/class/dmi/id/";
    readings.model = diagnostics::machineModel(kernelTextAt(dmi + "sys_vendor"), kernelTextAt(dmi + "product_name"),
        kernelTextAt(sysfs + "/firmware/devicetree/base/model"));
    if (const auto cpuinfo = readBounded(proc + "/cpuinfo", maximumProcFile))
        readings.chip = parseModelName(*cpuinfo);
    readings.architecture = buildArchitecture();
    // Only a file that does not exist proves there is no sandbox. Any other error, such as a
    // refused lookup, leaves the field unset, and the report then says unavailable instead of
    // "no".
    if (const auto info = sys::statAt(AT_FDCWD, m_roots.flatpakInfo))
        readings.sandboxed = true;
    else if (info.error().code == ENOENT)
        readings.sandboxed = false;
    // sysconf returns -1 on failure; the count then stays unset and the load text goes without its
    // cores.
    if (const long online = ::sysconf(_SC_NPROCESSORS_ONLN); online >= 1)
        readings.cores = static_cast<int>(online);
    if (const auto loadavg = readBounded(proc + "/loadavg", diagnostics::maximumKernelText)) {
        if (const auto load = parseLoadAverages(*loadavg))
            readings.load = std::vector<double>(load->begin(), load->end());
    }
    if (const auto meminfo = readBounded(proc + "/meminfo", maximumProcFile))
        readings.memory = diagnostics::memory(*meminfo);
    if (const auto pressure = MemoryPressure(proc).read())
        readings.memoryPressure = memoryPressureFromDispatchValue(static_cast<std::uint32_t>(pressureLevel(*pressure)));
    readings.thermalState = thermalText(ThermalStateReader(sysfs).current());
    readings.lowPowerMode = diagnostics::lowPowerMode(kernelTextAt(sysfs + "/firmware/acpi/platform_profile"),
        [this] { return activePowerProfile(m_roots.systemBus); });
    readings.uptime = uptimeSeconds();
    std::tie(readings.batteryPresenceKnown, readings.battery) = power();
    readings.fans = fans();
    readings.temperature = temperature();
    std::string startupDevice;
    if (const auto table = readBounded(m_roots.mountTable, maximumMountTableSize)) {
        // The loop runs to the end on purpose: where several mounts share the mount point, the
        // last one listed lies on top and is the one in use.
        for (const MountEntry &entry : mountEntries(*table)) {
            if (entry.mountPoint == m_roots.startupVolume)
                startupDevice = entry.device;
        }
    }
    readings.startupVolume = volume(m_roots.startupVolume, startupDevice);
    readings.volumes = volumes();
    readings.tunnels = activeTunnels();

    // Sampled after the other probes, so the work they cause falls outside the measured window.
    const auto first = cpuTicks();
    // A stop here throws away all the readings gathered above. One requested earlier takes effect
    // only now, because the probes before this point do not look at the token.
    if (!sleepUnlessStopped(stop, cpuWindow) || stop.stop_requested())
        return std::nullopt;
    // A failed first sample does not shorten the wait; it only leaves the percentage unset, as a
    // failed second one does.
    if (first) {
        if (const auto second = cpuTicks())
            readings.cpuPercent = second->percent(*first);
    }
    return readings;
}

std::optional<DiagnosticsCPUTicks> DiagnosticsNativeProbes::cpuTicks() const
{
    const auto stat = readBounded(m_roots.procRoot + "/stat", maximumProcFile);
    const auto ticks = stat ? parseTotalTicks(*stat) : std::nullopt;
    if (!ticks)
        return std::nullopt;
    // The array is ordered user, system, idle, nice, while the line in the stat file goes user,
    // nice, system, idle. Taking the fields over in the file's order would swap their meaning.
    return DiagnosticsCPUTicks {.user = (*ticks)[0], .system = (*ticks)[1], .idle = (*ticks)[2], .nice = (*ticks)[3]};
}

// A variable that cannot be read, as on a machine started without EFI, gives nothing and not
// "disabled".
std::optional<std::string> DiagnosticsNativeProbes::secureBoot() const
{
    const auto variable = readBounded(
        m_roots.sysfsRoot + "/firmware/efi/efivars/" + secureBootVariable, diagnostics::maximumKernelText);
    return variable ? diagnostics::secureBoot(*variable) : std::nullopt;
}

std::optional<std::string> DiagnosticsNativeProbes::fans() const
{
    // The opener is tested before the call, since calling an empty std::function throws. No opener
    // and an opener without a client end the same way, with no fans row text.
    auto client = m_smc ? m_smc() : std::nullopt;
    if (!client)
        return std::nullopt;
    const auto &read = client->number;
    const auto count = read("FNum");
    // The count arrives as a floating-point number and controls the loop below, so it must be
    // whole and between 0 and maximumFans; anything else makes the whole answer unknown.
    if (!count || !std::isfinite(*count) || std::floor(*count) != *count || *count < 0 || *count > maximumFans)
        return std::nullopt;
    if (*count == 0)
        return "No fans detected";
    const int fans = static_cast<int>(*count);
    std::string summary = std::to_string(fans) + " fans detected";
    for (int index = 0; index < fans; ++index) {
        // Keys count from zero and the text from one, so "F0Ac" supplies the speed of "fan 1".
        const std::string number = std::to_string(index + 1);
        const auto rpm = read("F" + std::to_string(index) + "Ac");
        // A speed that is missing or out of range marks only its own fan: two fans with the second
        // unreadable give "2 fans detected · fan 1 1200 RPM · fan 2 unavailable".
        if (rpm && std::isfinite(*rpm) && *rpm >= 0 && *rpm <= fastestFanRPM)
            summary += " \u00b7 fan " + number + " " + wholeText(*rpm) + " RPM";
        else
            summary += " \u00b7 fan " + number + " unavailable";
    }
    return summary;
}

std::optional<std::string> DiagnosticsNativeProbes::temperature() const
{
    StatusSensors sensors(m_smc);
    sensors.discover();
    std::string text;
    // A group without an average is left out together with its separator, so a processor average
    // of 54.5 alone gives "CPU 55 °C". With neither average the text stays empty and nothing is
    // returned.
    const auto add = [&](const char *prefix, std::optional<double> celsius) {
        if (!celsius)
            return;
        text += (text.empty() ? "" : " \u00b7 ") + std::string(prefix) + wholeText(*celsius) + " \u00b0C";
    };
    add("CPU ", sensors.average(sensors.cpuKeys()));
    add("GPU ", sensors.average(sensors.gpuKeys()));
    return text.empty() ? std::nullopt : std::optional(text);
}

// The first value tells whether the presence of a battery is known at all. True with no battery
// means that the machine has none, while false means that nobody can say; batteryText words the
// two differently.
std::pair<bool, std::optional<DiagnosticsBattery>> DiagnosticsNativeProbes::power() const
{
    // Without the power-supply class nothing says whether a battery exists.
    if (!sys::openat(AT_FDCWD, m_roots.sysfsRoot + "/class/power_supply", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        return {false, std::nullopt};
    return DiagnosticsPowerSourceParser::decode(PowerSources(m_roots.sysfsRoot).descriptions());
}

std::optional<DiagnosticsVolume> DiagnosticsNativeProbes::volume(
    const std::string &mountPoint, const std::string &device) const
{
    // The size is looked up by mount point, while the device serves only to tell internal from
    // external. A mount that cannot be measured gives nothing, and volumes then leaves it out of
    // its list.
    const auto capacity = volumeCapacity(mountPoint);
    if (!capacity)
        return std::nullopt;
    return DiagnosticsVolume {.name = volumeName(mountPoint),
        .isInternal = internalDevice(m_roots.sysfsRoot, device),
        .total = capacity->capacity,
        .available = capacity->free,
        .reserved = capacity->reserved};
}

std::optional<std::vector<DiagnosticsVolume>> DiagnosticsNativeProbes::volumes() const
{
    const auto table = readBounded(m_roots.mountTable, maximumMountTableSize);
    // An unreadable table gives nothing, which the report shows as unavailable; a table without
    // matching mounts gives an empty list, shown as none reported.
    if (!table)
        return std::nullopt;
    std::vector<DiagnosticsVolume> volumes;
    for (const MountEntry &entry : diagnostics::volumeMounts(*table)) {
        if (auto volume = this->volume(entry.mountPoint, entry.device))
            volumes.push_back(std::move(*volume));
    }
    return volumes;
}

std::pair<bool, std::optional<DiagnosticsBattery>> DiagnosticsPowerSourceParser::decode(
    const std::vector<PlistValue::Dictionary> &descriptions)
{
    // Points into descriptions, so no battery is copied. The first internal battery is taken and
    // further ones do not count.
    const PlistValue::Dictionary *battery = nullptr;
    for (const auto &description : descriptions) {
        if (const std::string *type = text(description, "Type"); type && *type == "InternalBattery") {
            battery = &description;
            break;
        }
    }
    if (!battery)
        return {true, std::nullopt};
    DiagnosticsBattery result;
    const auto current = number(*battery, "Current Capacity");
    const auto maximum = number(*battery, "Max Capacity");
    // A maximum of zero would divide by zero, and a charge above the maximum is treated as
    // unusable, not as full. A charge of 45 with a maximum of 50 gives 90.
    if (current && maximum && *maximum > 0 && *current <= *maximum)
        result.percent = static_cast<int>(std::round(*current / *maximum * 100));
    // The first match wins, so a full battery on mains power reads "Charged" and not "On AC
    // power". Comparing with true makes a missing flag count as not set, and with no match the
    // state stays unset.
    if (boolean(*battery, "Is Charged") == true)
        result.state = "Charged";
    else if (boolean(*battery, "Is Charging") == true)
        result.state = "Charging";
    else if (const std::string *state = text(*battery, "Power Source State"); state && *state == "AC Power")
        result.state = "On AC power";
    else if (state && *state == "Battery Power")
        result.state = "On battery";
    const auto design = number(*battery, "DesignCapacity");
    const auto nominal = number(*battery, "Nominal Capacity");
    // Health is the share of the design capacity that the battery still holds: 4,500 of 5,000
    // gives "90%". It is capped because a new battery can hold more than its design, so 5,200 of
    // 5,000 gives "100%". The ready-made text is used only when this figure cannot be worked out.
    if (design && *design > 0 && nominal)
        result.health = wholeText(std::min(std::round(*nominal / *design * 100), 100.0)) + "%";
    else if (const std::string *health = text(*battery, "BatteryHealth"))
        result.health = *health;
    return {true, result};
}

DiagnosticsPermissionState DiagnosticsFullDiskAccessProbe::read(const std::string &home)
{
    // Linux keeps no folder behind a privacy setting: the question is whether the folders the
    // scans walk can be listed. A folder that is missing is no one's loss.
    bool homeRead = false;
    // The empty entry stands for the home folder itself and comes first, so the folders inside it
    // are tried only after home has opened.
    for (const char *relative : {"", ".cache", ".config", ".local/share", ".local/state"}) {
        const std::string folder = *relative ? home + "/" + relative : home;
        // Opening a folder for reading needs the right to list it, which is what is being asked;
        // nothing is read from it. A symbolic link in the last place fails with an error that is
        // not about permission, so it does not count as a refusal.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            homeRead = homeRead || !*relative;
            continue;
        }
        // One refused folder decides the answer at once, whatever opened before it.
        if (errno == EPERM || errno == EACCES)
            return DiagnosticsPermissionState::notGranted;
        // Any other failure on home itself leaves the question open, while a folder inside it that
        // is merely missing is passed over.
        if (!*relative)
            return DiagnosticsPermissionState::unknown;
    }
    return homeRead ? DiagnosticsPermissionState::granted : DiagnosticsPermissionState::unknown;
}

std::optional<std::vector<std::string>> activeTunnels()
{
    ifaddrs *list = nullptr;
    // A failed call gives nothing, shown as unavailable, whereas a machine without tunnels gives
    // an empty list, shown as none active.
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<diagnostics::NetworkInterface> interfaces;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // The name is copied into a string, so the list can be freed before the interfaces are
        // sorted and filtered.
        if (entry->ifa_name)
            interfaces.push_back({entry->ifa_name, (entry->ifa_flags & IFF_UP) != 0});
    }
    ::freeifaddrs(list);
    return diagnostics::tunnels(interfaces);
}

} // namespace quarnvel
