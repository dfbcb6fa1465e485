#include "desktoptools/helper/DesktopAWDLInterface.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"

#include "support/ScriptedRunner.h"
#include "support/SysfsTree.h"

#include <gtest/gtest.h>

#include <deque>

namespace quarnvel {
namespace {

using test::ScriptedRunner;
using test::SysfsTree;
using test::TemporaryFolder;
using Kind = DesktopToolsState::Kind;

ChildCommandResult output(std::string text, int exitCode = 0)
{
    // The timed-out and truncated flags keep their defaults here; tests for those failures set
    // them on the returned value.
    ChildCommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = std::move(text);
    return result;
}

// Answers from a queue, exit 0 and no output once it is empty.
ScriptedRunner queuedRunner(std::deque<ChildCommandResult> answers)
{
    // The runner owns its queue, and the lambda is mutable because answering pops from it. A test
    // passing a named queue therefore keeps its own copy unchanged.
    return ScriptedRunner([answers = std::move(answers)](const ChildCommand &, std::stop_token) mutable
        -> std::expected<ChildCommandResult, ChildCommandError> {
        if (answers.empty())
            return ChildCommandResult {};
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

std::vector<std::vector<std::string>> lines(const ScriptedRunner &runner)
{
    // One row per command, executable first. Comparing whole rows checks the order and number of
    // commands and also where one argument ends and the next begins, which a joined string would
    // hide.
    std::vector<std::vector<std::string>> all;
    for (const auto &command : runner.commands()) {
        all.push_back({command.executable});
        all.back().insert(all.back().end(), command.arguments.begin(), command.arguments.end());
    }
    return all;
}

// Rows are handed out afresh on every call, so a test can change them after the backend is built
// and see the next read follow. Left alone, the list is a successful empty one, which is enough
// for tests that only write.
struct FixedInhibitors final : LogindInhibitorListing {
    std::expected<std::vector<LogindInhibitor>, int> rows;
    [[nodiscard]] std::expected<std::vector<LogindInhibitor>, int> listInhibitors() const override { return rows; }
};

// The row that counts as our held lock. Its first four fields equal the --what, --who, --why and
// --mode arguments expected of a sleepDisabled write, so the lock a write starts is one that a
// later read recognizes.
const LogindInhibitor ours {"handle-lid-switch:idle", "Quarnvel", "Quarnvel Stay Awake", "block", 0, 900};

// A fixture /sys with one wireless interface, wlp2s0, and a wired one.
struct WirelessMachine {
    // Declaration order matters: the tree is built from the folder and the layout from both, and
    // members are initialized in the order they are declared.
    TemporaryFolder folder;
    SysfsTree tree {folder};
    DesktopToolsLayout layout {tree.root(), folder / "state", ::geteuid(), {}};

    WirelessMachine()
    {
        addWireless("wlp2s0", "pci0000:00/0000:00:1c.0/0000:02:00.0");
        // The wired interface gets neither a wireless folder nor a DEVTYPE line.
        tree.set(tree.addNet("enp3s0", "pci0000:00/0000:00:1d.0"), "uevent", "INTERFACE=enp3s0\nIFINDEX=2\n");
    }
    // Gives an interface both marks of a wireless one, the wireless folder and DEVTYPE=wlan; the
    // selection test shows that the second alone is not enough.
    void addWireless(const std::string &name, const std::string &device) const
    {
        const auto net = tree.addNet(name, device);
        folder.makeFolder(net + "/wireless");
        tree.set(net, "uevent", "DEVTYPE=wlan\nINTERFACE=" + name + "\nIFINDEX=3\n");
    }
};

TEST(DesktopToolsSystemBackend, SleepLockRowsTable)
{
    // Copies the accepted row and changes one field, so a failing case points at a single
    // condition.
    const auto with = [](auto change) {
        LogindInhibitor row = ours;
        change(row);
        return row;
    };
    const LogindInhibitor lidOfAnother {"handle-lid-switch", "GNOME", "Lid closed", "block", 1000, 12};
    const std::string ambiguous = "The system sleep setting was missing or ambiguous.";
    // An empty value means that parsing must fail. Two matching rows are an error and not 1, while
    // rows that merely resemble ours count as no lock. The kinds in the what field are compared as
    // whole entries between colons: sleep:handle-lid-switch:idle matches, handle-lid-switches does
    // not.
    const struct {
        const char *name;
        std::vector<LogindInhibitor> rows;
        std::optional<std::int64_t> value;
    } cases[] {
        {"one of ours", {lidOfAnother, ours}, 1},
        {"none", {}, 0},
        {"two of ours", {ours, ours}, std::nullopt},
        {"another program's lid lock", {lidOfAnother}, 0},
        {"ours with mode delay", {with([](auto &r) { r.mode = "delay"; })}, 0},
        {"ours as uid 1000", {with([](auto &r) { r.uid = 1000; })}, 0},
        {"ours with idle only", {with([](auto &r) { r.what = "idle"; })}, 0},
        {"lid switch named in the middle", {with([](auto &r) { r.what = "sleep:handle-lid-switch:idle"; })}, 1},
        {"a kind that only starts like it", {with([](auto &r) { r.what = "handle-lid-switches"; })}, 0},
        {"other reason", {with([](auto &r) { r.why = "Quarnvel"; })}, 0},
    };
    for (const auto &c : cases) {
        const auto value = DesktopToolsSystemBackend::parseSleepDisabled(c.rows);
        if (c.value) {
            EXPECT_EQ(value, *c.value) << c.name;
        } else {
            ASSERT_FALSE(value) << c.name;
            EXPECT_EQ(value.error(), DesktopToolsError::unavailable(ambiguous)) << c.name;
        }
    }

    WirelessMachine machine;
    // Reading the sleep state must use the inhibitor listing alone; the empty command list at the
    // end of the test proves that no process was started for it.
    auto runner = queuedRunner({});
    FixedInhibitors inhibitors;
    inhibitors.rows = std::vector {ours};
    const DesktopToolsSystemBackend backend(runner, inhibitors, machine.layout, 0);
    EXPECT_EQ(backend.read({Kind::sleepDisabled, {}, {}}), (DesktopToolsState {Kind::sleepDisabled, 1, {}}));
    // A failed listing has to surface as an error, since answering 0 would claim that no lock is
    // held.
    inhibitors.rows = std::unexpected(-113);
    EXPECT_EQ(backend.read({Kind::sleepDisabled, {}, {}}).error(),
        DesktopToolsError::unavailable("The system sleep setting could not be read."));
    EXPECT_TRUE(runner.commands().empty());
}

TEST(DesktopToolsSystemBackend, WritesRunTheFixedCommandLinesOnlyForValidStatesAsRoot)
{
    WirelessMachine machine;
    FixedInhibitors inhibitors;
    const auto refused = DesktopToolsError::refused("A valid authorized helper operation is required.");
    {
        auto runner = queuedRunner({});
        const DesktopToolsSystemBackend backend(runner, inhibitors, machine.layout, 0);
        // Out of range, absent and negative integers are refused before any command runs, which
        // the empty command list confirms.
        EXPECT_EQ(backend.write({Kind::sleepDisabled, 2, {}}).error(), refused);
        EXPECT_EQ(backend.write({Kind::sleepDisabled, {}, {}}).error(), refused);
        EXPECT_EQ(backend.write({Kind::awdlUp, -1, {}}).error(), refused);
        EXPECT_TRUE(runner.commands().empty());

        ASSERT_TRUE(backend.write({Kind::sleepDisabled, 1, {}}));
        ASSERT_TRUE(backend.write({Kind::sleepDisabled, 0, {}}));
        // Writing 1 starts a transient unit and writing 0 stops it by name, so the unit name in
        // both lines must agree; systemd adds the .service suffix to the first. The lock lasts as
        // long as the inhibited sleep process does.
        const std::vector<std::vector<std::string>> expected {
            {"/usr/bin/systemd-run", "--unit=quarnvel-stay-awake", "--collect", "--quiet", "--",
                "/usr/bin/systemd-inhibit", "--what=handle-lid-switch:idle", "--who=Quarnvel",
                "--why=Quarnvel Stay Awake", "--mode=block", "/usr/bin/sleep", "infinity"},
            {"/usr/bin/systemctl", "stop", "quarnvel-stay-awake.service"},
        };
        EXPECT_EQ(lines(runner), expected);
        // A short timeout suffices even for the endless sleep, because systemd-run without --wait
        // returns once the unit has been started.
        for (const auto &command : runner.commands()) {
            EXPECT_EQ(command.timeout, 5);
            EXPECT_EQ(command.outputLimit, 65536);
            EXPECT_FALSE(command.standardInput);
        }
    }
    {
        // The request is the valid one from above, so the user id 1000 is the only reason left for
        // the refusal.
        auto nonRoot = queuedRunner({});
        EXPECT_EQ(DesktopToolsSystemBackend(nonRoot, inhibitors, machine.layout, 1000)
                      .write({Kind::sleepDisabled, 1, {}})
                      .error(),
            refused);
        EXPECT_TRUE(nonRoot.commands().empty());
    }
    // Both flagged answers keep exit code 0, so a write that looked only at the exit code would
    // wrongly report success.
    auto timedOut = output("");
    timedOut.timedOut = true;
    auto truncated = output("");
    truncated.truncated = true;
    for (const auto &answer : {output("", 1), timedOut, truncated}) {
        auto runner = queuedRunner({answer});
        EXPECT_EQ(DesktopToolsSystemBackend(runner, inhibitors, machine.layout, 0).write({Kind::sleepDisabled, 1, {}}).error(),
            DesktopToolsError::failed("The system sleep change failed or was not confirmed."));
    }
}

// A stay-awake unit that is already gone (a reboot, a manual stop, the lock's own exit) is
// released: systemctl answers 5 for a unit not loaded, and the read-back decides.
TEST(DesktopToolsSystemBackend, ReleasingAStayAwakeUnitThatIsGoneSucceeds)
{
    WirelessMachine machine;
    FixedInhibitors inhibitors;
    struct Case {
        std::int64_t disabled;
        int exitCode;
        bool succeeds;
    };
    // Exit code 5 is forgiven only when releasing: {0, 5} succeeds but {1, 5} fails, and exit code
    // 1 fails even for a release. The inhibitor list stays empty throughout, yet {1, 0} succeeds,
    // so write judges the command's result and leaves checking the lock to a later read.
    const Case cases[] = {{0, 0, true}, {0, 5, true}, {0, 1, false}, {1, 5, false}, {1, 0, true}};
    for (const Case &c : cases) {
        auto runner = queuedRunner({output("", c.exitCode)});
        const auto written = DesktopToolsSystemBackend(runner, inhibitors, machine.layout, 0)
                                 .write({Kind::sleepDisabled, c.disabled, {}});
        EXPECT_EQ(written.has_value(), c.succeeds) << c.disabled << " exit " << c.exitCode;
    }
}

TEST(DesktopToolsSystemBackend, SmcReadsOnlyControlKeys)
{
    TemporaryFolder folder;
    // No sysfs at all: a control key reaches the client, which says so; FNum never does.
    const DesktopToolsLayout layout {folder / "missing", folder / "state", ::geteuid(), {}};
    auto runner = queuedRunner({});
    FixedInhibitors inhibitors;
    const DesktopToolsSystemBackend backend(runner, inhibitors, layout, 0);
    // The type and byte fill out the value; the outcomes below differ by key.
    const auto state = [](const char *key) { return DesktopToolsState::ofSMC({key, "ui8 ", {0}}); };
    EXPECT_EQ(backend.read(state("FNum")).error(), DesktopToolsError::refused("Unrecognized hardware control."));
    // A hardware read with no key at all gets the same refusal as an unlisted key.
    EXPECT_EQ(backend.read({Kind::smc, {}, {}}).error(), DesktopToolsError::refused("Unrecognized hardware control."));
    const auto control = backend.read(state("F0Md"));
    ASSERT_FALSE(control);
    // The exact sentence belongs to the client, so the test only requires that the key got past
    // the refusal.
    EXPECT_NE(control.error().sentence, "Unrecognized hardware control.");
}

TEST(DesktopAWDLInterface, PowerSaveOutputMustBeExactlyOneLine)
{
    // Anything but the exact line gives no answer instead of a guess. Only the final newline is
    // optional: "on" with one newline or none parses, with two it does not, and extra spaces, tabs
    // or other capitals are rejected.
    const struct {
        const char *text;
        std::optional<bool> on;
    } cases[] {
        {"Power save: on\n", true},
        {"Power save: off\n", false},
        {"Power save: on", true},
        {"Power save: on\nPower save: off\n", std::nullopt},
        {"Power save: on\n\n", std::nullopt},
        {"Power save: maybe\n", std::nullopt},
        {"Power save:\ton\n", std::nullopt},
        {"  Power save: on\n", std::nullopt},
        {"Power save:  off\n", std::nullopt},
        {"Power save: off \n", std::nullopt},
        {"", std::nullopt},
        {"Power save: o", std::nullopt},
        {"power save: on\n", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopAWDLInterface::parsePowerSave(c.text), c.on) << c.text;

    // The last name has 15 characters, the longest Linux allows because its 16-byte limit includes
    // the terminator; the 16-letter name below must fail.
    for (const auto *name : {"wlan0", "wlp2s0", "wl-a_b.c", "abcdefghijklmno"})
        EXPECT_TRUE(DesktopAWDLInterface::isSafeInterfaceName(name)) << name;
    // The name becomes a command argument and a sysfs folder name, hence no spaces, separators,
    // line breaks, slashes or non-ASCII letters.
    for (const auto *name : {"", "abcdefghijklmnop", "wl an0", "wl;rm", "wl\n0", "wlän", "../x"})
        EXPECT_FALSE(DesktopAWDLInterface::isSafeInterfaceName(name)) << name;
}

TEST(DesktopAWDLInterface, TheFirstSafeWirelessInterfaceIsChosen)
{
    {
        TemporaryFolder folder;
        SysfsTree tree {folder};
        tree.set(tree.addNet("enp3s0", "pci0000:00/0000:00:1d.0"), "uevent", "INTERFACE=enp3s0\n");
        const auto wired = tree.addNet("wlx0", "virtual/net/wlx0"); // named like one, but no wireless folder
        tree.set(wired, "uevent", "DEVTYPE=wlan\n");
        auto runner = queuedRunner({});
        const DesktopAWDLInterface none(tree.root(), runner, 0);
        EXPECT_FALSE(none.wirelessInterface());
        EXPECT_EQ(none.current().error(), DesktopToolsError::unavailable("The awdl0 interface is unavailable or denied."));
        EXPECT_TRUE(runner.commands().empty());
    }
    WirelessMachine machine;
    // In byte order the candidates are p2p-dev, wl;x, wlan1, wlp2s0. The first is not a plain
    // wireless interface and the second has an unsafe name, so wlan1 wins although wlp2s0 was
    // added earlier.
    machine.addWireless("wlan1", "pci0000:00/0000:00:1c.1/0000:03:00.0");
    machine.addWireless("wl;x", "pci0000:00/0000:00:1c.2/0000:04:00.0");
    const auto p2p = machine.tree.addNet("p2p-dev", "virtual/net/p2p-dev");
    machine.folder.makeFolder(p2p + "/phy80211");
    machine.tree.set(p2p, "uevent", "DEVTYPE=wlan_p2p\n");
    // One answer is enough, because finding the interface runs no command and only current() asks
    // iw.
    auto runner = queuedRunner({output("Power save: on\n")});
    const DesktopAWDLInterface wifi(machine.tree.root(), runner, 0);
    EXPECT_EQ(wifi.wirelessInterface(), "wlan1");
    EXPECT_EQ(wifi.current(), true);
    EXPECT_EQ(lines(runner), (std::vector<std::vector<std::string>> {{"/usr/sbin/iw", "dev", "wlan1", "get", "power_save"}}));
}

TEST(DesktopAWDLInterface, ChangesNeedRootAndAConfirmingRead)
{
    WirelessMachine machine;
    {
        auto runner = queuedRunner({});
        EXPECT_EQ(DesktopAWDLInterface(machine.tree.root(), runner, 1000).set(false).error(),
            DesktopToolsError::refused("AWDL changes require the authorized helper."));
        EXPECT_TRUE(runner.commands().empty());
    }
    {
        // The answers serve, in order, the set command, the confirming read inside write, and the
        // separate read at the end of this block.
        auto runner = queuedRunner({output(""), output("Power save: off\n"), output("Power save: off\n")});
        FixedInhibitors inhibitors;
        const DesktopToolsSystemBackend backend(runner, inhibitors, machine.layout, 0);
        ASSERT_TRUE(backend.write({Kind::awdlUp, 0, {}}));
        // Compared before the last read, so exactly the set and its confirmation are listed.
        EXPECT_EQ(lines(runner), (std::vector<std::vector<std::string>> {
                                     {"/usr/sbin/iw", "dev", "wlp2s0", "set", "power_save", "off"},
                                     {"/usr/sbin/iw", "dev", "wlp2s0", "get", "power_save"},
                                 }));
        EXPECT_EQ(backend.read({Kind::awdlUp, {}, {}}), (DesktopToolsState {Kind::awdlUp, 0, {}}));
    }
    const auto unconfirmed = DesktopToolsError::failed("The AWDL state change was not confirmed.");
    // A failed set reports the change as unconfirmed. An unreadable read-back keeps the error of
    // the read itself, so the two causes stay distinguishable.
    const struct {
        const char *name;
        std::deque<ChildCommandResult> answers;
        DesktopToolsError error;
    } cases[] {
        {"reads back on", {output(""), output("Power save: on\n")}, unconfirmed},
        {"set fails", {output("", 161)}, unconfirmed},
        {"read back unreadable", {output(""), output("Power save: maybe\n")},
            DesktopToolsError::unavailable("The awdl0 interface is unavailable or denied.")},
    };
    for (const auto &c : cases) {
        auto runner = queuedRunner(c.answers);
        EXPECT_EQ(DesktopAWDLInterface(machine.tree.root(), runner, 0).set(false).error(), c.error) << c.name;
    }
}

} // namespace
} // namespace quarnvel
