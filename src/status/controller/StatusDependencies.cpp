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
    std::vector<pid_t> appPIDs;
    for (const pid_t pid : *ids) {
        auto old = m_known.extract(pid);
        bool look
            = old.empty() || !old.mapped().confirmed || (m_calls + static_cast<std::uint64_t>(pid)) % rereadCalls == 0;
        if (!look && old.mapped().app) {
            // Cheap enough for the applications, through their kept stat files: a reused pid is caught at once.
            look = m_table.startTime(pid, &m_appStatFiles) != old.mapped().started;
        }
        if (look) {
            // Another account's process is never the user's application: its owner is enough.
            const auto process = m_table.readIfOwnedBy(pid, m_uid);
            if (!process)
                continue;
            const bool owned = process->owner == m_uid;
            // Another account's comes without its start time, so it is looked at once more
            // as if it had just started: it may still change to the user.
            const bool same = !old.empty() && old.mapped().started == process->startTime;
            Known fresh {.started = process->startTime,
                .app = owned ? runningApp(*process) : std::nullopt,
                .confirmed = same || (owned && StatusProcessSampler::settled(process->startTime, now))};
            if (old.empty()) {
                known.emplace_hint(known.end(), pid, std::move(fresh));
            } else {
                old.mapped() = std::move(fresh);
                known.insert(known.end(), std::move(old));
            }
        } else {
            known.insert(known.end(), std::move(old));
        }
        if (const auto &app = known.rbegin()->second.app) {
            apps.push_back(*app);
            appPIDs.push_back(pid);
        }
    }
    m_known = std::move(known);
    m_appStatFiles.keepOnly(appPIDs);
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
