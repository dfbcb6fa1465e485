/*
 * Builds the functions that StatusController samples with, and keeps the user's running
 * applications known between calls. StatusRunningApps::current() decides which pids to read, reads
 * them in one pass, then merges the results with what it already knew. Its lists stay in rising
 * pid order, since iterators that only move forward match them up. forRoots() ties one sampling
 * engine to both reset and sample, so both act on the same state.
 */
#include "status/controller/StatusDependencies.h"

#include "platform/HomeLayout.h"
#include "status/engine/StatusProcessSampler.h"
#include "status/engine/StatusSamplingEngine.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <unistd.h>

namespace quarnvel {

StatusRunningApps::StatusRunningApps(ProcessTable table, uid_t uid, std::function<std::uint64_t()> monotonicNanoseconds,
    DesktopApplications applications)
    : m_table(std::move(table))
    , m_uid(uid)
    , m_monotonicNanoseconds(monotonicNanoseconds ? std::move(monotonicNanoseconds)
                                                  : StatusSamplingEngine::Clocks::production().monotonicNanoseconds)
    , m_applications(std::move(applications))
{
}

std::optional<StatusRunningApp> StatusRunningApps::runningApp(const ProcessInfo &process)
{
    // Only a process with a bundle identifier counts as an application. Its name comes from the
    // bundle, then from the desktop entry, then from the identifier itself; only the entry
    // supplies an icon.
    if (process.bundleIdentifier.empty())
        return std::nullopt;
    StatusRunningApp app;
    app.pid = process.pid;
    if (const auto bundle = StatusProcessSampler::bundleName(process.executablePath)) {
        app.name = *bundle;
    } else if (const auto &entry = m_applications.find(process.bundleIdentifier)) {
        app.name = entry->name;
        app.icon = entry->icon;
    } else {
        app.name = process.bundleIdentifier;
    }
    app.bundleIdentifier = process.bundleIdentifier;
    if (!process.bundlePath.empty())
        app.bundlePath = process.bundlePath;
    return app;
}

StatusListedApps StatusRunningApps::current()
{
    auto ids = m_table.processIds(m_listing);
    if (!ids)
        return {};
    const std::uint64_t now = m_monotonicNanoseconds();
    // Both the ids and the known processes are in pid order: one walk finds each entry.
    const auto knownOf = [this](auto &from, pid_t pid) -> Known * {
        while (from != m_known.end() && from->first < pid)
            ++from;
        return from != m_known.end() && from->first == pid ? &from->second : nullptr;
    };
    std::vector<pid_t> looks;
    std::vector<std::pair<pid_t, std::uint64_t>> apps;
    auto old = m_known.begin();
    for (const pid_t pid : *ids) {
        const Known *known = knownOf(old, pid);
        // A pid is read when it is new, not yet confirmed, or due. Adding the pid to the call
        // count spreads the due ones, so a listed pid comes due once in rereadCalls calls rather
        // than all of them together.
        if (!known || !known->confirmed || (m_calls + static_cast<std::uint64_t>(pid)) % rereadCalls == 0)
            looks.push_back(pid);
        if (known && known->app)
            apps.emplace_back(pid, known->started);
    }
    // Cheap enough for the applications, one poll for all: a reused pid is caught at once.
    const std::vector<pid_t> ended = m_table.ended(apps, m_followedApps);
    if (!ended.empty()) {
        std::vector<pid_t> all;
        all.reserve(looks.size() + ended.size());
        // The union keeps pid order and drops duplicates, which the second walk relies on: 12, 40
        // with 12, 31 gives 12, 31, 40.
        std::ranges::set_union(looks, ended, std::back_inserter(all));
        looks = std::move(all);
    }
    // One walk for all looks, below one descriptor of the table; nothing for a process that could not be read.
    std::vector<std::optional<ProcessInfo>> looked;
    looked.reserve(looks.size());
    (void)m_table.readEachIfOwnedBy(
        looks, m_uid,
        [&looked](pid_t, const SysResult<ProcessInfo> &process) {
            looked.push_back(process ? std::optional(*process) : std::nullopt);
            return true;
        },
        &m_lookFiles);
    m_lookFiles.keepOnly(*ids);
    // Pads with empty entries if the walk delivered fewer than were asked for, so the iterator
    // paired with looks can't run past the end.
    looked.resize(looks.size());

    // The new table is built in spare storage because the walk still reads m_known; the swap at
    // the end keeps both buffers for reuse.
    KnownProcesses &known = m_knownRoom;
    known.clear();
    known.reserve(ids->size());
    std::vector<StatusRunningApp> running;
    auto look = looks.begin();
    auto process = looked.begin();
    old = m_known.begin();
    for (const pid_t pid : *ids) {
        Known *previous = knownOf(old, pid);
        if (look != looks.end() && *look == pid) {
            ++look;
            const std::optional<ProcessInfo> &info = *process++;
            // An unreadable process is forgotten, so it counts as new on the next call; its pid
            // still appears in listed.
            if (!info)
                continue;
            const bool owned = info->owner == m_uid;
            // Another account's comes without its start time, so it is looked at once more
            // as if it had just started: it may still change to the user.
            const bool same = previous && previous->started == info->startTime;
            // Confirmed means that two reads gave the same start time, or that settled() accepts
            // the user's own process; until then the pid is read again on the next call.
            known.emplace_back(pid,
                Known {.started = info->startTime,
                    .app = owned ? runningApp(*info) : std::nullopt,
                    .confirmed = same || (owned && StatusProcessSampler::settled(info->startTime, now))});
        } else if (previous) {
            known.emplace_back(pid, std::move(*previous));
        } else {
            continue;
        }
        if (const auto &app = known.back().second.app)
            running.push_back(*app);
    }
    std::swap(m_known, m_knownRoom);
    ++m_calls;
    return StatusListedApps {.apps = std::move(running), .listed = std::move(*ids)};
}

StatusDependencies StatusDependencies::forRoots(
    const StatusRoots &roots, DesktopApplications applications, StatusSensors::Opener sensors)
{
    auto engine = std::make_shared<StatusSamplingEngine>(StatusSystemSampler::forRoots(roots, std::move(sensors)),
        StatusProcessSampler(ProcessTable(roots.procRoot), [owners = X11WindowOwners::production()] { return owners.read(); }),
        StatusSamplingEngine::Clocks::production());
    return StatusDependencies {.reset = [engine] { engine->reset(); },
        .sample = [engine](const StatusListedApps &apps) { return engine->sample(apps); },
        .runningApps = [apps = std::make_shared<StatusRunningApps>(ProcessTable(roots.procRoot), ::getuid(),
                            std::function<std::uint64_t()> {}, std::move(applications))] { return apps->current(); },
        .wait =
            [](std::chrono::milliseconds delay, std::function<void()> done) {
                // With the application object as context, the callback runs in that object's
                // thread and is dropped if the object is destroyed first.
                QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(done));
            },
        .quitRequests = StatusQuitRequests::production()};
}

StatusDependencies StatusDependencies::production(StatusSensors::Opener sensors)
{
    const auto layout = HomeLayout::production();
    return forRoots(StatusRoots::production(),
        layout ? DesktopApplications::production(layout->home) : DesktopApplications({}), std::move(sensors));
}

} // namespace quarnvel
