/*
 * Fills one snapshot per call under a mutex, which also guards the samplers' baselines against a
 * reset() from another thread. The machine's facts are read on the first call and copied from
 * m_machine afterwards, even after a reset(). The system sampler runs first, because the process
 * sampler needs its core count and discharge figure. Each clock is a replaceable function, so time
 * can be supplied from outside.
 */
#include "status/engine/StatusSamplingEngine.h"

#include <ctime>

namespace quarnvel {

namespace {

std::uint64_t nanoseconds(clockid_t clock)
{
    timespec time {};
    ::clock_gettime(clock, &time);
    // Widened to 64 bits before multiplying: unsigned nanoseconds in 64 bits last about 584 years.
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(time.tv_nsec);
}

} // namespace

StatusSamplingEngine::Clocks StatusSamplingEngine::Clocks::production()
{
    return Clocks {.monotonicNanoseconds = [] { return nanoseconds(CLOCK_MONOTONIC); },
        .uptimeSeconds = [] { return static_cast<double>(nanoseconds(CLOCK_BOOTTIME)) / 1e9; },
        .now = [] { return std::chrono::system_clock::now(); }};
}

StatusSamplingEngine::StatusSamplingEngine(StatusSystemSampler system, StatusProcessSampler processes, Clocks clocks)
    : m_system(std::move(system))
    , m_processes(std::move(processes))
    , m_clocks(std::move(clocks))
{
}

StatusSamplingEngine StatusSamplingEngine::forRoots(const StatusRoots &roots, StatusSensors::Opener sensors, Clocks clocks)
{
    return StatusSamplingEngine(StatusSystemSampler::forRoots(roots, std::move(sensors)),
        StatusProcessSampler(ProcessTable(roots.procRoot)), std::move(clocks));
}

void StatusSamplingEngine::reset()
{
    const std::lock_guard lock(m_mutex);
    m_system.reset();
    m_processes.reset();
}

StatusSnapshot StatusSamplingEngine::sample(const StatusListedApps &apps)
{
    const std::lock_guard lock(m_mutex);
    if (!m_machine)
        m_machine = m_system.machine();
    StatusSnapshot snapshot;
    snapshot.machine = *m_machine;
    StatusProcessSampler::Context context;
    context.bootTime = m_machine->bootTime;
    context.dischargeWatts = m_system.dischargeWatts();
    // Points into the caller's apps without copying, so the context must not outlive this call.
    context.listed = apps.listed ? &*apps.listed : nullptr;
    snapshot.cpu = m_system.cpu();
    // cpu() has to come before the process sample, which would otherwise work with the default of
    // one core.
    context.cores = snapshot.cpu.coreCount;
    auto processes = m_processes.sample(apps.apps, m_clocks.monotonicNanoseconds(), context);
    snapshot.processes = std::move(processes.groups);
    snapshot.processCount = processes.count;
    snapshot.gpu.usage = m_system.gpuUtilization();
    StatusSensors &sensors = m_system.sensors();
    // Returns at once when cpu() has already discovered the keys; the GPU key list below is empty
    // until discovery has run.
    sensors.discover();
    snapshot.gpu.temperature = sensors.average(sensors.gpuKeys());
    snapshot.memory = m_system.memory();
    snapshot.disk = m_system.disk();
    snapshot.network = m_system.network(m_clocks.uptimeSeconds());
    snapshot.battery = m_system.battery();
    snapshot.fans = sensors.fans();
    snapshot.takenAt = m_clocks.now();
    return snapshot;
}

} // namespace quarnvel
