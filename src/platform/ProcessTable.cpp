// The reads of single processes and of the whole list. The walks for one account are in
// ProcessWalk.cpp, the samples of every process's figures in ProcessUsage.cpp, the listings in
// ProcessListing.cpp and the check of which processes have ended in ProcessPidfds.cpp.
#include "platform/ProcessTable.h"

#include "platform/ProcFileParse.h"
#include "platform/ProcFileRead.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <algorithm>

namespace quarnvel {

ProcessTable::ProcessTable(std::string procRoot)
    : m_procRoot(std::move(procRoot))
{
}

ProcessTable ProcessTable::production()
{
    return ProcessTable("/proc");
}

std::vector<ProcessInfo> ProcessTable::list() const
{
    // A table that cannot be opened or listed gives the same empty result as one without
    // processes.
    auto proc = procfs::openTable(m_procRoot);
    if (!proc)
        return {};
    auto entries = sys::listDirectory(proc->get());
    if (!entries)
        return {};
    std::vector<ProcessInfo> processes;
    for (const sys::DirectoryEntry &entry : *entries) {
        // Names that are not whole positive numbers, such as "meminfo", are no processes.
        const auto pid = wholeNumber<pid_t>(entry.name);
        if (!pid || *pid <= 0)
            continue;
        // A process may exit between the listing and this read; it is left out and the rest are
        // still read.
        if (auto info = readProcess(proc->get(), *pid))
            processes.push_back(std::move(*info));
    }
    std::ranges::sort(processes, {}, &ProcessInfo::pid);
    return processes;
}

std::vector<ProcessInfo> ProcessTable::listOwnedBy(uid_t owner) const
{
    auto processes = list();
    // The owner is known only once a process is read, so the whole table is read first and then
    // filtered.
    std::erase_if(processes, [owner](const ProcessInfo &info) { return info.owner != owner; });
    return processes;
}

std::optional<ProcessInfo> ProcessTable::find(pid_t pid) const
{
    auto info = read(pid);
    return info ? std::optional(std::move(*info)) : std::nullopt;
}

SysResult<ProcessInfo> ProcessTable::read(pid_t pid, ProcessDetail detail) const
{
    // No process has such a pid, so this gets the answer of a vanished one without opening the
    // table.
    if (pid <= 0)
        return sysFailure("read", ESRCH);
    auto proc = procfs::openTable(m_procRoot);
    if (!proc)
        return std::unexpected(proc.error());
    return readProcess(proc->get(), pid, detail);
}

SysResult<std::string> ProcessTable::executablePath(pid_t pid) const
{
    if (pid <= 0)
        return sysFailure("readlink", ESRCH);
    auto proc = procfs::openTable(m_procRoot);
    if (!proc)
        return std::unexpected(proc.error());
    auto folder = sys::openDirectoryAt(proc->get(), std::to_string(pid));
    // A pid without a folder fails with ENOENT, which is turned into ESRCH so that callers have
    // one code for a process that has gone.
    if (!folder)
        return std::unexpected(procfs::goneAsEsrch(folder.error()));
    return procfs::readExecutable(folder->get());
}

std::string ProcessTable::commandName(
    pid_t pid, const std::string &name, const std::optional<std::string> &executable) const
{
    // Only a name of exactly the greatest length can have been cut short; any shorter one is
    // already whole and costs no further read.
    if (name.size() != longestCommandName)
        return name;
    const std::string_view path = executable ? std::string_view(*executable) : std::string_view();
    // Tried with the executable's path alone first, as that needs no file. Only if the name comes
    // back unchanged is cmdline read and the name tried again with both.
    std::string whole = wholeCommandName(name, path, {});
    if (whole != name)
        return whole;
    std::string cmdline;
    const auto folder = processFolder(pid);
    // A process that has gone or hides its command line keeps the short name rather than failing.
    if (!folder || !procfs::readFile(folder->get(), "cmdline", cmdline))
        return name;
    return wholeCommandName(name, path, cmdline);
}

std::optional<std::uint64_t> ProcessTable::startTime(pid_t pid) const
{
    auto proc = procfs::openTable(m_procRoot);
    return proc ? readStartTime(proc->get(), pid) : std::nullopt;
}

// On procfs an open folder stays tied to its process: once that has exited, reads below it fail
// even if the pid has been handed out again. Callers that read several files through it therefore
// never mix two processes.
std::optional<UniqueFd> ProcessTable::processFolder(pid_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    auto proc = procfs::openTable(m_procRoot);
    if (!proc)
        return std::nullopt;
    auto folder = sys::openDirectoryAt(proc->get(), std::to_string(pid));
    return folder ? std::optional(std::move(*folder)) : std::nullopt;
}

std::optional<int> ProcessTable::openFileCount(pid_t pid) const
{
    const auto folder = processFolder(pid);
    if (!folder)
        return std::nullopt;
    auto descriptors = sys::openDirectoryAt(folder->get(), "fd");
    if (!descriptors)
        return std::nullopt;
    // Each name in "fd" is one open descriptor. For the calling process itself the count takes in
    // the folders opened here.
    auto names = sys::readDirectoryNames(descriptors->get());
    return names ? std::optional(static_cast<int>(names->names.size())) : std::nullopt;
}

std::optional<std::string> ProcessTable::workingDirectory(pid_t pid) const
{
    const auto folder = processFolder(pid);
    if (!folder)
        return std::nullopt;
    // Unlike readExecutable, this leaves a " (deleted)" that the kernel adds for a removed folder
    // in the path. A link that may not be read gives nothing.
    auto path = sys::readlinkat(folder->get(), "cwd");
    if (!path || path->empty())
        return std::nullopt;
    return std::move(*path);
}

} // namespace quarnvel
