#include "status/controller/StatusDependencies.h"

#include "status/engine/StatusProcessSampler.h"
#include "status/engine/StatusSamplingEngine.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace quarnvel {

namespace {

std::optional<StatusRunningApp> runningApp(const ProcessInfo &process)
{
    if (process.bundleIdentifier.empty())
        return std::nullopt;
    StatusRunningApp app;
    app.pid = process.pid;
    app.name = StatusProcessSampler::bundleName(process.executablePath).value_or(process.bundleIdentifier);
    app.bundleIdentifier = process.bundleIdentifier;
    if (!process.bundlePath.empty())
        app.bundlePath = process.bundlePath;
    return app;
}

} // namespace

StatusRunningApps::StatusRunningApps(ProcessTable table, uid_t uid, std::function<std::uint64_t()> monotonicNanoseconds)
    : m_table(std::move(table))
    , m_uid(uid)
    , m_monotonicNanoseconds(monotonicNanoseconds ? std::move(monotonicNanoseconds)
                                                  : StatusSamplingEngine::Clocks::production().monotonicNanoseconds)
{
}

std::vector<StatusRunningApp> StatusRunningApps::current()
{
    auto ids = m_table.processIds(SIZE_MAX);
    if (!ids)
        return {};
    std::ranges::sort(*ids);
    const std::uint64_t now = m_monotonicNanoseconds();
    std::map<pid_t, Known> known;
    std::vector<StatusRunningApp> apps;
    for (const pid_t pid : *ids) {
        auto old = m_known.extract(pid);
        bool look
            = old.empty() || !old.mapped().confirmed || (m_calls + static_cast<std::uint64_t>(pid)) % rereadCalls == 0;
        if (!look && old.mapped().app) {
            // Cheap enough for the few applications: a reused pid is caught at once.
            look = m_table.startTime(pid) != old.mapped().started;
        }
        if (look) {
            const auto process = m_table.read(pid, ProcessDetail::withApplication);
            if (!process)
                continue;
            const bool same = !old.empty() && old.mapped().started == process->startTime;
            known[pid] = Known {.started = process->startTime,
                .app = process->owner == m_uid ? runningApp(*process) : std::nullopt,
                .confirmed = same || StatusProcessSampler::settled(process->startTime, now)};
        } else {
            known[pid] = std::move(old.mapped());
        }
        if (const auto &app = known[pid].app)
            apps.push_back(*app);
    }
    m_known = std::move(known);
    ++m_calls;
    return apps;
}

StatusDependencies StatusDependencies::forRoots(const StatusRoots &roots)
{
    auto engine = std::make_shared<StatusSamplingEngine>(StatusSystemSampler::forRoots(roots),
        StatusProcessSampler(ProcessTable(roots.procRoot)), StatusSamplingEngine::Clocks::production());
    return StatusDependencies {.reset = [engine] { engine->reset(); },
        .sample = [engine](const std::vector<StatusRunningApp> &apps) { return engine->sample(apps); },
        .runningApps = [apps = std::make_shared<StatusRunningApps>(
                            ProcessTable(roots.procRoot), ::getuid())] { return apps->current(); },
        .wait =
            [](std::chrono::milliseconds delay, std::function<void()> done) {
                QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(done));
            }};
}

StatusDependencies StatusDependencies::production()
{
    return forRoots(StatusRoots::production());
}

} // namespace quarnvel
