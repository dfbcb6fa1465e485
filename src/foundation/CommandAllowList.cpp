#include "foundation/CommandAllowList.h"

#include "foundation/SystemTools.h"

#include <algorithm>
#include <string_view>

namespace quarnvel {

namespace {

constexpr std::int64_t maximumOutputOfOwnEntries = 1 << 20;

bool argumentsAre(const ChildCommand &command, std::initializer_list<std::string_view> expected)
{
    return std::equal(command.arguments.begin(), command.arguments.end(), expected.begin(), expected.end());
}

bool isTool(const ChildCommand &command, std::string_view macPath)
{
    const auto tool = systemTool(macPath);
    return tool && command.executable == *tool;
}

// The runner's own fixed entry. Its other entries (qlmanage, hdiutil, memory_pressure)
// name tools Linux does not have, so they admit nothing here.
bool isOwnEntry(const ChildCommand &command)
{
    return isTool(command, "/bin/ps") && argumentsAre(command, {"-axo", "pcpu=,comm="});
}

} // namespace

std::shared_ptr<CommandAllowList> CommandAllowList::shared()
{
    static const auto list = std::make_shared<CommandAllowList>();
    return list;
}

void CommandAllowList::setRule(CommandRule rule, Recognizer recognizer)
{
    std::lock_guard guard(m_mutex);
    m_rules[static_cast<std::size_t>(rule)] = std::move(recognizer);
}

CommandAllowList::Recognizer CommandAllowList::rule(CommandRule rule) const
{
    std::lock_guard guard(m_mutex);
    return m_rules[static_cast<std::size_t>(rule)];
}

bool CommandAllowList::recognizes(CommandRule which, const ChildCommand &command) const
{
    // Called outside the lock: a rule may take time and may consult the list itself.
    const Recognizer recognizer = rule(which);
    return recognizer && recognizer(command);
}

bool CommandAllowList::permits(const ChildCommand &command) const
{
    using enum CommandRule;
    for (const CommandRule first :
        {aiTool, diagnostics, desktopTools, appsStartup, analyzeMetadata, rootLogErase, cleanSystemHelper, fileSearch,
             packageRoute, appsRemoval}) {
        if (recognizes(first, command))
            return true;
    }
    if (command.standardInput || command.outputLimit > maximumOutputOfOwnEntries)
        return false;
    return isOwnEntry(command) || recognizes(optimizeHelper, command);
}

bool CommandAllowList::finishesCurrent(const ChildCommand &command) const
{
    using enum CommandRule;
    // The maintenance helper limits and stops its own work, so its sudo is signalled.
    const bool helperRule = recognizes(cleanSystemHelper, command);
    // An administrator prompt may always be stopped.
    if (isTool(command, "/usr/bin/osascript") && helperRule)
        return false;
    return helperRule || recognizes(rootLogErase, command)
        || (recognizes(desktopTools, command) && isTool(command, "/usr/bin/sudo"));
}

} // namespace quarnvel
