#include "platform/ProcessTable.h"

#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumProcessFileSize = 64u << 10;
constexpr std::size_t maximumInfoPlistSize = 1u << 20;
constexpr std::string_view deletedSuffix = " (deleted)";

// Field 22 of stat. The command name before it is in parentheses and may itself hold
// spaces and ')', so the fields are counted from the last ')'.
std::optional<std::uint64_t> startTime(std::string_view stat)
{
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    const auto fields = splitFields(stat.substr(close + 1), " \t\n"); // fields[0] is field 3, the state
    if (fields.size() < 20)
        return std::nullopt;
    return wholeNumber<std::uint64_t>(fields[19]);
}

// The real uid: the first number of status's "Uid:" line.
std::optional<uid_t> realUid(std::string_view status)
{
    for (const std::string_view line : splitFields(status, "\n")) {
        if (line.starts_with("Uid:")) {
            const auto fields = splitFields(line.substr(4), " \t");
            return fields.empty() ? std::nullopt : wholeNumber<uid_t>(fields[0]);
        }
    }
    return std::nullopt;
}

std::string bundleIdentifier(const std::string &bundle)
{
    auto folder = sys::openat(AT_FDCWD, bundle, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return {};
    auto contents = sys::openDirectoryAt(folder->get(), "Contents");
    if (!contents)
        return {};
    auto bytes = sys::readFileAt(contents->get(), "Info.plist", maximumInfoPlistSize);
    if (!bytes)
        return {};
    const auto info = parsePropertyList(*bytes);
    const PlistValue *identifier = info ? info->member("CFBundleIdentifier") : nullptr;
    const auto *text = identifier ? identifier->get<std::string>() : nullptr;
    return text ? *text : std::string();
}

// Nothing when the process vanished or its files make no sense.
std::optional<ProcessInfo> readProcess(int procFd, pid_t pid)
{
    auto folder = sys::openDirectoryAt(procFd, std::to_string(pid));
    if (!folder)
        return std::nullopt;
    const auto stat = sys::readFileAt(folder->get(), "stat", maximumProcessFileSize);
    const auto status = sys::readFileAt(folder->get(), "status", maximumProcessFileSize);
    if (!stat || !status)
        return std::nullopt;
    const auto started = startTime(*stat);
    const auto owner = realUid(*status);
    if (!started || !owner)
        return std::nullopt;

    ProcessInfo info;
    info.pid = pid;
    info.startTime = *started;
    info.owner = *owner;
    // Kernel threads have no executable, and other users' processes hide theirs.
    if (auto executable = sys::readlinkat(folder->get(), "exe")) {
        if (executable->ends_with(deletedSuffix))
            executable->resize(executable->size() - deletedSuffix.size());
        info.executablePath = std::move(*executable);
    }
    if (auto bundle = enclosingBundle(info.executablePath)) {
        info.bundlePath = std::move(*bundle);
        info.bundleIdentifier = bundleIdentifier(info.bundlePath);
    }
    return info;
}

} // namespace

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
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return {};
    auto entries = sys::listDirectory(proc->get());
    if (!entries)
        return {};
    std::vector<ProcessInfo> processes;
    for (const sys::DirectoryEntry &entry : *entries) {
        const auto pid = wholeNumber<pid_t>(entry.name);
        if (!pid || *pid <= 0)
            continue;
        if (auto info = readProcess(proc->get(), *pid))
            processes.push_back(std::move(*info));
    }
    std::ranges::sort(processes, {}, &ProcessInfo::pid);
    return processes;
}

std::vector<ProcessInfo> ProcessTable::listOwnedBy(uid_t owner) const
{
    auto processes = list();
    std::erase_if(processes, [owner](const ProcessInfo &info) { return info.owner != owner; });
    return processes;
}

std::optional<ProcessInfo> ProcessTable::find(pid_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::nullopt;
    return readProcess(proc->get(), pid);
}

std::optional<std::string> enclosingBundle(const std::string &path)
{
    const auto components = splitFields(path, "/");
    // The last component is the object itself, not a folder that encloses it.
    for (std::size_t i = components.size(); i-- > 1;) {
        const std::string_view folder = components[i - 1];
        if (folder.size() <= 4 || !folder.ends_with(".app"))
            continue;
        std::string bundle = path.starts_with('/') ? "/" : "";
        for (std::size_t j = 0; j < i; ++j)
            bundle.append(j > 0 ? "/" : "").append(components[j]);
        return bundle;
    }
    return std::nullopt;
}

} // namespace quarnvel
