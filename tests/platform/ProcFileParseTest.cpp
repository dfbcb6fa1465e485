/*
 * Feeds fixed text laid out like the files under /proc to the parsers and compares the results, so
 * no live process is needed. Most tests walk a table whose rows pair an input with its expected
 * value, and a mismatch prints the row's text or label. Text that yields nothing usable is
 * expected as std::nullopt, while some missing figures are expected as zero or an empty string.
 * The tests share no state.
 */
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
    // The name runs from the first opening to the last closing parenthesis, and fields are counted
    // after it: in the first row the ticks 25 and 7 are fields 12 and 13, and the start time 98765
    // is field 20. An odd state or thread count becomes '\0' or 0 and the rest is kept, but a bad
    // parent, or ticks of 18446744073709551615 and 1, whose sum overflows 64 bits, reject the
    // line.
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
    // Memory adds RssAnon and RssShmem and leaves RssFile out: (2048 + 16) * 1024 = 2113536 bytes.
    // The owner is the first Uid number, which also serves as the effective one when it stands
    // alone. 18446744073709551615 kB overflows as bytes and counts as nothing, leaving 1024 from
    // RssShmem. A Uid: in the middle of a line is no field.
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
    // The result pairs the first figure with the third and skips the 5000 between them; a missing
    // third becomes 0.
    EXPECT_EQ(parseSchedstat("123456789 5000 42\n"), ScheduledRun(123456789, 42));
    EXPECT_EQ(parseSchedstat("123456789 5000\n"), ScheduledRun(123456789, 0));
    EXPECT_EQ(parseSchedstat("0 0 0\n"), std::nullopt); // switched off
    EXPECT_EQ(parseSchedstat(""), std::nullopt);

    using Traffic = std::pair<std::uint64_t, std::uint64_t>; // bytes read, written
    // Names must match whole: cancelled_write_bytes ends in write_bytes, yet its 7 must not
    // replace 8192.
    EXPECT_EQ(parseProcessIO("rchar: 1\nwchar: 2\nread_bytes: 4096\nwrite_bytes: 8192\ncancelled_write_bytes: 7\n"),
        Traffic(4096, 8192));
    // Absent counters read as zeros, not as a failure.
    EXPECT_EQ(parseProcessIO("rchar: 1\n"), Traffic(0, 0));

    struct Case {
        std::string_view cgroup;
        std::string path;
    };
    // The path comes from the line starting with 0::, wherever it stands; without one it is empty.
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

    // The length, 15 bytes up to the first NUL and 3 for the argument, is passed because a view of
    // a plain literal would end at that NUL. The literal is split since \060 would be one octal
    // escape.
    EXPECT_EQ(parseCommandName(std::string_view("/usr/bin/sleep\0" "60\0", 18)), "/usr/bin/sleep");
    // An empty first element names no command, even when text follows it.
    EXPECT_EQ(parseCommandName(std::string_view("\0x\0", 3)), std::nullopt);
    EXPECT_EQ(parseCommandName(""), std::nullopt);
}

// stat keeps 15 bytes of a command name; the executable, else the command line, gives the rest
// of the name, never an argument.
TEST(ProcFileParse, AWholeCommandNameFromTheExecutableOrTheCommandLine)
{
    using namespace std::string_view_literals;
    struct Case {
        const char *name;
        std::string_view stat;
        std::string_view executable;
        std::string_view cmdline;
        std::string whole;
    };
    // A longer name replaces stat's name only if that fills all 15 bytes and the longer one begins
    // with them: systemd-journal grows to systemd-journald, but Web Content xyz matches neither
    // source and stays. The sv suffix keeps the NULs that separate the arguments.
    const Case cases[] = {
        {"the executable's name", "gnome-shell-cal", "/usr/libexec/gnome-shell-calendar-server",
            "/usr/libexec/gnome-shell-calendar-server\0"sv, "gnome-shell-calendar-server"},
        {"another account's process: the command line", "systemd-journal", "", "/lib/systemd/systemd-journald\0"sv,
            "systemd-journald"},
        {"a script run by its interpreter", "networkd-dispat", "/usr/bin/python3.11",
            "/usr/bin/python3\0/usr/bin/networkd-dispatcher\0--run-startup-triggers\0"sv, "networkd-dispatcher"},
        {"a command line rewritten into one element", "unattended-upgr", "",
            "/usr/bin/python3 /usr/share/unattended-upgrades/unattended-upgrade-shutdown --wait-for-signal\0"sv,
            "unattended-upgrade-shutdown"},
        {"a name with spaces from the executable", "Visual Studio C", "/opt/vsc/Visual Studio Code",
            "/opt/vsc/Visual Studio Code\0--type=zygote\0"sv, "Visual Studio Code"},
        {"shorter than the room: as it is", "bash", "/usr/bin/bash-static", "bash-static\0"sv, "bash"},
        {"a name the process set itself", "Web Content xyz", "/usr/lib/firefox/firefox",
            "/usr/lib/firefox/firefox\0-contentproc\0"sv, "Web Content xyz"},
        {"an argument that only begins alike", "backup-tool-wit", "", "/usr/bin/run\0--backup-tool-with=x\0"sv,
            "backup-tool-wit"},
        {"nothing to read", "kworker/u16:3-e", "", ""sv, "kworker/u16:3-e"},
        {"the same length is no longer", "exactly-fifteen", "/usr/bin/exactly-fifteen", "exactly-fifteen\0"sv,
            "exactly-fifteen"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wholeCommandName(c.stat, c.executable, c.cmdline), c.whole) << c.name;
}

} // namespace
} // namespace quarnvel
