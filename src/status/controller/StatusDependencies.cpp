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
    std::vector<pid_t> looks;
    for (const pid_t pid : *ids) {
        const auto old = m_known.find(pid);
        bool look = old == m_known.end() || !old->second.confirmed
            || (m_calls + static_cast<std::uint64_t>(pid)) % rereadCalls == 0;
        if (!look && old->second.app) {
            // Cheap enough for the applications, through their kept stat files: a reused pid is caught at once.
            look = m_table.startTime(pid, &m_appStatFiles) != old->second.started;
        }
        if (look)
            looks.push_back(pid);
    }
    // One walk for all looks, below one descriptor of the table; nothing for a process that could not be read.
    std::vector<std::optional<ProcessInfo>> looked;
    looked.reserve(looks.size());
    (void)m_table.readEachIfOwnedBy(looks, m_uid, [&looked](pid_t, const SysResult<ProcessInfo> &process) {
        looked.push_back(process ? std::optional(*process) : std::nullopt);
        return true;
    });
    looked.resize(looks.size());

    std::map<pid_t, Known> known;
    std::vector<StatusRunningApp> apps;
    std::vector<pid_t> appPIDs;
    auto look = looks.begin();
    auto process = looked.begin();
    for (const pid_t pid : *ids) {
        auto old = m_known.extract(pid);
        if (look != looks.end() && *look == pid) {
            ++look;
            const std::optional<ProcessInfo> &info = *process++;
            if (!info)
                continue;
            const bool owned = info->owner == m_uid;
            // Another account's comes without its start time, so it is looked at once more
            // as if it had just started: it may still change to the user.
            const bool same = !old.empty() && old.mapped().started == info->startTime;
            Known fresh {.started = info->startTime,
                .app = owned ? runningApp(*info) : std::nullopt,
                .confirmed = same || (owned && StatusProcessSampler::settled(info->startTime, now))};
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
