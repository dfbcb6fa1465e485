#include "platform/ProcFileParse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarnvel {
namespace {

TEST(ProcFileParse, StatCountsItsFieldsFromTheLastParenthesis)
{
    struct Case {
        std::string_view stat;
        std::optional<ProcessStat> fields;
    };
    const Case cases[] = {
        // name, state, parent, user and system ticks, threads, start time
        {"1234 (a) b (c) S 1 1234 1234 0 -1 4194304 100 0 0 0 25 7 0 0 20 0 3 0 98765 123456 789 18446744073709551615\n",
            ProcessStat {"a) b (c", 'S', 1, 25, 7, 3, 98765}},
        {"42 (my tool) Z 7 42 42 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 500", ProcessStat {"my tool", 'Z', 7, 1, 2, 1, 500}},
        // A state of two letters, and more threads than a process can have.
        {"2 (()) RR 0 0 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 2000000000 0 9\n", ProcessStat {"()", '\0', 0, 0, 0, 0, 9}},
        {"42 (x) S 7 42 42 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0\n", std::nullopt}, // no start time
        {"42 (x) S ? 42 42 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 500\n", std::nullopt},
        {"42 (x) S 7 42 42 0 -1 0 0 0 0 0 18446744073709551615 1 0 0 20 0 1 0 500\n", std::nullopt},
        {"42 x) S 7 42 42 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 500\n", std::nullopt},
        {"42 )x( S 7 42 42 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 500\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseProcessStat(c.stat), c.fields) << c.stat;
}

// The sample's reading of status and the walk's cheaper one agree on the owner.
TEST(ProcFileParse, StatusTellsOwnerMemoryAndKernelThreads)
{
    struct Case {
        std::string_view status;
        std::optional<uid_t> owner;
        std::uint64_t residentBytes;
        std::optional<StatusUids> uids;
    };
    const Case cases[] = {
        {"Name:\tbash\nState:\tS (sleeping)\nUid:\t1000\t1001\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n"
         "RssAnon:\t    2048 kB\nRssFile:\t    4096 kB\nRssShmem:\t      16 kB\nThreads:\t1\n",
            1000, (2048 + 16) * 1024, StatusUids {.real = 1000, .effective = 1001, .kernelThread = false}},
        {"Name:\tkworker/0:1\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nKthread:\t1\nThreads:\t1\n", 0, 0,
            StatusUids {.real = 0, .effective = 0, .kernelThread = true}},
        {"Uid:\t1000\nKthread:\t0\n", 1000, 0, StatusUids {.real = 1000, .effective = 1000, .kernelThread = false}},
        {"RssAnon:\t18446744073709551615 kB\nRssShmem:\t1 kB\n", std::nullopt, 1024, std::nullopt},
        {"Name:\tx\nUid:\tnobody\t0\t0\t0\n", std::nullopt, 0, std::nullopt},
        {"Name:\tUid:\t0\n", std::nullopt, 0, std::nullopt},
        {"", std::nullopt, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        const ProcessStatus status = parseProcessStatus(c.status);
        EXPECT_EQ(status.owner, c.owner) << c.status;
        EXPECT_EQ(status.residentBytes, c.residentBytes) << c.status;
        EXPECT_EQ(parseStatusUids(c.status), c.uids) << c.status;
    }
}

TEST(ProcFileParse, SchedstatIoCgroupAndCommandLine)
{
    EXPECT_EQ(parseSchedstat("123456789 5000 42\n"), ScheduledRun(123456789, 42));
    EXPECT_EQ(parseSchedstat("123456789 5000\n"), ScheduledRun(123456789, 0));
    EXPECT_EQ(parseSchedstat("0 0 0\n"), std::nullopt); // switched off
    EXPECT_EQ(parseSchedstat(""), std::nullopt);

    using Traffic = std::pair<std::uint64_t, std::uint64_t>; // bytes read, written
    EXPECT_EQ(parseProcessIO("rchar: 1\nwchar: 2\nread_bytes: 4096\nwrite_bytes: 8192\ncancelled_write_bytes: 7\n"),
        Traffic(4096, 8192));
    EXPECT_EQ(parseProcessIO("rchar: 1\n"), Traffic(0, 0));

    struct Case {
        std::string_view cgroup;
        std::string path;
    };
    const Case cgroups[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4242.scope\n",
            "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4242.scope"},
        {"12:pids:/user.slice\n1:name=systemd:/user.slice/session-2.scope\n0::/user.slice/session-2.scope\n",
            "/user.slice/session-2.scope"},
        {"12:pids:/user.slice\n", ""},
        {"", ""},
    };
    for (const Case &c : cgroups)
        EXPECT_EQ(parseUnifiedCgroup(c.cgroup), c.path) << c.cgroup;

    EXPECT_EQ(parseCommandName(std::string_view("/usr/bin/sleep\0" "60\0", 18)), "/usr/bin/sleep");
    EXPECT_EQ(parseCommandName(std::string_view("\0x\0", 3)), std::nullopt);
    EXPECT_EQ(parseCommandName(""), std::nullopt);
}

} // namespace
} // namespace quarnvel
