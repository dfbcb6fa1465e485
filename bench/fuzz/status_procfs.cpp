// The kernel files the Status page reads: the same bytes are given to every /proc and
// network-counter parser, and stand in each file of one process entry and one network
// interface. Nothing may crash, and what is parsed keeps its own bounds.
#include "FuzzSupport.h"

#include "platform/MemoryPressure.h"
#include "platform/ProcFileParse.h"
#include "platform/ProcessTable.h"
#include "status/engine/StatusSystemSampler.h"

#include <filesystem>

using namespace quarnvel;

namespace {

struct Roots {
    std::string proc;
    std::string sys;
};

const Roots &roots()
{
    static const Roots made = [] {
        const std::string base = fuzz::scratchFolder();
        std::filesystem::create_directories(base + "/proc/77");
        std::filesystem::create_directories(base + "/sys/class/net/eth0/statistics");
        std::filesystem::create_directories(base + "/sys/class/net/eth0/device");
        return Roots {base + "/proc", base + "/sys"};
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::bytes(data, size);
    if (const auto cores = parseCoreTicks(text))
        fuzz::require(!cores->empty());
    if (const auto seconds = parseBootTime(text))
        fuzz::require(*seconds > 0);
    (void)parseMeminfo(text);
    (void)parseModelName(text);
    (void)parsePrettyName(text);
    if (const auto load = parseLoadAverage(text))
        fuzz::require(*load >= 0);
    if (const auto pressure = parseMemoryPressure(text))
        fuzz::require(pressure->someAverage10 >= 0 && pressure->fullAverage10 >= 0);
    (void)parseProcessStat(text);
    (void)parseProcessStatus(text);
    (void)parseProcessIO(text);
    (void)parseUnifiedCgroup(text);
    if (const auto last = parseLastPid(text))
        fuzz::require(*last > 0);

    // A name that fills stat's room is only ever extended, by a file name without a slash.
    const std::string name(text.substr(0, longestCommandName));
    const std::string whole = wholeCommandName(name, text, text);
    fuzz::require(whole.starts_with(name) && (whole == name || whole.find('/') == std::string::npos));

    const Roots &tree = roots();
    for (const char *file : {"stat", "status", "schedstat", "io", "cgroup", "cmdline"})
        fuzz::writeFile(tree.proc + "/77/" + file, text);
    for (const auto &usage : ProcessTable(tree.proc).usage())
        fuzz::require(usage.pid == 77);
    fuzz::require(ProcessTable(tree.proc).commandName(77, name, std::nullopt).starts_with(name));
    for (const char *file : {"flags", "statistics/rx_bytes", "statistics/tx_bytes"})
        fuzz::writeFile(tree.sys + "/class/net/eth0/" + file, text);
    const StatusSystemSampler sampler(StatusRoots {.procRoot = tree.proc,
                                          .sysfsRoot = tree.sys,
                                          .osRelease = {.primary = tree.proc + "/77/stat", .fallback = {}},
                                          .volume = tree.proc},
        StatusSensors([]() -> std::optional<SensorKeyReader> { return std::nullopt; }));
    if (const auto counters = sampler.interfaceCounters())
        fuzz::require(!counters->primary || *counters->primary == "eth0");
    return 0;
}
