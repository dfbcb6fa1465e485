#include "platform/ProcessTable.h"

#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <tuple>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumProcessFileSize = 64u << 10;
constexpr std::size_t maximumInfoPlistSize = 1u << 20;
constexpr std::string_view deletedSuffix = " (deleted)";

// A line "Key:<blanks>number[ kB]" of status, in bytes where the kernel gives kB.
std::optional<std::uint64_t> statusFigure(std::string_view line, std::string_view key)
{
    if (!line.starts_with(key))
        return std::nullopt;
    const auto fields = splitFields(line.substr(key.size()), " \t");
    if (fields.empty())
        return std::nullopt;
    const auto value = wholeNumber<std::uint64_t>(fields[0]);
    if (value && fields.size() > 1 && fields[1] == "kB")
        return *value > UINT64_MAX / 1024 ? std::nullopt : std::optional(*value * 1024);
    return value;
}

// Reads a small kernel file into buffer, keeping its room from call to call. procfs hands
// out a file's whole text to one read that has room for it, as a regular file does, so a
// short read is the end: no statx and no read of nothing are spent on the thousand
// processes of a sample.
// The whole text of an open kernel file from its start: a kept file is read again this way.
bool readFrom(int fd, std::string &buffer)
{
    buffer.resize(std::max<std::size_t>(buffer.capacity(), 4096));
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data() + used, buffer.size() - used, static_cast<off_t>(used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        used += static_cast<std::size_t>(n);
        if (n == 0 || used < buffer.size())
            break;
        if (buffer.size() >= maximumProcessFileSize)
            return false;
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(used);
    return true;
}

constexpr int processFileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

bool isProcfs(int fd)
{
    struct statfs info { };
    return ::fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

bool readInto(int dirFd, const char *name, std::string &buffer)
{
    const int fd = ::openat(dirFd, name, processFileFlags);
    if (fd < 0)
        return false;
    const UniqueFd file(fd);
    return readFrom(fd, buffer);
}

// The error of a read below /proc/PID: ENOENT and ESRCH both mean the process has gone.
SysError gone(const SysError &error)
{
    return error.code == ENOENT ? SysError {error.call, ESRCH} : error;
}

SysResult<std::string> executableOf(int dirFd, const std::string &link = "exe")
{
    // Kernel threads have no executable, and other users' processes hide theirs.
    auto executable = sys::readlinkat(dirFd, link);
    if (!executable)
        return std::unexpected(executable.error());
    if (executable->ends_with(deletedSuffix))
        executable->resize(executable->size() - deletedSuffix.size());
    return executable;
}

std::uint64_t ticksToNanoseconds(std::uint64_t ticks)
{
    static const long perSecond = ::sysconf(_SC_CLK_TCK);
    const auto rate = static_cast<std::uint64_t>(perSecond > 0 ? perSecond : 100);
    const std::uint64_t nanoseconds = 1'000'000'000 / rate;
    return ticks > UINT64_MAX / nanoseconds ? UINT64_MAX : ticks * nanoseconds;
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

std::optional<unsigned char> hexByte(std::string_view digits)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return static_cast<unsigned char>(value);
}

// systemd's escaping of unit names: "\xNN" stands for the byte NN.
std::string unescapedUnitName(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            if (const auto byte = hexByte(text.substr(i + 2, 2))) {
                result.push_back(static_cast<char>(*byte));
                i += 3;
                continue;
            }
        }
        result.push_back(text[i]);
    }
    return result;
}

// The application id a desktop gives the scope or service it starts an application in:
// "app[-<launcher>]-<id>-<random>.scope" or "app[-<launcher>]-<id>[@<random>].service",
// where dashes inside the id are escaped.
std::string cgroupApplicationId(std::string_view cgroup)
{
    // The unified hierarchy's path names the process's own unit last.
    const std::string path = parseUnifiedCgroup(cgroup);
    const std::string_view unit = std::string_view(path).substr(path.rfind('/') + 1);
    if (!unit.starts_with("app-"))
        return {};
    std::string_view name = unit.substr(4);
    if (name.ends_with(".scope")) {
        name.remove_suffix(6);
        const auto dash = name.rfind('-');
        if (dash == std::string_view::npos)
            return {};
        name = name.substr(0, dash);
    } else if (name.ends_with(".service")) {
        name.remove_suffix(8);
        name = name.substr(0, name.find('@'));
    } else {
        return {};
    }
    const auto dash = name.rfind('-');
    if (dash != std::string_view::npos)
        name = name.substr(dash + 1); // after the launcher
    return name.empty() ? std::string() : unescapedUnitName(name);
}

// The "name" of the [Application] group of a Flatpak sandbox's .flatpak-info.
std::string flatpakApplicationId(std::string_view info)
{
    bool inApplication = false;
    for (const std::string_view line : splitFields(info, "\n")) {
        if (line.starts_with('['))
            inApplication = line == "[Application]";
        else if (inApplication && line.starts_with("name="))
            return std::string(line.substr(5));
    }
    return {};
}

// Outside a "*.app" bundle: the application id of the process's scope, else of its
// Flatpak sandbox. folder is the process's folder below dirFd ("PID/"), empty for dirFd itself.
std::string applicationId(int dirFd, const std::string &folder = {})
{
    if (std::string cgroup; readInto(dirFd, (folder + "cgroup").c_str(), cgroup)) {
        if (std::string id = cgroupApplicationId(cgroup); !id.empty())
            return id;
    }
    // "root" is the process's root folder as the kernel links it; only a sandbox has the file.
    auto info = sys::readFileAt(dirFd, folder + "root/.flatpak-info", maximumProcessFileSize);
    return info ? flatpakApplicationId(*info) : std::string();
}

// The application of a process whose executable is read: its bundle's, else its scope's or sandbox's.
void readApplication(ProcessInfo &info, int dirFd, const std::string &folder = {})
{
    if (auto bundle = enclosingBundle(info.executablePath)) {
        info.bundlePath = std::move(*bundle);
        info.bundleIdentifier = bundleIdentifier(info.bundlePath);
    }
    if (info.bundleIdentifier.empty())
        info.bundleIdentifier = applicationId(dirFd, folder);
}

// ESRCH when the process vanished, EINVAL when its files make no sense.
SysResult<ProcessInfo> readProcess(int procFd, pid_t pid, ProcessDetail detail = ProcessDetail::withApplication)
{
    auto folder = sys::openDirectoryAt(procFd, std::to_string(pid));
    if (!folder)
        return std::unexpected(gone(folder.error()));
    const auto stat = sys::readFileAt(folder->get(), "stat", maximumProcessFileSize);
    if (!stat)
        return std::unexpected(gone(stat.error()));
    const auto status = sys::readFileAt(folder->get(), "status", maximumProcessFileSize);
    if (!status)
        return std::unexpected(gone(status.error()));
    const auto fields = parseProcessStat(*stat);
    const auto owner = parseProcessStatus(*status).owner;
    if (!fields || !owner)
        return sysFailure("stat", EINVAL);

    ProcessInfo info;
    info.pid = pid;
    info.parent = fields->parent;
    info.startTime = fields->startTime;
    info.owner = *owner;
    info.zombie = fields->state == 'Z' || fields->state == 'X';
    info.state = fields->state;
    if (auto executable = executableOf(folder->get()))
        info.executablePath = std::move(*executable);
    else
        info.executableError = executable.error().code;
    if (auto cmdline = sys::readFileAt(folder->get(), "cmdline", maximumProcessFileSize)) {
        if (auto name = parseCommandName(*cmdline))
            info.commandName = std::move(*name);
    }
    if (detail == ProcessDetail::withApplication)
        readApplication(info, folder->get());
    return info;
}

// An owner's process for a walk: its executable and application, or all that readProcess
// reads where the executable cannot be read (an exited or undumpable process).
SysResult<ProcessInfo> readOwned(int procFd, pid_t pid, uid_t owner)
{
    const std::string folder = std::to_string(pid) + "/";
    auto executable = executableOf(procFd, folder + "exe");
    if (!executable)
        return readProcess(procFd, pid);
    ProcessInfo info;
    info.pid = pid;
    info.owner = owner;
    info.executablePath = std::move(*executable);
    readApplication(info, procFd, folder);
    return info;
}

// The ids listed in the table; EOVERFLOW when it holds more than limit.
SysResult<std::vector<pid_t>> listedIds(int procFd, std::size_t limit)
{
    auto names = sys::readDirectoryNames(procFd);
    if (!names)
        return std::unexpected(names.error());
    std::vector<pid_t> ids;
    for (const std::string &name : names->names) {
        const auto pid = wholeNumber<pid_t>(name);
        if (!pid || *pid <= 0)
            continue;
        if (ids.size() == limit)
            return sysFailure("readdir", EOVERFLOW);
        ids.push_back(*pid);
    }
    return ids;
}

// "PID/name" below /proc, without an allocation: a thousand processes are read each time.
struct ProcessFile {
    ProcessFile(pid_t pid)
    {
        const auto [end, error] = std::to_chars(text, text + 16, pid);
        folderEnd = error == std::errc() ? end : text;
        *folderEnd++ = '/';
    }
    const char *operator()(std::string_view name)
    {
        const std::size_t length = std::min(name.size(), sizeof text - 1 - static_cast<std::size_t>(folderEnd - text));
        *std::copy_n(name.data(), length, folderEnd) = '\0';
        return text;
    }
    char text[48];
    char *folderEnd;
};

// Each file is opened below /proc by the pid, with no descriptor of the process's folder:
// two fewer calls for each process, and a pid reused between two reads a microsecond apart
// is not worth them. buffer is scratch room the caller keeps for the next process.
// A process's stat through its kept file, else opened, and kept while there is room.
bool readStat(int procFd, pid_t pid, const char *name, std::string &buffer, std::unordered_map<pid_t, UniqueFd> *kept,
    std::size_t capacity)
{
    if (!kept)
        return readInto(procFd, name, buffer);
    if (const auto file = kept->find(pid); file != kept->end()) {
        if (readFrom(file->second.get(), buffer))
            return true;
        kept->erase(file); // the process has exited; its pid may name another by now
    }
    UniqueFd file(::openat(procFd, name, processFileFlags));
    if (!file || !readFrom(file.get(), buffer))
        return false;
    if (kept->size() < capacity)
        kept->emplace(pid, std::move(file));
    return true;
}

std::optional<ProcessUsage> readUsage(int procFd, pid_t pid, const ProcessTable::UsageChoice &choice,
    std::string &buffer, std::unordered_map<pid_t, UniqueFd> *kept = nullptr, std::size_t capacity = 0)
{
    ProcessFile file(pid);
    if (!readStat(procFd, pid, file("stat"), buffer, kept, capacity))
        return std::nullopt;
    const auto fields = parseProcessStat(buffer);
    if (!fields)
        return std::nullopt;
    ProcessUsage usage {.pid = pid,
        .parent = fields->parent,
        .startTime = fields->startTime,
        .owner = 0,
        .name = fields->name,
        .cpuNanoseconds = ticksToNanoseconds(fields->userTicks + fields->systemTicks),
        .runNanoseconds = std::nullopt,
        .residentBytes = 0,
        .threads = 0,
        .readBytes = 0,
        .writtenBytes = 0,
        .cgroup = {}};
    const auto read = choice ? choice(pid, usage.startTime, usage.cpuNanoseconds) : ProcessTable::UsageRead::all;
    if (read == ProcessTable::UsageRead::statOnly)
        return usage;
    if (!readInto(procFd, file("status"), buffer))
        return std::nullopt;
    const ProcessStatus figures = parseProcessStatus(buffer);
    if (!figures.owner)
        return std::nullopt;
    usage.owner = *figures.owner;
    usage.residentBytes = figures.residentBytes;
    usage.threads = figures.threads;
    if (figures.threads == 1 && readInto(procFd, file("schedstat"), buffer)) {
        const auto numbers = splitFields(buffer, " \n");
        if (const auto runTime = numbers.empty() ? std::nullopt : wholeNumber<std::uint64_t>(numbers[0]);
            runTime && *runTime > 0)
            usage.runNanoseconds = *runTime;
    }
    if (readInto(procFd, file("io"), buffer))
        std::tie(usage.readBytes, usage.writtenBytes) = parseProcessIO(buffer);
    if (read == ProcessTable::UsageRead::all && readInto(procFd, file("cgroup"), buffer))
        usage.cgroup = parseUnifiedCgroup(buffer);
    return usage;
}

} // namespace

std::optional<ProcessStat> parseProcessStat(std::string_view stat)
{
    // The command name is in parentheses and may itself hold spaces and ')', so the
    // fields are counted from the last ')'.
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    const auto fields = splitFields(stat.substr(close + 1), " \t\n"); // fields[0] is field 3, the state
    if (fields.size() < 20)
        return std::nullopt;
    const auto parent = wholeNumber<pid_t>(fields[1]);
    const auto user = wholeNumber<std::uint64_t>(fields[11]);
    const auto system = wholeNumber<std::uint64_t>(fields[12]);
    const auto started = wholeNumber<std::uint64_t>(fields[19]);
    if (!parent || !user || !system || !started || *user > UINT64_MAX - *system)
        return std::nullopt;
    return ProcessStat {.name = std::string(stat.substr(open + 1, close - open - 1)),
        .state = fields[0].size() == 1 ? fields[0][0] : '\0',
        .parent = *parent,
        .userTicks = *user,
        .systemTicks = *system,
        .startTime = *started};
}

std::optional<std::string> parseCommandName(std::string_view cmdline)
{
    const std::string_view first = cmdline.substr(0, cmdline.find('\0'));
    if (first.empty())
        return std::nullopt;
    return std::string(first);
}

ProcessStatus parseProcessStatus(std::string_view status)
{
    ProcessStatus result;
    std::uint64_t anonymous = 0;
    std::uint64_t shared = 0;
    for (const std::string_view line : splitFields(status, "\n")) {
        if (line.starts_with("Uid:")) {
            const auto fields = splitFields(line.substr(4), " \t");
            result.owner = fields.empty() ? std::nullopt : wholeNumber<uid_t>(fields[0]);
        } else if (const auto threads = statusFigure(line, "Threads:")) {
            result.threads = *threads > 1'000'000'000 ? 0 : static_cast<int>(*threads);
        } else if (const auto bytes = statusFigure(line, "RssAnon:")) {
            anonymous = *bytes;
        } else if (const auto bytes = statusFigure(line, "RssShmem:")) {
            shared = *bytes;
        }
    }
    result.residentBytes = anonymous > UINT64_MAX - shared ? UINT64_MAX : anonymous + shared;
    return result;
}

std::pair<std::uint64_t, std::uint64_t> parseProcessIO(std::string_view io)
{
    std::pair<std::uint64_t, std::uint64_t> result {0, 0};
    for (const std::string_view line : splitFields(io, "\n")) {
        if (const auto bytes = statusFigure(line, "read_bytes:"))
            result.first = *bytes;
        else if (const auto bytes = statusFigure(line, "write_bytes:"))
            result.second = *bytes;
    }
    return result;
}

std::string parseUnifiedCgroup(std::string_view cgroup)
{
    for (const std::string_view line : splitFields(cgroup, "\n")) {
        if (line.starts_with("0::"))
            return std::string(line.substr(3));
    }
    return {};
}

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
    auto info = read(pid);
    return info ? std::optional(std::move(*info)) : std::nullopt;
}

SysResult<ProcessInfo> ProcessTable::read(pid_t pid, ProcessDetail detail) const
{
    if (pid <= 0)
        return sysFailure("read", ESRCH);
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::unexpected(proc.error());
    return readProcess(proc->get(), pid, detail);
}

SysResult<std::vector<pid_t>> ProcessTable::processIds(std::size_t limit) const
{
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::unexpected(proc.error());
    return listedIds(proc->get(), limit);
}

SysResult<void> ProcessTable::visitOwnedBy(uid_t owner, std::size_t limit, const ProcessVisit &visit) const
{
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::unexpected(proc.error());
    const auto ids = listedIds(proc->get(), limit);
    if (!ids)
        return std::unexpected(ids.error());
    // Only procfs gives a process's folder its owner; a fixture tree's are all its maker's.
    const bool foldersTellOwner = isProcfs(proc->get());
    std::string buffer;
    const auto read = [&](pid_t pid) -> SysResult<ProcessInfo> {
        ProcessFile file(pid);
        if (foldersTellOwner) {
            struct stat folder { };
            if (::fstatat(proc->get(), file(""), &folder, AT_SYMLINK_NOFOLLOW) != 0)
                return std::unexpected(gone(SysError {"stat", errno}));
            if (folder.st_uid == owner)
                return readOwned(proc->get(), pid, owner);
        }
        if (!readInto(proc->get(), file("status"), buffer))
            return std::unexpected(gone(SysError {"open", errno}));
        const auto status = parseProcessStatus(buffer).owner;
        if (!status)
            return sysFailure("status", EINVAL);
        if (*status == owner)
            return readOwned(proc->get(), pid, owner);
        ProcessInfo other;
        other.pid = pid;
        other.owner = *status;
        return other;
    };
    for (const pid_t pid : *ids) {
        if (!visit(pid, read(pid)))
            break;
    }
    return {};
}

SysResult<std::string> ProcessTable::executablePath(pid_t pid) const
{
    if (pid <= 0)
        return sysFailure("readlink", ESRCH);
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::unexpected(proc.error());
    auto folder = sys::openDirectoryAt(proc->get(), std::to_string(pid));
    if (!folder)
        return std::unexpected(gone(folder.error()));
    return executableOf(folder->get());
}

std::vector<ProcessUsage> ProcessTable::usage(const UsageChoice &choice, ProcessStatFiles *kept) const
{
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return {};
    auto names = sys::readDirectoryNames(proc->get());
    if (!names)
        return {};
    if (kept && !isProcfs(proc->get()))
        kept = nullptr;
    std::vector<ProcessUsage> processes;
    processes.reserve(names->names.size());
    std::vector<pid_t> listed;
    listed.reserve(names->names.size());
    std::string buffer;
    for (const std::string &name : names->names) {
        const auto pid = wholeNumber<pid_t>(name);
        if (!pid || *pid <= 0)
            continue;
        listed.push_back(*pid);
        if (auto usage = readUsage(
                proc->get(), *pid, choice, buffer, kept ? &kept->m_files : nullptr, kept ? kept->m_capacity : 0))
            processes.push_back(std::move(*usage));
    }
    std::ranges::sort(processes, {}, &ProcessUsage::pid);
    if (kept) {
        std::ranges::sort(listed);
        std::erase_if(kept->m_files, [&](const auto &file) { return !std::ranges::binary_search(listed, file.first); });
    }
    return processes;
}

ProcessStatFiles::ProcessStatFiles(std::size_t capacity)
    : m_capacity(capacity)
{
}

std::size_t ProcessStatFiles::defaultCapacity()
{
    constexpr std::size_t most = 4096;
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    return limit.rlim_cur == RLIM_INFINITY ? most : std::min<std::size_t>(most, limit.rlim_cur / 4);
}

std::optional<std::uint64_t> ProcessTable::startTime(pid_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    std::string buffer;
    if (!proc || !readInto(proc->get(), (std::to_string(pid) + "/stat").c_str(), buffer))
        return std::nullopt;
    const auto fields = parseProcessStat(buffer);
    return fields ? std::optional(fields->startTime) : std::nullopt;
}

std::optional<UniqueFd> ProcessTable::processFolder(pid_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::nullopt;
    auto folder = sys::openDirectoryAt(proc->get(), std::to_string(pid));
    return folder ? std::optional(std::move(*folder)) : std::nullopt;
}

std::optional<ProcessUsage> ProcessTable::usageOf(pid_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    std::string buffer;
    return proc ? readUsage(proc->get(), pid, {}, buffer) : std::nullopt;
}

std::optional<int> ProcessTable::openFileCount(pid_t pid) const
{
    const auto folder = processFolder(pid);
    if (!folder)
        return std::nullopt;
    auto descriptors = sys::openDirectoryAt(folder->get(), "fd");
    if (!descriptors)
        return std::nullopt;
    auto names = sys::readDirectoryNames(descriptors->get());
    return names ? std::optional(static_cast<int>(names->names.size())) : std::nullopt;
}

std::optional<std::string> ProcessTable::workingDirectory(pid_t pid) const
{
    const auto folder = processFolder(pid);
    if (!folder)
        return std::nullopt;
    auto path = sys::readlinkat(folder->get(), "cwd");
    if (!path || path->empty())
        return std::nullopt;
    return std::move(*path);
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
