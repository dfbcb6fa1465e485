/*
 * Turns successive readings of the process table into processor and power figures, and gathers the
 * processes into groups led by an application or by the process itself. Sampling reads the table,
 * reusing what is known of processes that haven't changed, merges it with the kept entries,
 * compares it with the last baselines, marks session infrastructure and then groups the records.
 * Kept entries, baselines and stat files last from one sample to the next, so a process seen for
 * the first time shows zero CPU and power. The walks over them rely on pid order.
 */
#include "status/engine/StatusProcessSampler.h"

#include "platform/TextFields.h"
#include "status/engine/StatusProcessActions.h"

#include <algorithm>
#include <map>
#include <unistd.h>
#include <unordered_map>

namespace quarnvel {

namespace {

// An application unit of a user manager: ".../user@1000.service/app.slice/app-x-1.scope".
bool isApplicationUnit(const std::string &cgroup)
{
    if (cgroup.find("/user@") == std::string::npos)
        return false;
    // The test above has found a slash, so this takes the last path element. Services count as
    // well as scopes.
    const std::string_view unit = std::string_view(cgroup).substr(cgroup.rfind('/') + 1);
    return unit.starts_with("app-") && (unit.ends_with(".scope") || unit.ends_with(".service"));
}

std::uint64_t ticksPerSecond()
{
    // Asked of the system once. The fallback also keeps zero out of the divisions that use this
    // value.
    static const long perSecond = ::sysconf(_SC_CLK_TCK);
    return perSecond > 0 ? static_cast<std::uint64_t>(perSecond) : 100;
}

std::optional<StatusDate> startDate(const std::optional<StatusDate> &bootTime, std::uint64_t ticks)
{
    if (!bootTime)
        return std::nullopt;
    // Integer division drops the part of a second: at 100 ticks per second, 12,345 ticks are 123
    // seconds after boot.
    return *bootTime + std::chrono::seconds(ticks / ticksPerSecond());
}

} // namespace

StatusProcessSampler::StatusProcessSampler(ProcessTable table, std::function<WindowOwners()> windows)
    : m_table(std::move(table))
    , m_windows(std::move(windows))
{
}

// Gives one pid for each process, in the order of the input. Processes of the same application
// unit all get the pid of its earliest one; a process outside such a unit gets its own.
std::vector<pid_t> StatusProcessSampler::responsibleProcesses(const std::vector<ProcessUsage> &processes)
{
    std::map<std::string, const ProcessUsage *> earliest;
    for (const ProcessUsage &process : processes) {
        if (!isApplicationUnit(process.cgroup))
            continue;
        // A unit seen for the first time gets a null pointer here, which the next test fills
        // through the reference.
        const ProcessUsage *&first = earliest[process.cgroup];
        if (first == nullptr || std::pair(process.startTime, process.pid) < std::pair(first->startTime, first->pid))
            first = &process;
    }
    std::vector<pid_t> responsible;
    responsible.reserve(processes.size());
    for (const ProcessUsage &process : processes) {
        // Where no application units exist, this saves looking up each cgroup for nothing.
        const auto unit = earliest.empty() ? earliest.end() : earliest.find(process.cgroup);
        responsible.push_back(unit == earliest.end() ? process.pid : unit->second->pid);
    }
    return responsible;
}

// The next sample then finds no baselines and reports zero CPU and power. The scratch lists need
// no clearing here, as each is cleared before it is filled.
void StatusProcessSampler::reset()
{
    m_previous.clear();
    m_kept.clear();
    m_statFiles.clear();
}

// Nanoseconds of processor time used between two samples. The run time is finer than ticks but is
// trusted only where the two roughly agree.
std::optional<std::uint64_t> StatusProcessSampler::processorTime(const Previous &before, const ProcessUsage &after)
{
    // A counter that went backwards gives no usable difference, and the caller leaves the figures
    // at zero.
    if (after.cpuNanoseconds < before.cpuNanoseconds)
        return std::nullopt;
    const std::uint64_t ticks = after.cpuNanoseconds - before.cpuNanoseconds;
    if (!before.runNanoseconds || !after.runNanoseconds || *after.runNanoseconds < *before.runNanoseconds)
        return ticks;
    // user and system time are each rounded down to a tick, and the run time of a running
    // process lags behind by up to a tick; more than that apart, the run time misses threads
    // that ran (and ended) beside the main one, or the file lies.
    const std::uint64_t run = *after.runNanoseconds - *before.runNanoseconds;
    // At 100 ticks per second a tick is 10 ms, so 30 ms are allowed. With 100 ms by ticks, a run
    // time of 118 ms is taken, while 60 ms is 40 ms off and the 100 ms stand.
    const std::uint64_t rounding = 3 * (1'000'000'000 / ticksPerSecond());
    // The values are unsigned, so the smaller is taken from the larger; the other way round would
    // wrap to a huge number.
    return (run > ticks ? run - ticks : ticks - run) <= rounding ? run : ticks;
}

// Finds a kept entry quickly when pids are asked in rising order, by starting where the last
// lookup ended. Though const, it moves that cursor.
const StatusProcessSampler::Kept *StatusProcessSampler::keptOf(pid_t pid) const
{
    // The cursor may point past the end after the list was cleared, so it is held to the list's
    // size.
    auto from = m_kept.begin() + static_cast<std::ptrdiff_t>(std::min(m_keptCursor, m_kept.size()));
    // A pid at or below the entry before the cursor can't be found going forward. With entries 1,
    // 5 and 9, asking for 5 leaves the cursor at 9; asking for 5 again restarts from the
    // beginning.
    if (from != m_kept.begin() && std::prev(from)->first >= pid)
        from = m_kept.begin();
    auto found = from != m_kept.end() && from->first == pid
        ? from
        : std::ranges::lower_bound(from, m_kept.end(), pid, {}, &KeptProcesses::value_type::first);
    // On a miss the cursor rests where the pid would stand, so the next higher pid is sought from
    // there.
    m_keptCursor = static_cast<std::size_t>(found - m_kept.begin());
    if (found == m_kept.end() || found->first != pid)
        return nullptr;
    ++m_keptCursor;
    return &found->second;
}

// Chooses how much of a process to read. A new process, a reused pid, an entry not yet confirmed
// and one whose turn has come are read in full. It is asked by the table read and again by keep,
// and both must get the same answer.
ProcessTable::UsageRead StatusProcessSampler::wanted(
    const Kept *kept, pid_t pid, std::uint64_t started, std::uint64_t cpuNanoseconds) const
{
    // Spread over the samples, so that no one sample reads them all.
    if (!kept || kept->usage.startTime != started || !kept->confirmed
        || (m_samples + static_cast<std::uint64_t>(pid)) % rereadSamples == 0)
        return ProcessTable::UsageRead::all;
    // Unchanged processor time means the process hasn't run since, so its stat fields are enough
    // and the rest comes from the kept entry.
    return kept->usage.cpuNanoseconds == cpuNanoseconds ? ProcessTable::UsageRead::statOnly
                                                        : ProcessTable::UsageRead::changing;
}

// True once a process has run for at least five seconds. With now at 60 s and 100 ticks per
// second, a start up to tick 5,500 is settled. Both values must count from boot.
bool StatusProcessSampler::settled(std::uint64_t startTicks, std::uint64_t now)
{
    constexpr std::uint64_t settling = 5'000'000'000;
    // Taking the smaller of the two stops the subtraction at zero in the first five seconds
    // instead of letting it wrap.
    return startTicks <= (now - std::min(now, settling)) / (1'000'000'000 / ticksPerSecond());
}

// Completes the partly read table from the kept entries and brings those up to date. It leaves
// exactly one entry per table row, in the same order, which sample relies on when it uses one
// index for both.
void StatusProcessSampler::keep(std::vector<ProcessUsage> &table, std::uint64_t now)
{
    KeptProcesses &kept = m_keptRoom;
    kept.clear();
    kept.reserve(table.size());
    // Both the table and the kept entries are in pid order: one walk finds each entry.
    auto old = m_kept.begin();
    for (ProcessUsage &usage : table) {
        // Entries passed over belong to processes that have ended; they aren't carried into the
        // new list.
        while (old != m_kept.end() && old->first < usage.pid)
            ++old;
        const bool known = old != m_kept.end() && old->first == usage.pid;
        const ProcessTable::UsageRead read
            = wanted(known ? &old->second : nullptr, usage.pid, usage.startTime, usage.cpuNanoseconds);
        // The same pid with another start time is a different process.
        const bool same = known && old->second.usage.startTime == usage.startTime;
        // A second sighting confirms an entry even before it has settled.
        const bool confirmed = same || settled(usage.startTime, now);
        if (!known) {
            kept.emplace_back(usage.pid,
                Kept {.usage = usage,
                    .confirmed = confirmed,
                    .pathRead = false,
                    .path = {},
                    .commandOf = {},
                    .command = {}});
            continue;
        }
        // The entry and its texts' room are used again: no allocation for a process that stays.
        Kept &entry = old->second;
        ProcessUsage &last = entry.usage;
        // Afterwards the table row and the entry are both complete, whichever part was read.
        switch (read) {
        case ProcessTable::UsageRead::all:
            last = usage;
            break;
        case ProcessTable::UsageRead::changing:
            // This kind of read leaves out the cgroup, so it must be copied back before the row
            // replaces the entry.
            usage.cgroup = last.cgroup;
            last = usage;
            break;
        case ProcessTable::UsageRead::statOnly:
            // A process gets a new parent when its own ends, even without running itself, so the
            // fresh value must be saved before the older row is restored.
            last.parent = usage.parent;
            last.name = usage.name;
            usage = last;
            break;
        }
        entry.confirmed = confirmed;
        // The path and command belonged to the process that had this pid before and must not be
        // shown for the new one.
        if (!same) {
            entry.pathRead = false;
            entry.path.reset();
            entry.commandOf.clear();
        }
        kept.emplace_back(usage.pid, std::move(entry));
    }
    // The old list, with its moved-out entries, becomes room for the next sample. The cursor
    // counted positions in that list, so it starts again.
    std::swap(m_kept, m_keptRoom);
    m_keptCursor = 0;
}

const std::optional<std::string> &StatusProcessSampler::path(Kept &kept, pid_t pid)
{
    // Read on first use and then remembered, also when there is none, so a hidden path isn't asked
    // for at each sample.
    if (!kept.pathRead) {
        // Kernel threads have none, and other users' processes hide theirs.
        auto read = m_table.executablePath(pid);
        kept.path = read && !read->empty() ? std::optional(std::move(*read)) : std::nullopt;
        kept.pathRead = true;
    }
    return kept.path;
}

const std::string &StatusProcessSampler::commandName(Kept &kept, pid_t pid, const std::string &name)
{
    // Most names are shorter than stat's room and are whole as they are.
    if (name.size() < longestCommandName)
        return name;
    // The full name is looked up again only when the stat name has changed since; until then the
    // kept text serves.
    if (kept.commandOf != name) {
        kept.command = m_table.commandName(pid, name, path(kept, pid));
        kept.commandOf = name;
    }
    return kept.command;
}

std::size_t StatusProcessSampler::cachedPaths() const
{
    // Counts entries whose path was asked for, including those that turned out to have none.
    return static_cast<std::size_t>(
        std::ranges::count_if(m_kept, [](const auto &entry) { return entry.second.pathRead; }));
}

StatusProcessSampler::Sample StatusProcessSampler::sample(
    const std::vector<StatusRunningApp> &apps, std::uint64_t now, const Context &context)
{
    std::vector<ProcessUsage> &table = m_usages;
    m_table.usage(
        table,
        [this](pid_t pid, std::uint64_t started, std::uint64_t cpu) { return wanted(keptOf(pid), pid, started, cpu); },
        &m_statFiles, context.listed);
    // The merge has to come before anything uses the table, as rows that were read in part are
    // still incomplete.
    keep(table, now);
    // Counted up only after keep, which asks wanted again: a changed count would shift the turns
    // for a full read, and keep would take fields that were never read.
    ++m_samples;
    // Needs the cgroups, which the loop below moves out of the table.
    const auto responsible = responsibleProcesses(table);
    std::vector<std::pair<pid_t, Previous>> &baselines = m_baselines;
    baselines.clear();
    baselines.reserve(table.size());
    std::vector<StatusProcess> &records = m_records;
    records.clear();
    records.reserve(table.size());
    // No counter gives a process's energy: the battery's draw is shared out by the processor
    // time of the whole machine, busy and idle, so what no process used is no one's.
    const double coreCount = std::max(context.cores, 1);
    // Both the table and the baselines are in pid order: one walk finds each baseline.
    auto old = m_previous.begin();
    for (std::size_t i = 0; i < table.size(); ++i) {
        ProcessUsage &usage = table[i];
        StatusProcess record;
        while (old != m_previous.end() && old->first < usage.pid)
            ++old;
        // A baseline counts only for the same process and an earlier time, which also keeps the
        // elapsed time above zero.
        if (old != m_previous.end() && old->first == usage.pid && old->second.started == usage.startTime
            && now > old->second.at) {
            const double elapsed = static_cast<double>(now - old->second.at);
            if (const auto used = processorTime(old->second, usage)) {
                // Measured against one core: 0.5 s used in 2 s is 25%, and several busy threads
                // can pass 100%.
                record.cpuPercent = static_cast<double>(*used) / elapsed * 100;
                // The share is of all cores, at most 1: 0.5 s in 2 s on four cores is 0.0625, so a
                // draw of 16 W gives this process 1 W. Without a known draw the power stays zero.
                if (context.dischargeWatts)
                    record.powerWatts
                        = std::min(static_cast<double>(*used) / (elapsed * coreCount), 1.0) * *context.dischargeWatts;
            }
        }
        // Saved for new processes too, so that the next sample has something to compare with.
        baselines.emplace_back(usage.pid,
            Previous {.started = usage.startTime,
                .cpuNanoseconds = usage.cpuNanoseconds,
                .runNanoseconds = usage.runNanoseconds,
                .at = now});
        record.pid = usage.pid;
        record.parentPID = usage.parent;
        record.responsiblePID = responsible[i];
        record.uid = usage.owner;
        // Index i fits both lists because keep wrote one entry for each row.
        record.name = commandName(m_kept[i].second, usage.pid, usage.name);
        record.path = path(m_kept[i].second, usage.pid);
        record.memoryBytes = usage.residentBytes;
        record.startedAt = startDate(context.bootTime, usage.startTime);
        record.diskReadBytes = usage.readBytes;
        record.diskWrittenBytes = usage.writtenBytes;
        record.startTicks = usage.startTime;
        // Moved rather than copied; the kept entry has its own copy for later samples.
        record.cgroup = std::move(usage.cgroup);
        records.push_back(std::move(record));
    }
    // Without systemd's units a window on the user's display is what tells an application.
    std::optional<pid_t> windowManager;
    const auto withoutSessions = [uid = ::getuid()](const StatusProcess &process) {
        return process.uid == uid && StatusProcessActions::saysNothingOfSessions(process.cgroup);
    };
    // The windows are asked for only when one of the user's processes has a cgroup without units.
    if (m_windows && std::ranges::any_of(records, withoutSessions)) {
        const WindowOwners owners = m_windows();
        // The halving search needs the owners' pids in ascending order.
        for (StatusProcess &record : records)
            record.ownsWindow = std::ranges::binary_search(owners.pids, record.pid);
        windowManager = owners.windowManager;
    }
    // Has to follow the records' paths and cgroups being set and come before grouping, which moves
    // the processes away.
    StatusProcessActions::markSessionInfrastructure(records, ::getpid(), windowManager);
    // This sample's baselines become the ones the next compares with, and the old list's room is
    // used again.
    std::swap(m_previous, m_baselines);
    const int count = static_cast<int>(records.size());
    return Sample {.groups = group(records, apps), .count = count};
}

// Makes one group per responsible process, in the order the groups are first met, then moves each
// process into its group. The caller's list keeps its size, but its records are left moved from.
std::vector<StatusProcessGroup> StatusProcessSampler::group(
    std::vector<StatusProcess> &processes, const std::vector<StatusRunningApp> &apps)
{
    // Positions by pid, the first process of a pid first: looked up by halving, where hash
    // maps would allocate a node for each of a thousand processes. A sample comes sorted.
    std::vector<std::pair<pid_t, std::size_t>> byPID(processes.size());
    for (std::size_t i = 0; i < processes.size(); ++i)
        byPID[i] = {processes[i].pid, i};
    // Pairs sort by pid and then by position, so for a repeated pid the search lands on the first
    // process.
    std::ranges::sort(byPID);
    const auto indexOf = [&byPID](pid_t pid) -> std::optional<std::size_t> {
        const auto found = std::ranges::lower_bound(byPID, pid, {}, &std::pair<pid_t, std::size_t>::first);
        return found != byPID.end() && found->first == pid ? std::optional(found->second) : std::nullopt;
    };
    std::unordered_map<pid_t, const StatusRunningApp *> appsByPID;
    for (const StatusRunningApp &app : apps)
        appsByPID.try_emplace(app.pid, &app);

    // Each group is named from its leader before any process is moved into its members.
    constexpr std::size_t none = SIZE_MAX;
    std::vector<StatusProcessGroup> groups;
    groups.reserve(processes.size());
    std::vector<std::size_t> groupLedBy(processes.size(), none); // by the leader's position
    std::vector<std::size_t> groupOfProcess;
    groupOfProcess.reserve(processes.size());
    for (const StatusProcess &process : processes) {
        const auto responsible = indexOf(process.responsiblePID);
        // When the responsible process isn't in the sample, the process leads a group of its own.
        const pid_t key = responsible ? process.responsiblePID : process.pid;
        const std::size_t leaderIndex = responsible ? *responsible : *indexOf(process.pid);
        // Holds the group already made for this leader, or none; writing through the reference
        // registers a new one for later members.
        std::size_t &groupIndex = groupLedBy[leaderIndex];
        const bool added = groupIndex == none;
        if (added)
            groupIndex = groups.size();
        groupOfProcess.push_back(groupIndex);
        if (!added)
            continue;
        // The leader may stand later in the list than the member that opens its group, so it is
        // looked up by position.
        const StatusProcess &leader = processes[leaderIndex];
        StatusProcessGroup &group = groups.emplace_back();
        group.leaderPID = key;
        // An application is recognised by the leader's pid alone. Its own name and icon are used,
        // and its bundle path comes before the leader's path.
        if (const auto app = appsByPID.find(key); app != appsByPID.end()) {
            group.name = app->second->name;
            group.bundleIdentifier = app->second->bundleIdentifier;
            group.executablePath = app->second->bundlePath ? app->second->bundlePath : leader.path;
            group.isApplication = true;
            group.icon = app->second->icon;
        } else {
            group.name = bundleName(leader.path).value_or(leader.name);
            group.executablePath = leader.path;
        }
    }
    // Only now, with all groups named, may the processes be moved, as the leaders' names and paths
    // were read from them.
    for (std::size_t i = 0; i < processes.size(); ++i)
        groups[groupOfProcess[i]].members.push_back(std::move(processes[i]));

    for (StatusProcessGroup &group : groups) {
        if (group.members.size() > 1) // most groups are one process, which a sort would still allocate for
            std::ranges::stable_sort(group.members, std::greater {}, &StatusProcess::memoryBytes);
        for (const StatusProcess &member : group.members) {
            // The sum stops at the largest value instead of wrapping; subtracting first makes the
            // test itself unable to overflow.
            group.memoryBytes = member.memoryBytes > UINT64_MAX - group.memoryBytes
                ? UINT64_MAX
                : group.memoryBytes + member.memoryBytes;
            group.cpuPercent += member.cpuPercent;
            group.powerWatts += member.powerWatts;
        }
    }
    return groups;
}

std::optional<std::string> StatusProcessSampler::bundleName(const std::optional<std::string> &path)
{
    if (!path)
        return std::nullopt;
    // Searching from the end picks the innermost bundle: "/opt/A.app/B.app/run" gives "B".
    const std::size_t found = path->rfind(".app/");
    if (found == std::string::npos)
        return std::nullopt;
    const auto pieces = splitFields(std::string_view(*path).substr(0, found), "/");
    if (pieces.empty())
        return std::nullopt;
    return std::string(pieces.back());
}

} // namespace quarnvel
