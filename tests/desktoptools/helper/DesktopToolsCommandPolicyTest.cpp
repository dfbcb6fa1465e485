/*
 * Checks which child commands the policy recognizes, once for an ordinary uid and once for root.
 * Two builders produce complete commands: request() for the sudo call that reaches the helper, and
 * tool() for the system programs the helper runs itself. Each table row holds the expected answer
 * for both uids, so a row also shows who may run a command. Refused rows differ from an accepted
 * command in one detail, such as a word, a limit or the path.
 */
#include "desktoptools/helper/DesktopToolsCommandPolicy.h"

#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel {
namespace {

// The tail follows three fixed words, so the five request values make eight arguments in all. That
// is the count the rows named 7 and 9 arguments refer to; sudo itself is not counted.
ChildCommand request(std::vector<std::string> tail, double timeout = 15)
{
    std::vector<std::string> words {"-n", DesktopToolsLayout::helperExecutable(), "--quarnvel-desktop-request"};
    words.insert(words.end(), tail.begin(), tail.end());
    return {"/usr/bin/sudo", words, timeout, 65'536, std::nullopt};
}

// The first word becomes the program and the rest its arguments, so the line must not be empty.
// The inner braces hold two iterators, which selects the vector's range constructor.
ChildCommand tool(std::vector<std::string> line, double timeout = 5)
{
    return {line.front(), {line.begin() + 1, line.end()}, timeout, 65'536, std::nullopt};
}

TEST(DesktopToolsCommandPolicy, AdmitsExactlyTheRequestAndTheHelpersOwnTools)
{
    const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const std::vector<std::string> good {"fanCool", id, "4242", "86400", "1"};
    // Here the words stay valid and only the way the child would be run changes: standardInput
    // holds a value, or the output limit is one byte above 65,536.
    ChildCommand withInput = request(good);
    withInput.standardInput = "";
    ChildCommand bigOutput = request(good);
    bigOutput.outputLimit = 65'537;
    const std::string guardian(DesktopToolsLayout::guardianUnitName);
    // Taking both sleep commands from the backend ties the policy to what the backend really runs:
    // if the backend's words change, these rows fail until the policy follows.
    const auto keepAwake = DesktopToolsSystemBackend::sleepCommand(true);
    const auto allowAsleep = DesktopToolsSystemBackend::sleepCommand(false);
    struct Case {
        const char *name;
        ChildCommand command;
        bool asUser;
        bool asRoot;
    };
    // Reading the power-save state is open to both uids, while changing it needs root. Root is
    // still bound to exact words: the guardian unit may be queried and disabled but not enabled,
    // and another unit may not be disabled. The NaN time-out has its own row because comparisons
    // such as NaN > 15 are false, so a plain upper-limit test would let it pass.
    const Case cases[] = {
        {"request", request(good), true, true},
        {"shortest lease", request({"fanCool", id, "2", "60", "0"}), true, true},
        {"7 arguments", request({"fanCool", id, "4242", "86400"}), false, false},
        {"9 arguments", request({"fanCool", id, "4242", "86400", "1", "x"}), false, false},
        {"86,401 seconds", request({"fanCool", id, "4242", "86401", "1"}), false, false},
        {"59 seconds", request({"fanCool", id, "4242", "59", "1"}), false, false},
        {"pid 1", request({"fanCool", id, "1", "600", "1"}), false, false},
        {"unknown action", request({"fanWarm", id, "4242", "600", "1"}), false, false},
        {"not a UUID", request({"fanCool", "lease", "4242", "600", "1"}), false, false},
        {"flag 2", request({"fanCool", id, "4242", "600", "2"}), false, false},
        {"input attached", withInput, false, false},
        {"output above 64 KiB", bigOutput, false, false},
        {"16 seconds", request(good, 16), false, false},
        {"time-out not a number", request(good, std::nan("")), false, false},
        {"another helper path",
            {"/usr/bin/sudo", {"-n", "/tmp/helper", "--quarnvel-desktop-request", "fanCool", id, "4242", "600", "1"},
                15, 65'536, std::nullopt},
            false, false},
        {"power-save query", tool({"/usr/sbin/iw", "dev", "wlan0", "get", "power_save"}), true, true},
        {"power saving on", tool({"/usr/sbin/iw", "dev", "wlan0", "set", "power_save", "on"}), false, true},
        {"power saving off", tool({"/usr/sbin/iw", "dev", "wlan0", "set", "power_save", "off"}), false, true},
        {"power saving maybe", tool({"/usr/sbin/iw", "dev", "wlan0", "set", "power_save", "maybe"}), false, false},
        {"interface with a blank", tool({"/usr/sbin/iw", "dev", "wlan 0", "get", "power_save"}), false, false},
        {"query of 6 s", tool({"/usr/sbin/iw", "dev", "wlan0", "get", "power_save"}, 6), false, false},
        {"keep awake", tool(keepAwake), false, true},
        {"allow sleep", tool(allowAsleep), false, true},
        {"guardian state", tool({"/usr/bin/systemctl", "show", "-p", "ActiveState", "--value", guardian}), false, true},
        {"guardian stop", tool({"/usr/bin/systemctl", "disable", "--now", guardian}), false, true},
        {"reload", tool({"/usr/bin/systemctl", "daemon-reload"}), false, true},
        {"another unit", tool({"/usr/bin/systemctl", "disable", "--now", "ssh.service"}), false, false},
        {"guardian start", tool({"/usr/bin/systemctl", "enable", "--now", guardian}), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DesktopToolsCommandPolicy::recognizes(c.command, 1000), c.asUser) << c.name;
        EXPECT_EQ(DesktopToolsCommandPolicy::recognizes(c.command, 0), c.asRoot) << c.name;
    }
}

} // namespace
} // namespace quarnvel
