#include "platform/ProcFileParse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {
namespace {

TEST(ProcFileParse, StatCountsItsFieldsFromTheLastParenthesis)
{
    struct Case {
        std::string_view stat;
        std::optional<ProcessStat> fields;
    };
    const Case cases[] = {
        {"1234 (a) b (c) S 1 1234 1234 0 -1 4194304 100 0 0 0 25 7 0 0 20 0 3 0 98765 123456 789 18446744073709551615\n",
            ProcessStat {.name = "a) b (c",
                .state = 'S',
                .parent = 1,
                .userTicks = 25,
                .systemTicks = 7,
                .threads = 3,
                .startTime = 98765}},
        {"42 (my tool) Z 7 42 42 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 500",
            ProcessStat {.name = "my tool",
                .state = 'Z',
                .parent = 7,
                .userTicks = 1,
                .systemTicks = 2,
                .threads = 1,
                .startTime = 500}},
        {"2 (()) RR 0 0 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 2000000000 0 9\n",
            ProcessStat {
                .name = "()", .state = '\0', .parent = 0, .userTicks = 0, .systemTicks = 0, .threads = 0, .startTime = 9}},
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

    EXPECT_EQ(parseProcessIO("rchar: 1\nwchar: 2\nread_bytes: 4096\nwrite_bytes: 8192\ncancelled_write_bytes: 7\n"),
        std::pair<std::uint64_t, std::uint64_t>(4096, 8192));
    EXPECT_EQ(parseProcessIO("rchar: 1\n"), std::pair<std::uint64_t, std::uint64_t>(0, 0));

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
