#include "status/controller/StatusDependencies.h"

#include "status/engine/StatusProcessSampler.h"
#include "status/engine/StatusSamplingEngine.h"

#include <QCoreApplication>
#include <QTimer>
#include <unistd.h>

namespace quarnvel {

std::vector<StatusRunningApp> statusRunningApps(const ProcessTable &table, uid_t uid)
{
    std::vector<StatusRunningApp> apps;
    for (const ProcessInfo &process : table.listOwnedBy(uid)) {
        if (process.bundleIdentifier.empty())
            continue;
        StatusRunningApp app;
        app.pid = process.pid;
        app.name = StatusProcessSampler::bundleName(process.executablePath).value_or(process.bundleIdentifier);
        app.bundleIdentifier = process.bundleIdentifier;
        if (!process.bundlePath.empty())
            app.bundlePath = process.bundlePath;
        apps.push_back(std::move(app));
    }
    return apps;
}

StatusDependencies StatusDependencies::forRoots(const StatusRoots &roots)
{
    auto engine = std::make_shared<StatusSamplingEngine>(StatusSystemSampler::forRoots(roots),
        StatusProcessSampler(ProcessTable(roots.procRoot)), StatusSamplingEngine::Clocks::production());
    return StatusDependencies {.reset = [engine] { engine->reset(); },
        .sample = [engine](const std::vector<StatusRunningApp> &apps) { return engine->sample(apps); },
        .runningApps = [table = ProcessTable(roots.procRoot)] { return statusRunningApps(table, ::getuid()); },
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
