/*
 * Decides whether a child command may start and, if so, hands it to superviseChild, which does the
 * starting and supervising. A runner works in one of two modes, chosen by whether m_fixtureRoot is
 * set: without it the allow list judges the command, with it only executables registered below the
 * fixture root are admitted. The run method checks for a stop request, then validates, then picks
 * the stopping rule and environment. In fixture mode, validation goes back through the
 * fixtureRunner factory, so the conditions for building such a runner are also the conditions for
 * each of its runs.
 */
#include "foundation/ChildProcessRunner.h"

#include "foundation/ChildSupervisor.h"
#include "foundation/PathWalk.h"
#include "foundation/Uuid.h"
#include "platform/HomeLayout.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"

#include <algorithm>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::string_view fixturePrefix = "QuarnvelOptimizeFixture-";

using Refusal = std::unexpected<ChildCommandError>;

// Returning the unexpected wrapper lets one helper serve functions whose expected value types
// differ.
Refusal refused(std::string message)
{
    return Refusal(ChildCommandError::refused(std::move(message)));
}

bool ownedByCurrentUser(const RawStat &info)
{
    return info.owner == ::geteuid();
}

// Root "/tmp/r" with components "bin" and "tool" gives "/tmp/r/bin/tool". Registration and lookup
// both build their paths here, so the set compares like with like.
std::string joined(const std::string &root, const std::vector<std::string> &components)
{
    std::string path = root;
    for (const std::string &component : components)
        path += "/" + component;
    return path;
}

// The executable's path in the registered form: the canonical root and its components.
std::expected<std::string, ChildCommandError> registeredPath(const std::string &executable, const std::string &root)
{
    auto components = relativeComponents(executable, root);
    if (!components)
        return refused(components.error());
    return joined(root, *components);
}

} // namespace

ChildProcessRunner::ChildProcessRunner(
    std::shared_ptr<const CommandAllowList> allowList, std::string temporaryFolder)
    : m_allowList(std::move(allowList))
    , m_temporaryFolder(std::move(temporaryFolder))
{
}

ChildProcessRunner ChildProcessRunner::production()
{
    return ChildProcessRunner(CommandAllowList::shared(), temporaryFolderFromEnvironment(::getuid()));
}

std::expected<ChildProcessRunner, ChildCommandError> ChildProcessRunner::fixtureRunner(const std::string &root,
    const std::vector<std::string> &executables, const std::vector<std::string> &finishCurrentExecutables,
    std::string temporaryFolder)
{
    // Everything below uses the canonical spelling, which also becomes m_fixtureRoot and the
    // prefix of each registered path.
    const std::string canonicalRoot = nofollow::canonicalPath(root);
    auto rootFd = openFolderWithoutLinks(canonicalRoot);
    if (!rootFd)
        return refused(rootFd.error());
    const std::string name = canonicalRoot.substr(canonicalRoot.rfind('/') + 1);
    if (name.substr(0, fixturePrefix.size()) != fixturePrefix || !Uuid::fromString(name.substr(fixturePrefix.size())))
        return refused("An explicitly named UUID fixture root is required.");
    // Both lookups go through the open descriptor, so they concern the folder that was opened even
    // if its path is renamed meanwhile.
    auto rootInfo = sys::fstat(rootFd->get());
    auto marker = sys::statAt(rootFd->get(), ".fixture-owner");
    if (!rootInfo || !ownedByCurrentUser(*rootInfo) || !marker || !marker->isRegular() || !ownedByCurrentUser(*marker))
        return refused("Fixture ownership marker is missing or invalid.");

    // With a null allow list, permitsProductionCommand is false for every command, so a fixture
    // runner cannot admit a production one.
    ChildProcessRunner runner(
        nullptr, temporaryFolder.empty() ? temporaryFolderFromEnvironment(::getuid()) : std::move(temporaryFolder));
    runner.m_fixtureRoot = canonicalRoot;
    for (const std::string &executable : executables) {
        auto components = relativeComponents(executable, canonicalRoot);
        if (!components)
            return refused(components.error());
        auto parent = openParent(*components, rootFd->get());
        if (!parent)
            return refused(parent.error());
        auto info = sys::statAt(parent->get(), components->back());
        // A link count of 1 means no second name exists through which the file could be changed
        // from elsewhere. One execute bit is enough: 0700 & 0111 is 0100, while 0644 & 0111 is 0.
        if (!info || !info->isRegular() || !ownedByCurrentUser(*info) || info->links != 1 || (info->mode & 0111) == 0)
            return refused("Invalid fixture executable.");
        runner.m_fixtureExecutables.insert(joined(canonicalRoot, *components));
    }
    // Runs after the first loop because each entry must already be in m_fixtureExecutables.
    for (const std::string &executable : finishCurrentExecutables) {
        auto path = registeredPath(executable, canonicalRoot);
        if (!path)
            return std::unexpected(path.error());
        if (!runner.m_fixtureExecutables.contains(*path))
            return refused("Finish-current fixtures must also be registered executables.");
        runner.m_fixtureFinishCurrentExecutables.insert(*path);
    }
    return runner;
}

bool ChildProcessRunner::permitsProductionCommand(const ChildCommand &command) const
{
    return m_allowList && m_allowList->permits(command);
}

std::expected<void, ChildCommandError> ChildProcessRunner::validate(const ChildCommand &command) const
{
    // Arguments reach the child as C strings, which end at the first NUL; the child would see less
    // than the allow rule judged.
    const auto hasNul = [](const std::string &text) { return text.find('\0') != std::string::npos; };
    if (command.executable.empty() || command.executable[0] != '/'
        || std::any_of(command.arguments.begin(), command.arguments.end(), hasNul) || hasNul(command.executable))
        return refused("Invalid command arguments.");
    // Names take only A to Z and underscore, and may not be empty: "A_B=1" passes, "Ab=1", "A1=1"
    // and "=1" do not. PATH and LC_ALL are refused because ChildSettings already fixes them.
    const auto isVariable = [&](const std::string &entry) {
        const std::size_t equals = entry.find('=');
        return equals != 0 && equals != std::string::npos && !hasNul(entry)
            && std::all_of(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(equals),
                [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; })
            && !entry.starts_with("PATH=") && !entry.starts_with("LC_ALL=");
    };
    if (!std::all_of(command.environment.begin(), command.environment.end(), isVariable))
        return refused("Invalid command environment.");
    // The limit is inclusive: exactly 67108864 bytes still pass.
    if (command.standardInput && command.standardInput->size() > maximumInputBytes)
        return refused("Command input exceeds the bounded helper protocol.");
    if (!m_fixtureRoot) {
        if (!permitsProductionCommand(command))
            return refused("This command is outside the implemented maintenance catalog.");
        return {};
    }
    auto path = registeredPath(command.executable, *m_fixtureRoot);
    if (!path)
        return std::unexpected(path.error());
    if (!m_fixtureExecutables.contains(*path))
        return refused("Executable was not authorized for this fixture.");
    // The marker and the executable are checked on disk again at every run.
    auto again = fixtureRunner(*m_fixtureRoot, {command.executable}, {}, m_temporaryFolder);
    // Only success matters here; the rebuilt runner is discarded, which is why it needs no
    // finish-current list.
    if (!again)
        return std::unexpected(again.error());
    return {};
}

bool ChildProcessRunner::finishesCurrent(const ChildCommand &command) const
{
    if (m_fixtureRoot)
        return m_fixtureFinishCurrentExecutables.contains(command.executable);
    return m_allowList && m_allowList->finishesCurrent(command);
}

std::expected<ChildCommandResult, ChildCommandError> ChildProcessRunner::run(
    const ChildCommand &command, std::stop_token stop) const
{
    // Comes before validation, so a cancelled caller gets the cancelled kind and not a refusal.
    // Later stop requests are left to superviseChild.
    if (stop.stop_requested())
        return std::unexpected(ChildCommandError::cancelledBeforeStart());
    if (auto valid = validate(command); !valid)
        return std::unexpected(valid.error());
    ChildSettings settings;
    settings.stopping = finishesCurrent(command) ? ChildStopping::finishCurrent : ChildStopping::signal;
    // Appends to the default entries, so PATH and LC_ALL stay in place: one extra variable makes
    // three.
    settings.environment.insert(settings.environment.end(), command.environment.begin(), command.environment.end());
    return superviseChild(command, settings, m_temporaryFolder, stop);
}

} // namespace quarnvel
