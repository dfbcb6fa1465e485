#include "status/controller/StatusDependencies.h"
#include "support/ProcessFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace quarnvel {
namespace {

const std::string mapsScope
    = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Maps-41.scope";

struct RunningAppsFixture {
    test::TemporaryFolder proc;
    std::uint64_t now = 1'000'000'000; // CLOCK_MONOTONIC nanoseconds
    StatusRunningApps apps {ProcessTable(proc.path()), ::getuid(), [this] { return now; }};

    void put(pid_t pid, std::uint64_t started, const std::string &cgroup, uid_t uid = ::getuid()) const
    {
        std::filesystem::remove_all(proc / std::to_string(pid));
        test::SampledProcess process;
        process.pid = pid;
        process.command = "p" + std::to_string(pid);
        process.started = started;
        process.uid = uid;
        process.cgroup = cgroup;
        test::addSampledProcess(proc, process);
    }
    std::vector<pid_t> pids()
    {
        std::vector<pid_t> found;
        for (const StatusRunningApp &app : apps.current().apps)
            found.push_back(app.pid);
        return found;
    }
};

TEST(StatusRunningApps, TheUsersApplicationsFollowTheTableWithinTheRereadCalls)
{
    RunningAppsFixture fixture;
    fixture.put(50, 10, mapsScope);
    fixture.put(51, 10, mapsScope, ::getuid() + 1); // another user's
    fixture.put(52, 10, "/user.slice/user-1000.slice/session-2.scope");
    const StatusListedApps found = fixture.apps.current();
    EXPECT_EQ(found.listed, (std::vector<pid_t> {50, 51, 52})) << "the listing the sample after reads";
    const auto &apps = found.apps;
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].pid, 50);
    EXPECT_EQ(apps[0].name, "org.gnome.Maps");
    EXPECT_EQ(apps[0].bundleIdentifier, "org.gnome.Maps");

    EXPECT_EQ(fixture.pids(), std::vector<pid_t> {50});
    // An application's pid taken by another process is caught on the next call.
    fixture.put(50, 20, "/user.slice/user-1000.slice/session-2.scope");
    EXPECT_EQ(fixture.pids(), std::vector<pid_t> {});
    // A new process is looked at on its first two calls, then on its turn.
    fixture.put(53, 30, "/user.slice/user-1000.slice/session-2.scope");
    EXPECT_EQ(fixture.pids(), std::vector<pid_t> {});
    fixture.put(53, 30, mapsScope);
    EXPECT_EQ(fixture.pids(), std::vector<pid_t> {53});
    fixture.put(52, 10, mapsScope);
    std::uint64_t calls = 1;
    while (fixture.pids() != std::vector<pid_t> {52, 53} && calls <= StatusRunningApps::rereadCalls)
        ++calls;
    EXPECT_LE(calls, StatusRunningApps::rereadCalls);
}

// One that had been running a while when first seen is not looked at again on the next call.
TEST(StatusRunningApps, ALongRunningProcessIsNotLookedAtAgainOnTheNextCall)
{
    RunningAppsFixture fixture;
    fixture.now = 60'000'000'000;
    fixture.put(54, 10, "/user.slice/user-1000.slice/session-2.scope");
    EXPECT_EQ(fixture.pids(), std::vector<pid_t> {});
    fixture.put(54, 10, mapsScope);
    EXPECT_EQ(fixture.pids(), std::vector<pid_t> {});
}

// An application outside a bundle is named after its desktop entry, with its icon, the entry
// read once; without an entry it keeps its id.
TEST(StatusRunningApps, ApplicationsAreNamedByTheirDesktopEntries)
{
    test::TemporaryFolder data;
    data.writeFile(
        "applications/org.gnome.Maps.desktop", "[Desktop Entry]\nType=Application\nName=Maps\nIcon=org.gnome.Maps\n");
    test::TemporaryFolder proc;
    StatusRunningApps apps(
        ProcessTable(proc.path()), ::getuid(), [] { return std::uint64_t(1'000'000'000); },
        DesktopApplications({data.path()}));
    test::SampledProcess maps;
    maps.pid = 50;
    maps.command = "gnome-maps";
    maps.started = 10;
    maps.uid = ::getuid();
    maps.cgroup = mapsScope;
    test::addSampledProcess(proc, maps);
    test::SampledProcess editor = maps;
    editor.pid = 60;
    editor.cgroup = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.TextEditor-7.scope";
    test::addSampledProcess(proc, editor);

    const auto found = apps.current().apps;
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Maps");
    EXPECT_EQ(found[0].icon, "org.gnome.Maps");
    EXPECT_EQ(found[0].bundleIdentifier, "org.gnome.Maps");
    EXPECT_EQ(found[1].name, "org.gnome.TextEditor");
    EXPECT_EQ(found[1].icon, std::nullopt);
}

} // namespace
} // namespace quarnvel
