#include "platform/ProcessTable.h"

#include "platform/PropertyList.h"
#include "platform/Sys.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumProcessFileSize = 64u << 10;
constexpr std::size_t maximumInfoPlistSize = 1u << 20;
constexpr std::string_view deletedSuffix = " (deleted)";

template <typename T> std::optional<T> wholeNumber(std::string_view text)
{
    T value {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
        if (end > start)
            result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Field 22 of stat. The command name before it is in parentheses and may itself hold
// spaces and ')', so the fields are counted from the last ')'.
std::optional<std::uint64_t> startTime(std::string_view stat)
{
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    const auto fields = words(stat.substr(close + 1)); // fields[0] is field 3, the state
    if (fields.size() < 20)
        return std::nullopt;
    return wholeNumber<std::uint64_t>(fields[19]);
}

// The real uid: the first number of status's "Uid:" line.
std::optional<uid_t> realUid(std::string_view status)
{
    for (std::size_t start = 0; start < status.size();) {
        const std::size_t end = std::min(status.find('\n', start), status.size());
        const std::string_view line = status.substr(start, end - start);
        if (line.starts_with("Uid:")) {
            const auto fields = words(line.substr(4));
            return fields.empty() ? std::nullopt : wholeNumber<uid_t>(fields[0]);
        }
        start = end + 1;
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
    const auto components = [&] {
        std::vector<std::string_view> result;
        for (std::string_view rest = path; !rest.empty();) {
            const std::size_t slash = std::min(rest.find('/'), rest.size());
            if (slash > 0)
                result.push_back(rest.substr(0, slash));
            rest.remove_prefix(std::min(slash + 1, rest.size()));
        }
        return result;
    }();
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
