/*
 * Judges whether a child command is one the desktop tools may run, and registers that judgement as
 * their allow-list rule. recognizes first applies the limits common to all commands, then accepts
 * either a sudo call to the helper or a known tool call. Tool calls depend on the effective user:
 * without root, only the power-save query passes. Their words are compared one by one, so an added
 * or reordered word is refused.
 */
#include "desktoptools/helper/DesktopToolsCommandPolicy.h"

#include "desktoptools/helper/DesktopAWDLInterface.h"
#include "desktoptools/helper/DesktopToolsCommandLine.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"
#include "foundation/CommandAllowList.h"
#include "foundation/SystemTools.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarnvel::DesktopToolsCommandPolicy {

namespace {

constexpr std::int64_t outputLimit = 65'536;
constexpr double toolSeconds = 5;
constexpr double requestSeconds = 15;

std::string tool(std::string_view path)
{
    return std::string(systemTool(path).value_or(""));
}

// The limit itself is allowed, but a timeout of zero, below zero or without end is not.
bool within(const ChildCommand &command, double seconds)
{
    return std::isfinite(command.timeout) && command.timeout > 0 && command.timeout <= seconds;
}

bool isRequest(const ChildCommand &command)
{
    // With -n, sudo fails instead of asking for a password. Dropping that word leaves seven, with
    // the helper's path in the program position, which is the shape parseRequest expects.
    const std::vector<std::string> &words = command.arguments;
    if (command.executable != tool("/usr/bin/sudo") || !within(command, requestSeconds) || words.size() != 8
        || words[0] != "-n" || words[1] != DesktopToolsLayout::helperExecutable())
        return false;
    // The helper's own reading of the line decides; the invoking account is sudo's to set.
    return DesktopToolsCommandLine::parseRequest(std::span(words).subspan(1), "1").has_value();
}

bool isPowerSave(const std::vector<std::string> &words, bool root)
{
    if (words.size() < 4 || words[0] != "dev" || !DesktopAWDLInterface::isSafeInterfaceName(words[1])
        || words[3] != "power_save")
        return false;
    // Four words read the setting, as in dev NAME get power_save; five words ending in on or off
    // change it and need root.
    if (words.size() == 4)
        return words[2] == "get";
    return root && words.size() == 5 && words[2] == "set" && (words[4] == "on" || words[4] == "off");
}

// Whole lists are compared, so systemctl gets no other unit, option or order of words through this
// check.
bool isGuardianControl(const std::vector<std::string> &words)
{
    const std::string guardian(DesktopToolsLayout::guardianUnitName);
    const std::vector<std::vector<std::string>> forms {
        {"show", "-p", "ActiveState", "--value", guardian},
        {"disable", "--now", guardian},
        {"daemon-reload"},
    };
    return std::ranges::find(forms, words) != forms.end();
}

bool isTool(const ChildCommand &command, uid_t effectiveUser)
{
    if (!within(command, toolSeconds))
        return false;
    const bool root = effectiveUser == 0;
    if (command.executable == tool("/usr/sbin/iw"))
        return isPowerSave(command.arguments, root);
    if (!root)
        return false;
    if (command.executable == tool("/usr/bin/systemctl") && isGuardianControl(command.arguments))
        return true;
    // sleepCommand gives the whole line with the program first, so the executable is put in front
    // of the arguments before comparing.
    std::vector<std::string> line {command.executable};
    line.insert(line.end(), command.arguments.begin(), command.arguments.end());
    return line == DesktopToolsSystemBackend::sleepCommand(true)
        || line == DesktopToolsSystemBackend::sleepCommand(false);
}

} // namespace

bool recognizes(const ChildCommand &command, uid_t effectiveUser)
{
    if (command.standardInput || command.outputLimit > outputLimit || command.executable.empty())
        return false;
    return isRequest(command) || isTool(command, effectiveUser);
}

bool recognizes(const ChildCommand &command)
{
    return recognizes(command, ::geteuid());
}

// The effective user is read whenever the rule runs, not once at registration, so a later change
// of user takes effect.
void registerRule(CommandAllowList &allowList)
{
    allowList.setRule(CommandRule::desktopTools, [](const ChildCommand &command) { return recognizes(command); });
}

} // namespace quarnvel::DesktopToolsCommandPolicy
