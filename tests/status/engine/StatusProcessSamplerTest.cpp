#include "status/engine/StatusProcessSampler.h"

#include "status/engine/StatusAppScope.h"
#include "status/engine/StatusProcessActions.h"
#include "support/ProcessFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::SampledProcess;
using test::TemporaryFolder;

constexpr std::uint64_t second = 1'000'000'000;
using test::appScope;

// A fixture /proc: the temporary folder is its root.
struct Proc {
    TemporaryFolder proc;
    StatusProcessSampler sampler {ProcessTable(proc.path())};

    void put(const SampledProcess &entry) const
    {
        std::filesystem::remove_all(proc / std::to_string(entry.pid));
        test::addSampledProcess(proc, entry);
    }
    void remove(pid_t pid) const { std::filesystem::remove_all(proc / std::to_string(pid)); }
};

SampledProcess entry(pid_t pid, std::string command, std::uint64_t cpu, std::uint64_t started = 100)
{
    SampledProcess process;
    process.pid = pid;
    process.command = std::move(command);
    process.cpuNanoseconds = cpu;
    process.started = started;
    process.residentKB = 1000;
    return process;
}

const StatusProcess *member(const StatusProcessSampler::Sample &sample, pid_t pid)
{
    for (const auto &group : sample.groups) {
        for (const auto &process : group.members) {
            if (process.pid == pid)
                return &process;
        }
    }
    return nullptr;
}

const StatusProcessGroup *groupLedBy(const StatusProcessSampler::Sample &sample, pid_t pid)
{
    for (const auto &group : sample.groups) {
        if (group.leaderPID == pid)
            return &group;
    }
    return nullptr;
}

TEST(StatusProcessSampler, ProcessorRatesAgainstTheBaseline)
{
    Proc fixture;
    fixture.put(entry(10, "half", 0));
    fixture.put(entry(11, "two cores", 0));
    fixture.put(entry(12, "reused", 0, 100));
    SampledProcess ticks = entry(13, "no schedstat", 0);
    ticks.schedstat = false;
    fixture.put(ticks);
    const StatusProcessSampler::Context context;

    const auto first = fixture.sampler.sample({}, 10 * second, context);
    EXPECT_EQ(first.count, 4);
    for (const pid_t pid : {10, 11, 12, 13})
        EXPECT_EQ(member(first, pid)->cpuPercent, 0.0) << pid;

    fixture.put(entry(10, "half", second / 2));
    fixture.put(entry(11, "two cores", 2 * second));
    fixture.put(entry(12, "reused", 5 * second, 999)); // a new process under the old pid
    ticks.ticks = 50; // half a second at the usual 100 ticks a second
    fixture.put(ticks);
    const auto second1 = fixture.sampler.sample({}, 11 * second, context);
    EXPECT_DOUBLE_EQ(member(second1, 10)->cpuPercent, 50.0);
    EXPECT_DOUBLE_EQ(member(second1, 11)->cpuPercent, 200.0);
    EXPECT_EQ(member(second1, 12)->cpuPercent, 0.0);
    EXPECT_DOUBLE_EQ(member(second1, 13)->cpuPercent, 50.0);

    // A counter that went back, and a clock that did not move, give 0.
    fixture.put(entry(10, "half", 0));
    const auto backwards = fixture.sampler.sample({}, 12 * second, context);
    EXPECT_EQ(member(backwards, 10)->cpuPercent, 0.0);
    fixture.put(entry(11, "two cores", 9 * second));
    EXPECT_EQ(member(fixture.sampler.sample({}, 12 * second, context), 11)->cpuPercent, 0.0);

    fixture.sampler.reset();
    fixture.put(entry(11, "two cores", 20 * second));
    EXPECT_EQ(member(fixture.sampler.sample({}, 13 * second, context), 11)->cpuPercent, 0.0);
}

TEST(StatusProcessSampler, SchedstatOnlyWhereItAgreesWithTheTicks)
{
    constexpr std::uint64_t tick = second / 100;
    const auto usage = [](std::uint64_t ticks, std::optional<std::uint64_t> run) {
        ProcessUsage after;
        after.cpuNanoseconds = ticks * tick;
        after.runNanoseconds = run;
        return after;
    };
    const auto before = [](std::uint64_t ticks, std::optional<std::uint64_t> run) {
        return StatusProcessSampler::Previous {
            .started = 1, .cpuNanoseconds = ticks * tick, .runNanoseconds = run, .at = 0};
    };
    struct Case {
        const char *name;
        StatusProcessSampler::Previous before;
        ProcessUsage after;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"both agree: the finer run time", before(100, 1'004'000'000), usage(150, 1'507'000'000), 503'000'000},
        {"within the rounding", before(100, 100 * tick), usage(100, 103 * tick), 3 * tick},
        {"threads beside the main one ran", before(100, 20 * tick), usage(200, 25 * tick), 100 * tick},
        {"no run time before", before(100, std::nullopt), usage(150, 149 * tick), 50 * tick},
        {"no run time now (a second thread)", before(100, 100 * tick), usage(150, std::nullopt), 50 * tick},
        {"run time went back", before(100, 100 * tick), usage(150, 10 * tick), 50 * tick},
        {"ticks went back", before(100, 100 * tick), usage(90, 101 * tick), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatusProcessSampler::processorTime(c.before, c.after), c.expected) << c.name;

    // From the files: a process of several threads is read by its ticks, whatever schedstat
    // says of its main thread, and schedstat switched off (0) falls back to the ticks too.
    Proc fixture;
    SampledProcess workers = entry(20, "workers", second / 10);
    workers.threads = 4;
    workers.ticks = 0;
    SampledProcess off = entry(21, "no sched_info", 0);
    fixture.put(workers);
    fixture.put(off);
    (void)fixture.sampler.sample({}, second, {});
    workers.cpuNanoseconds = second / 5;
    workers.ticks = 100;
    off.ticks = 50;
    fixture.put(workers);
    fixture.put(off);
    const auto sample = fixture.sampler.sample({}, 2 * second, {});
    EXPECT_DOUBLE_EQ(member(sample, 20)->cpuPercent, 100.0);
    EXPECT_DOUBLE_EQ(member(sample, 21)->cpuPercent, 50.0);
}

TEST(StatusProcessSampler, CgroupsAreKeptAndReadAgainWithinTheRereadSamples)
{
    Proc fixture;
    SampledProcess main = entry(500, "gnome-maps", 0, 50);
    main.cgroup = appScope;
    SampledProcess child = entry(510, "maps-child", 0, 60); // not yet moved into the scope
    fixture.put(main);
    fixture.put(child);
    const auto joined = [&](std::uint64_t at) {
        return member(fixture.sampler.sample({}, at * second, {}), 510)->responsiblePID == 500;
    };
    EXPECT_FALSE(joined(1));
    child.cgroup = appScope;
    fixture.put(child);
    EXPECT_TRUE(joined(2)); // the sample after the first reads it again

    // Later moves wait for the process's turn, never longer than the reread period.
    child.cgroup = "/user.slice/user-1000.slice/session-2.scope";
    fixture.put(child);
    std::uint64_t late = 0;
    while (joined(3 + late) && late <= StatusProcessSampler::rereadSamples)
        ++late;
    EXPECT_LT(late, StatusProcessSampler::rereadSamples);

    // A reused pid is a new process: its cgroup is read at once.
    child.started = 999;
    child.cgroup = appScope;
    fixture.put(child);
    EXPECT_TRUE(joined(40));
}

// A process that had long been running when first seen is in its scope already: no second reading.
TEST(StatusProcessSampler, OnlyAJustStartedProcessIsReadAgainOnTheNextSample)
{
    Proc fixture;
    SampledProcess main = entry(500, "gnome-maps", 0, 50);
    main.cgroup = appScope;
    SampledProcess old = entry(520, "maps-old", 0, 60);
    fixture.put(main);
    fixture.put(old);
    (void)fixture.sampler.sample({}, 60 * second, {});
    old.cgroup = appScope;
    fixture.put(old);
    EXPECT_EQ(member(fixture.sampler.sample({}, 62 * second, {}), 520)->responsiblePID, 520);
}

TEST(StatusProcessSampler, FieldsOfOneProcess)
{
    Proc fixture;
    SampledProcess odd = entry(42, "a) (b", 0, 250);
    odd.parent = 7;
    odd.uid = 1234;
    odd.executable = "/usr/bin/odd";
    fixture.put(odd);
    SampledProcess closed = entry(43, "closed", 0);
    closed.io.clear();
    fixture.put(closed);
    fixture.proc.writeFile("44/stat", "44 (broken) S 1\n"); // too short: left out
    fixture.proc.writeFile("44/status", "Uid:\t0\t0\t0\t0\n");

    StatusProcessSampler::Context context;
    context.bootTime = StatusDate(std::chrono::seconds(1'700'000'000));
    const auto sample = fixture.sampler.sample({}, second, context);
    EXPECT_EQ(sample.count, 2);
    const StatusProcess *process = member(sample, 42);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->name, "a) (b");
    EXPECT_EQ(process->parentPID, 7);
    EXPECT_EQ(process->uid, 1234u);
    EXPECT_EQ(process->path, "/usr/bin/odd");
    EXPECT_EQ(process->memoryBytes, 1001u * 1024); // RssAnon + RssShmem
    EXPECT_EQ(process->diskReadBytes, 4096u);
    EXPECT_EQ(process->diskWrittenBytes, 8192u);
    EXPECT_EQ(process->startTicks, 250u);
    EXPECT_EQ(process->startedAt, StatusDate(std::chrono::seconds(1'700'000'002)));
    EXPECT_EQ(process->threads, std::nullopt);
    EXPECT_EQ(member(sample, 43)->diskReadBytes, 0u);
    EXPECT_EQ(member(sample, 43)->path, std::nullopt);

    // The path cache follows the live processes, and a reused pid is another process with its own.
    fixture.remove(42);
    (void)fixture.sampler.sample({}, 2 * second, context);
    EXPECT_EQ(fixture.sampler.cachedPaths(), 1u);
    SampledProcess reused = entry(43, "other", 0, 900);
    reused.executable = "/usr/bin/other";
    fixture.put(reused);
    const auto after = fixture.sampler.sample({}, 3 * second, context);
    EXPECT_EQ(member(after, 43)->path, "/usr/bin/other");
    EXPECT_EQ(member(after, 43)->name, "other");
}

// stat keeps 15 bytes of a command name: a process shows its whole name, from its executable or,
// where that is closed to us, its command line; a name the process gave itself stays, and a
// new name it gives itself shows on the next sample.
TEST(StatusProcessSampler, ProcessesShowTheirWholeCommandNames)
{
    Proc fixture;
    SampledProcess own = entry(51, "gnome-shell-cal", 0);
    own.executable = "/usr/libexec/gnome-shell-calendar-server";
    fixture.put(own);
    SampledProcess other = entry(52, "systemd-journal", 0);
    other.uid = 0;
    fixture.put(other);
    fixture.proc.writeFile("52/cmdline", std::string("/lib/systemd/systemd-journald\0", 30));
    SampledProcess named = entry(53, "Web Content xyz", 0);
    named.executable = "/usr/lib/firefox/firefox";
    fixture.put(named);
    fixture.proc.writeFile("53/cmdline", std::string("/usr/lib/firefox/firefox\0-contentproc\0", 38));

    const auto sample = fixture.sampler.sample({}, second, {});
    struct Case {
        pid_t pid;
        std::string name;
    };
    const Case cases[] = {{51, "gnome-shell-calendar-server"}, {52, "systemd-journald"}, {53, "Web Content xyz"}};
    for (const Case &c : cases) {
        const StatusProcess *process = member(sample, c.pid);
        ASSERT_NE(process, nullptr) << c.pid;
        EXPECT_EQ(process->name, c.name) << c.pid;
        ASSERT_NE(groupLedBy(sample, c.pid), nullptr) << c.pid;
        EXPECT_EQ(groupLedBy(sample, c.pid)->name, c.name) << c.pid;
    }

    own.command = "gdbus";
    fixture.put(own);
    const auto renamed = fixture.sampler.sample({}, 2 * second, {});
    ASSERT_NE(member(renamed, 51), nullptr);
    EXPECT_EQ(member(renamed, 51)->name, "gdbus");
}

TEST(StatusProcessSampler, ApplicationScopesFormOneGroup)
{
    Proc fixture;
    SampledProcess main = entry(500, "gnome-maps", 0, 50);
    main.cgroup = appScope;
    main.residentKB = 100;
    SampledProcess helper = entry(501, "maps-helper", 0, 60);
    helper.cgroup = appScope;
    helper.residentKB = 5000;
    SampledProcess later = entry(499, "maps-late", 0, 70); // lower pid, started later
    later.cgroup = appScope;
    SampledProcess outside = entry(600, "bash", 0, 10);
    outside.executable = "/opt/Foo.app/Contents/MacOS/Foo";
    SampledProcess system = entry(700, "journald", 0, 1);
    system.cgroup = "/system.slice/app-fake.service"; // not a user manager's unit
    for (const auto &process : {main, helper, later, outside, system})
        fixture.put(process);

    const std::vector<StatusRunningApp> apps {{500, "Maps", "org.gnome.Maps", std::nullopt, "org.gnome.Maps"},
        {500, "Second", std::nullopt, std::nullopt, {}}};
    const auto sample = fixture.sampler.sample(apps, second, {});
    EXPECT_EQ(sample.groups.size(), 3u);
    const StatusProcessGroup *maps = groupLedBy(sample, 500);
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->name, "Maps");
    EXPECT_EQ(maps->bundleIdentifier, "org.gnome.Maps");
    EXPECT_TRUE(maps->isApplication);
    EXPECT_EQ(maps->icon, "org.gnome.Maps"); // the desktop entry's, drawn in the rows
    ASSERT_EQ(maps->members.size(), 3u);
    EXPECT_EQ(maps->members[0].pid, 501); // largest footprint first
    EXPECT_EQ(maps->memoryBytes, (100u + 5000 + 1000 + 3) * 1024);
    EXPECT_EQ(groupLedBy(sample, 600)->name, "Foo");
    EXPECT_FALSE(groupLedBy(sample, 600)->isApplication);
    EXPECT_EQ(groupLedBy(sample, 700)->name, "journald");
}

TEST(StatusProcessSampler, BatteryDrawIsSharedByProcessorTime)
{
    Proc fixture;
    fixture.put(entry(10, "busy", 0));
    fixture.put(entry(11, "light", 0));
    fixture.put(entry(12, "idle", 0));
    StatusProcessSampler::Context onBattery;
    onBattery.dischargeWatts = 12.0;
    const auto first = fixture.sampler.sample({}, second, onBattery);
    EXPECT_EQ(member(first, 10)->powerWatts, 0.0); // no baseline yet

    fixture.put(entry(10, "busy", 3 * second / 4));
    fixture.put(entry(11, "light", second / 4));
    const auto second1 = fixture.sampler.sample({}, 2 * second, onBattery);
    EXPECT_DOUBLE_EQ(member(second1, 10)->powerWatts, 9.0);
    EXPECT_DOUBLE_EQ(member(second1, 11)->powerWatts, 3.0);
    EXPECT_EQ(member(second1, 12)->powerWatts, 0.0);

    fixture.put(entry(10, "busy", 2 * second));
    const auto onAC = fixture.sampler.sample({}, 3 * second, {});
    EXPECT_EQ(member(onAC, 10)->powerWatts, 0.0);
    EXPECT_GT(member(onAC, 10)->cpuPercent, 0.0);
}

// Only the share of the machine's processor time (busy and idle, every core) a process took
// is its share of the draw: one that barely ran on an idle machine is not the one using it.
TEST(StatusProcessSampler, BatteryDrawFollowsTheShareOfAllProcessorTime)
{
    struct Case {
        int cores;
        std::uint64_t used; // nanoseconds over one second
        double watts;
    };
    const Case cases[] = {
        {4, second / 100, 12.0 * 0.01 / 4}, // alone on an idle machine: not the whole draw
        {2, 3 * second / 4, 4.5}, {1, second, 12.0}, {0, second / 2, 6.0}, // an unknown core count counts as one
    };
    for (const Case &c : cases) {
        Proc fixture;
        fixture.put(entry(10, "only", 0));
        StatusProcessSampler::Context onBattery;
        onBattery.dischargeWatts = 12.0;
        onBattery.cores = c.cores;
        (void)fixture.sampler.sample({}, second, onBattery);
        fixture.put(entry(10, "only", c.used));
        const auto sample = fixture.sampler.sample({}, 2 * second, onBattery);
        EXPECT_NEAR(member(sample, 10)->powerWatts, c.watts, 1e-9) << c.cores << " " << c.used;
    }
}

TEST(StatusProcessSampler, GroupingAndBundleNames)
{
    const auto process = [](pid_t pid, pid_t responsible, std::uint64_t memory, std::optional<std::string> path = {}) {
        StatusProcess record;
        record.pid = pid;
        record.responsiblePID = responsible;
        record.name = "p" + std::to_string(pid);
        record.memoryBytes = memory;
        record.path = std::move(path);
        return record;
    };
    std::vector<StatusProcess> processes {
        process(1, 1, 10), process(2, 1, 10), process(3, 1, 30), process(4, 99, 5), process(1, 1, 999)};
    const auto groups = StatusProcessSampler::group(processes, {});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].leaderPID, 1);
    std::vector<pid_t> order;
    for (const auto &member : groups[0].members)
        order.push_back(member.pid);
    EXPECT_EQ(order, (std::vector<pid_t> {1, 3, 1, 2})); // equal footprints keep listing order
    EXPECT_EQ(groups[1].leaderPID, 4); // its responsible process was not sampled

    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"/Applications/Foo.app/Contents/MacOS/Foo", "Foo"},
        {"/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner", "Inner"},
        {"/usr/sbin/foo", std::nullopt},
        {".app/x", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatusProcessSampler::bundleName(c.path), c.name) << c.path.value_or("(none)");
}

// Where systemd does not run every cgroup is "/": a process of the user that owns a window on
// the display is an application and may be quit, what keeps the session running and this
// program are not. Where systemd's units say what a process is, the display is not asked.
TEST(StatusProcessSampler, WithoutSessionsTheWindowsTellTheApplications)
{
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    struct Row {
        pid_t pid;
        pid_t parent;
        uid_t uid;
        const char *executable;
        bool window;
        bool quittable;
    };
    const Row rows[] = {
        {20, 1, me, "/usr/bin/xinit", false, false},
        {21, 20, me, "/usr/lib/xorg/Xorg", false, false},
        {22, 20, me, "/usr/bin/sh", false, false}, // the session's script, which started the window manager
        {23, 22, me, "/usr/local/bin/tinywm", true, false}, // the display's window manager, by its check window
        {24, 23, me, "/usr/bin/openbox", true, false}, // a window manager by name
        {25, 23, me, "/usr/bin/xterm", true, true},
        {26, 25, me, "/usr/bin/bash", false, false}, // in the terminal, without a window of its own
        {27, 23, me, "/usr/bin/xterm", true, false}, // the terminal this program was started from
        {28, 27, me, "/usr/bin/bash", false, false},
        {29, 23, me + 1, "/usr/bin/xclock", true, false}, // another account's
        {30, 23, me, "", true, false}, // hides what it runs
        {31, 23, me, "/usr/lib/policykit-1-gnome/polkit-gnome-authentication-agent-1", true, false},
        {self, 28, me, "/opt/quarnvel/quarnvel", true, false},
    };
    Proc fixture;
    WindowOwners owners {.pids = {}, .windowManager = 23};
    for (const Row &row : rows) {
        const std::string path = row.executable;
        SampledProcess process = entry(row.pid, path.empty() ? "hidden" : path.substr(path.rfind('/') + 1, 15), 0);
        process.parent = row.parent;
        process.uid = row.uid;
        process.executable = row.executable;
        process.cgroup = "/";
        fixture.put(process);
        if (row.window)
            owners.pids.push_back(row.pid);
    }
    std::ranges::sort(owners.pids);
    int asked = 0;
    StatusProcessSampler sampler(ProcessTable(fixture.proc.path()), [&] {
        ++asked;
        return owners;
    });
    const auto sample = sampler.sample({}, 10 * second, {});
    for (const Row &row : rows) {
        const StatusProcessGroup *group = groupLedBy(sample, row.pid);
        ASSERT_NE(group, nullptr) << row.pid;
        EXPECT_EQ(StatusProcessActions::canQuit(*group), row.quittable) << row.pid << " " << row.executable;
    }
    EXPECT_EQ(asked, 1);

    // With systemd's units the present rules hold: the display is not asked, and a window
    // makes nothing quittable that they do not allow.
    Proc units;
    for (const auto &[pid, cgroup] : {std::pair(40, std::string(appScope)),
             std::pair(41, std::string("/user.slice/user-1000.slice/user@1000.service/init.scope"))}) {
        SampledProcess process = entry(pid, "app", 0);
        process.uid = me;
        process.executable = "/usr/bin/app";
        process.cgroup = cgroup;
        units.put(process);
    }
    owners = {.pids = {40, 41}, .windowManager = std::nullopt};
    asked = 0;
    StatusProcessSampler withUnits(ProcessTable(units.proc.path()), [&] {
        ++asked;
        return owners;
    });
    const auto scoped = withUnits.sample({}, 10 * second, {});
    EXPECT_EQ(asked, 0);
    const StatusProcessGroup *application = groupLedBy(scoped, 40);
    const StatusProcessGroup *manager = groupLedBy(scoped, 41);
    ASSERT_TRUE(application && manager);
    EXPECT_TRUE(StatusProcessActions::canQuit(*application));
    EXPECT_FALSE(StatusProcessActions::canQuit(*manager));
}

TEST(StatusProcessSampler, ReadsTheTestsOwnProcess)
{
    StatusProcessSampler sampler(ProcessTable::production());
    const auto sample = sampler.sample({}, second, {});
    const StatusProcess *self = member(sample, ::getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->uid, ::getuid());
    EXPECT_GT(self->memoryBytes, 0u);
    EXPECT_TRUE(self->path.has_value());
}

} // namespace
} // namespace quarnvel
