#include "platform/ProcessTable.h"

#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <iterator>
#include <linux/magic.h>
#include <poll.h>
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

// The next run of text between blanks, tabs or new lines, with text moved past it; empty
// at the end. The parsers walk the fields in place: a sample parses a thousand processes.
std::string_view nextField(std::string_view &text)
{
    constexpr std::string_view blanks = " \t\n";
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find_first_of(blanks), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

// The next line of text, with text moved past it.
std::string_view nextLine(std::string_view &text)
{
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

// A line "Key:<blanks>number[ kB]" of status, in bytes where the kernel gives kB.
std::optional<std::uint64_t> statusFigure(std::string_view line, std::string_view key)
{
    if (!line.starts_with(key))
        return std::nullopt;
    line.remove_prefix(key.size());
    const auto value = wholeNumber<std::uint64_t>(nextField(line));
    if (value && nextField(line) == "kB")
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
        if (buffer.size() >= maximumProcessFileSize) {
            errno = EFBIG;
            return false;
        }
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

// Whether the table is procfs of this process's own PID namespace, whose pids are the ones
// that calls taking a pid (pidfd_open, a process's CPU clock) mean: its "self" is our pid.
bool namesOwnPids(int procFd)
{
    if (!isProcfs(procFd))
        return false;
    char self[16];
    const ssize_t length = ::readlinkat(procFd, "self", self, sizeof self);
    return length > 0 && wholeNumber<pid_t>(std::string_view(self, static_cast<std::size_t>(length))) == ::getpid();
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
// A file through its kept descriptor, else opened and then kept there; without one, opened and closed.
bool readKept(int procFd, const char *name, UniqueFd *kept, std::string &buffer)
{
    if (!kept)
        return readInto(procFd, name, buffer);
    if (*kept) {
        if (readFrom(kept->get(), buffer))
            return true;
        kept->reset(); // the process has exited, or the file is closed to us now
        return false;
    }
    UniqueFd file(::openat(procFd, name, processFileFlags));
    if (!file || !readFrom(file.get(), buffer))
        return false;
    *kept = std::move(file);
    return true;
}

std::uint64_t ticksToNanoseconds(std::uint64_t ticks)
{
    static const long perSecond = ::sysconf(_SC_CLK_TCK);
    const auto rate = static_cast<std::uint64_t>(perSecond > 0 ? perSecond : 100);
    const std::uint64_t nanoseconds = 1'000'000'000 / rate;
    return ticks > UINT64_MAX / nanoseconds ? UINT64_MAX : ticks * nanoseconds;
}

// The CPU time of all of a process's threads, ended ones included: its process CPU clock, whose
// id the kernel makes from the pid (what clock_getcpuclockid hands out, without the call it
// spends checking the pid). Cheaper than stat, which also walks the threads but formats fifty
// fields. The pid is of the caller's own namespace.
std::optional<std::uint64_t> processClock(pid_t pid)
{
    constexpr clockid_t schedulerClock = 2;
    const auto clock = static_cast<clockid_t>(static_cast<unsigned>(~pid) << 3) | schedulerClock;
    timespec time {};
    if (::clock_gettime(clock, &time) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(time.tv_nsec);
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

// Outside a "*.app" bundle: the application id of the process's scope, from the text of its
// cgroup file (empty where it could not be read), else of its Flatpak sandbox. folder is the
// process's folder below dirFd ("PID/"), empty for dirFd itself. sandbox, where given, holds
// the sandbox's id as found before, or is where it is put once read.
std::string applicationId(
    int dirFd, const std::string &folder, std::string_view cgroup, std::optional<std::string> *sandbox = nullptr)
{
    if (std::string id = cgroupApplicationId(cgroup); !id.empty())
        return id;
    if (sandbox && *sandbox)
        return **sandbox;
    // "root" is the process's root folder as the kernel links it; only a sandbox has the file.
    auto info = sys::readFileAt(dirFd, folder + "root/.flatpak-info", maximumProcessFileSize);
    std::string id = info ? flatpakApplicationId(*info) : std::string();
    if (sandbox && (info || info.error().code == ENOENT))
        *sandbox = id;
    return id;
}

// The application of a process whose executable is read: its bundle's, else its scope's or
// sandbox's. The cgroup file is read through kept, see readKept; sandbox as applicationId.
void readApplication(ProcessInfo &info, int dirFd, const std::string &folder = {}, UniqueFd *kept = nullptr,
    std::optional<std::string> *sandbox = nullptr)
{
    if (auto bundle = enclosingBundle(info.executablePath)) {
        info.bundlePath = std::move(*bundle);
        info.bundleIdentifier = bundleIdentifier(info.bundlePath);
    }
    if (!info.bundleIdentifier.empty())
        return;
    std::string cgroup;
    if (!readKept(dirFd, (folder + "cgroup").c_str(), kept, cgroup))
        cgroup.clear();
    info.bundleIdentifier = applicationId(dirFd, folder, cgroup, sandbox);
}

// ESRCH when the process vanished, EINVAL when its files make no sense. A known owner
// (the account its folder belongs to) spares the read of status; withCommand false, the
// read of cmdline. Its files are read as a sample reads them, by the pid below /proc, one
// open, read and close each.
SysResult<ProcessInfo> readProcess(int procFd, pid_t pid, ProcessDetail detail = ProcessDetail::withApplication,
    std::optional<uid_t> owner = std::nullopt, bool withCommand = true, UniqueFd *keptCgroup = nullptr)
{
    ProcessFile file(pid);
    std::string buffer;
    if (!readInto(procFd, file("stat"), buffer))
        return std::unexpected(gone(SysError {"open", errno}));
    const auto fields = parseProcessStat(buffer);
    if (!owner) {
        if (!readInto(procFd, file("status"), buffer))
            return std::unexpected(gone(SysError {"open", errno}));
        owner = parseProcessStatus(buffer).owner;
    }
    if (!fields || !owner)
        return sysFailure("stat", EINVAL);

    ProcessInfo info;
    info.pid = pid;
    info.parent = fields->parent;
    info.startTime = fields->startTime;
    info.owner = *owner;
    info.zombie = fields->state == 'Z' || fields->state == 'X';
    info.state = fields->state;
    if (auto executable = executableOf(procFd, file("exe")))
        info.executablePath = std::move(*executable);
    else
        info.executableError = executable.error().code;
    if (withCommand && readInto(procFd, file("cmdline"), buffer)) {
        if (auto name = parseCommandName(buffer))
            info.commandName = std::move(*name);
    }
    if (detail == ProcessDetail::withApplication)
        readApplication(info, procFd, std::to_string(pid) + "/", keptCgroup);
    return info;
}

// An owner's process for a walk: its executable and, with detail, application, or all that
// readProcess reads where the executable cannot be read (an exited or undumpable process). Its
// cgroup file is read through kept, see readKept, also where identityOnly needs no application.
SysResult<ProcessInfo> readOwned(
    int procFd, pid_t pid, uid_t owner, UniqueFd *kept = nullptr, ProcessDetail detail = ProcessDetail::withApplication)
{
    const std::string folder = std::to_string(pid) + "/";
    auto executable = executableOf(procFd, folder + "exe");
    if (!executable)
        return readProcess(procFd, pid, detail, owner);
    ProcessInfo info;
    info.pid = pid;
    info.owner = owner;
    info.executablePath = std::move(*executable);
    if (detail == ProcessDetail::withApplication) {
        readApplication(info, procFd, folder, kept);
    } else if (kept) {
        std::string cgroup;
        (void)readKept(procFd, (folder + "cgroup").c_str(), kept, cgroup);
    }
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

using Scheduled = std::pair<std::uint64_t, std::uint64_t>;

// schedstat's run time (nanoseconds) and count of switches in; nothing where it reads 0, as
// it does where the kernel keeps no such figures.
std::optional<Scheduled> parseSchedstat(std::string_view text)
{
    const auto run = wholeNumber<std::uint64_t>(nextField(text));
    nextField(text); // time spent waiting to run
    const auto switches = wholeNumber<std::uint64_t>(nextField(text));
    if (!run || *run == 0)
        return std::nullopt;
    return Scheduled {*run, switches.value_or(0)};
}

// What stat alone gives of a process.
ProcessUsage statUsage(pid_t pid, const ProcessStat &fields)
{
    return ProcessUsage {.pid = pid,
        .parent = fields.parent,
        .startTime = fields.startTime,
        .owner = 0,
        .name = fields.name,
        .cpuNanoseconds = ticksToNanoseconds(fields.userTicks + fields.systemTicks),
        .runNanoseconds = std::nullopt,
        .residentBytes = 0,
        .threads = fields.threads,
        .readBytes = 0,
        .writtenBytes = 0,
        .cgroup = {}};
}

// The figures of a process whose stat gave fields; kept holds its open files, if any, and
// scheduled what its schedstat read just before stat, where it was read. A process that has not
// run since fields were read (idle) keeps the io read with them: only a process's own threads
// count its storage traffic.
std::optional<ProcessUsage> readUsage(int procFd, pid_t pid, const ProcessTable::UsageChoice &choice,
    const ProcessStat &fields, std::string &buffer, ProcessStatFiles::Files *kept = nullptr,
    const std::optional<Scheduled> *scheduled = nullptr, bool idle = false)
{
    ProcessUsage usage = statUsage(pid, fields);
    const auto read = choice ? choice(pid, usage.startTime, usage.cpuNanoseconds) : ProcessTable::UsageRead::all;
    if (read == ProcessTable::UsageRead::statOnly)
        return usage;
    ProcessFile file(pid);
    if (!readKept(procFd, file("status"), kept ? &kept->status : nullptr, buffer))
        return std::nullopt;
    const ProcessStatus figures = parseProcessStatus(buffer);
    if (!figures.owner)
        return std::nullopt;
    usage.owner = *figures.owner;
    usage.residentBytes = figures.residentBytes;
    // Kept also for a process of several threads: reading it is the cheap proof that its pid
    // still names it.
    if (scheduled) {
        if (fields.threads == 1 && *scheduled)
            usage.runNanoseconds = (*scheduled)->first;
    } else if (readKept(procFd, file("schedstat"), kept ? &kept->schedstat : nullptr, buffer)
        && fields.threads == 1) {
        if (const auto run = parseSchedstat(buffer))
            usage.runNanoseconds = run->first;
    }
    if (idle && kept && kept->lastIO) {
        std::tie(usage.readBytes, usage.writtenBytes) = *kept->lastIO;
    } else {
        // Another account's io stays closed to us; no need to try each sample.
        if (kept && read == ProcessTable::UsageRead::all)
            kept->ioClosed = false;
        if (!(kept && kept->ioClosed)) {
            if (readKept(procFd, file("io"), kept ? &kept->io : nullptr, buffer))
                std::tie(usage.readBytes, usage.writtenBytes) = parseProcessIO(buffer);
            else if (kept)
                kept->ioClosed = true;
        }
        if (kept)
            kept->lastIO = std::pair(usage.readBytes, usage.writtenBytes);
    }
    if (read == ProcessTable::UsageRead::all && readKept(procFd, file("cgroup"), kept ? &kept->cgroup : nullptr, buffer))
        usage.cgroup = parseUnifiedCgroup(buffer);
    return usage;
}

// The files usage() keeps, and which of its calls this is.
struct KeptStatFiles {
    std::unordered_map<pid_t, ProcessStatFiles::Files> *files = nullptr;
    std::size_t capacity = 0;
    std::uint64_t call = 0;
    bool ownPids = false; // the table's pids are ours: a process's CPU clock can be read
};

// A process's figures through its kept files, else through files opened, and kept while
// there is room. Where a kept file has gone, so has its process and with it all its other
// kept files. idle tells a process given as last read, but for what may change while it does
// not run, because it has not run since.
std::optional<ProcessUsage> readUsage(int procFd, pid_t pid, const ProcessTable::UsageChoice &choice,
    std::string &buffer, const KeptStatFiles &kept, bool *idle = nullptr)
{
    ProcessFile file(pid);
    std::optional<std::uint64_t> clock;
    const auto fromStat = [&](ProcessStatFiles::Files *files, const std::optional<Scheduled> *scheduled) {
        auto fields = parseProcessStat(buffer);
        if (!fields)
            return std::optional<ProcessUsage>();
        if (files) {
            files->lastStat = *fields;
            files->lastRun = scheduled ? *scheduled : std::nullopt;
            files->lastClock = clock;
            files->lastIO.reset();
        }
        return readUsage(procFd, pid, choice, *fields, buffer, files, scheduled);
    };
    if (!kept.files)
        return readInto(procFd, file("stat"), buffer) ? fromStat(nullptr, nullptr) : std::nullopt;
    auto found = kept.files->find(pid);
    // Read before stat, so that a schedstat (one thread) or a CPU clock (several) that still reads
    // the same proves stat unchanged. The clock comes first: schedstat's file, read after it,
    // proves that the pid named this process when the clock was read.
    std::optional<Scheduled> scheduled;
    bool scheduledRead = false;
    if (found != kept.files->end() && found->second.schedstat) {
        ProcessStatFiles::Files &files = found->second;
        const bool threaded = files.lastStat.threads != 1;
        if (threaded && kept.ownPids)
            clock = processClock(pid);
        if (readFrom(files.schedstat.get(), buffer)) {
            scheduledRead = true;
            scheduled = parseSchedstat(buffer);
            const bool ran = threaded ? !clock || clock != files.lastClock : !scheduled || scheduled != files.lastRun;
            if (!ran && choice) {
                if (idle)
                    *idle = true;
                return readUsage(procFd, pid, choice, files.lastStat, buffer, &files, &scheduled, true);
            }
        } else {
            kept.files->erase(found); // its pid may name another process by now
            found = kept.files->end();
        }
    }
    if (found != kept.files->end() && !readFrom(found->second.stat.get(), buffer)) {
        kept.files->erase(found);
        found = kept.files->end();
    }
    if (found == kept.files->end()) {
        UniqueFd stat(::openat(procFd, file("stat"), processFileFlags));
        if (!stat || !readFrom(stat.get(), buffer))
            return std::nullopt;
        if (kept.files->size() >= kept.capacity)
            return fromStat(nullptr, nullptr);
        found = kept.files->try_emplace(pid).first;
        found->second.stat = std::move(stat);
        found->second.openedIn = kept.call;
        scheduledRead = false;
    }
    return fromStat(&found->second, scheduledRead ? &scheduled : nullptr);
}

// Whether parent is, at the end of the call kept counts, the process it was at its last
// reading and has not exited: its children have not been given to another since.
bool sameParent(const KeptStatFiles &kept, const std::vector<ProcessUsage> &processes, pid_t parent)
{
    const auto found = kept.files->find(parent);
    return found != kept.files->end() && found->second.openedIn != kept.call && found->second.lastStat.state != 'Z'
        && found->second.lastStat.state != 'X' && std::ranges::binary_search(processes, parent, {}, &ProcessUsage::pid);
}

// The real and effective uid of status's "Uid:" line, nothing where there is none, and its
// "Kthread:" flag. Only these lines are looked for: another account's process needs no more.
struct StatusUids {
    uid_t real = 0;
    uid_t effective = 0;
    bool kernelThread = false;
};
std::optional<StatusUids> parseStatusUids(std::string_view status)
{
    constexpr std::string_view key = "Uid:";
    const std::size_t found = status.starts_with(key) ? 0 : status.find("\nUid:");
    if (found == std::string_view::npos)
        return std::nullopt;
    status.remove_prefix(found == 0 ? key.size() : found + 1 + key.size());
    std::string_view line = nextLine(status);
    const auto real = wholeNumber<uid_t>(nextField(line));
    if (!real)
        return std::nullopt;
    return StatusUids {.real = *real,
        .effective = wholeNumber<uid_t>(nextField(line)).value_or(*real),
        .kernelThread = status.find("\nKthread:\t1\n") != std::string_view::npos};
}

// Another account's process: whose it is, and whether it is a kernel thread (where status tells).
struct Other {
    uid_t owner = 0;
    bool kernelThread = false;
};

// Nothing when pid is owner's process, else the account whose it is, as cheaply as the
// table tells: only procfs gives a process's folder its owner (a dumpable process's, with
// its rights), so a fixture tree's status is read. status is read through kept, see readKept.
SysResult<std::optional<Other>> otherOwner(
    int procFd, bool foldersTellOwner, pid_t pid, uid_t owner, std::string &buffer, UniqueFd *kept = nullptr)
{
    ProcessFile file(pid);
    if (foldersTellOwner) {
        struct stat folder { };
        if (::fstatat(procFd, file(""), &folder, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(gone(SysError {"stat", errno}));
        if (folder.st_uid == owner)
            return std::nullopt;
    }
    if (!readKept(procFd, file("status"), kept, buffer))
        return std::unexpected(gone(SysError {"open", errno}));
    const auto status = parseStatusUids(buffer);
    if (!status)
        return sysFailure("status", EINVAL);
    return status->real == owner ? std::nullopt : std::optional(Other {status->real, status->kernelThread});
}

// Another account's process, as a walk for one account gives it: its pid and owner alone.
ProcessInfo otherAccounts(pid_t pid, uid_t owner)
{
    ProcessInfo other;
    other.pid = pid;
    other.owner = owner;
    return other;
}

// A process read through the file the last walk kept of it, nothing where the caller must read
// it afresh: the file no longer reads (the process has gone, and its pid may name another by
// now) or the process may now count as owner's.
std::optional<SysResult<ProcessInfo>> readKeptProcess(
    int procFd, pid_t pid, uid_t owner, ProcessDetail detail, ProcessWalkFiles::File &kept, std::string &buffer)
{
    using enum ProcessWalkFiles::File::Kind;
    if (kept.kind == ownersCgroup && detail == ProcessDetail::identityOnly && owner != 0 && owner == ::geteuid()) {
        // The link reads only for a process with this account's rights, which is then owner's
        // as a fresh read would find it, whether or not the pid was reused since.
        auto executable = executableOf(procFd, ProcessFile(pid)("exe"));
        if (!executable)
            return std::nullopt;
        ProcessInfo info = otherAccounts(pid, owner);
        info.executablePath = std::move(*executable);
        return info;
    }
    if (kept.kind == ownersCgroup) {
        // Only a process with owner's rights shows its executable, and only a setuid program
        // changes that, which also hides the link. The cgroup is read after the link, so a
        // kept file that still reads proves the link was this process's.
        auto info = readOwned(procFd, pid, owner, &kept.file, detail);
        if (!kept.file)
            return std::nullopt;
        return info;
    }
    if (!readFrom(kept.file.get(), buffer))
        return std::nullopt;
    if (kept.kind == kernelThread)
        return otherAccounts(pid, 0);
    const auto uids = parseStatusUids(buffer);
    // With owner's effective uid its folder may be owner's: a fresh read judges that.
    if (!uids || uids->real == owner || uids->effective == owner)
        return std::nullopt;
    return otherAccounts(pid, uids->real);
}

// What a walk keeps of a kernel thread whose status is open: its oom_score_adj, a file much
// cheaper to read. status still reading after that opened proves both are the same thread's.
ProcessWalkFiles::File keptKernelThread(int procFd, pid_t pid, UniqueFd status, std::string &buffer)
{
    UniqueFd file(::openat(procFd, ProcessFile(pid)("oom_score_adj"), processFileFlags));
    if (!file || !readFrom(status.get(), buffer))
        return {};
    return {.file = std::move(file),
        .kind = ProcessWalkFiles::File::Kind::kernelThread,
        .started = std::nullopt,
        .sandbox = {}};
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
    std::string_view rest = stat.substr(close + 1);
    std::string_view fields[20]; // fields[0] is field 3, the state
    for (std::string_view &field : fields) {
        field = nextField(rest);
        if (field.empty())
            return std::nullopt;
    }
    const auto parent = wholeNumber<pid_t>(fields[1]);
    const auto user = wholeNumber<std::uint64_t>(fields[11]);
    const auto system = wholeNumber<std::uint64_t>(fields[12]);
    const auto threads = wholeNumber<std::uint64_t>(fields[17]);
    const auto started = wholeNumber<std::uint64_t>(fields[19]);
    if (!parent || !user || !system || !threads || !started || *user > UINT64_MAX - *system)
        return std::nullopt;
    return ProcessStat {.name = std::string(stat.substr(open + 1, close - open - 1)),
        .state = fields[0].size() == 1 ? fields[0][0] : '\0',
        .parent = *parent,
        .userTicks = *user,
        .systemTicks = *system,
        .threads = *threads > 1'000'000'000 ? 0 : static_cast<int>(*threads),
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
    while (!status.empty()) {
        std::string_view line = nextLine(status);
        if (line.starts_with("Uid:")) {
            line.remove_prefix(4);
            result.owner = wholeNumber<uid_t>(nextField(line));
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
    while (!io.empty()) {
        const std::string_view line = nextLine(io);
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

std::optional<pid_t> parseLastPid(std::string_view loadavg)
{
    for (int field = 1; field < 5; ++field)
        nextField(loadavg);
    const auto pid = wholeNumber<pid_t>(nextField(loadavg));
    return pid && *pid > 0 ? pid : std::nullopt;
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

ProcessListing::ProcessListing(std::uint64_t relistCalls)
    : m_relistCalls(relistCalls)
{
}

namespace {

// The last pid handed out in this process's PID namespace, through loadavg kept open there.
std::optional<pid_t> lastPidHandedOut(int procFd, UniqueFd &loadavg)
{
    if (!loadavg)
        loadavg.reset(::openat(procFd, "loadavg", processFileFlags));
    std::string text;
    if (!loadavg || !readFrom(loadavg.get(), text))
        return std::nullopt;
    return parseLastPid(text);
}

// Adds to pids, which is sorted, the processes among the pids after from up to to; false
// where the kernel would not tell whether one names a process.
bool addProcessesAmong(std::vector<pid_t> &pids, pid_t from, pid_t to)
{
    std::vector<pid_t> added;
    for (pid_t pid = from + 1; pid <= to; ++pid) {
        // Opens only for a thread group's leader, zombies included. A thread's pid answers
        // EINVAL, or ENOENT on newer kernels; a gone one's ESRCH.
        const auto pidfd = sys::pidfdOpen(pid);
        if (pidfd)
            added.push_back(pid);
        else if (pidfd.error().code != EINVAL && pidfd.error().code != ENOENT && pidfd.error().code != ESRCH)
            return false;
    }
    std::vector<pid_t> merged;
    merged.reserve(pids.size() + added.size());
    std::ranges::set_union(pids, added, std::back_inserter(merged));
    pids = std::move(merged);
    return true;
}

} // namespace

SysResult<std::vector<pid_t>> ProcessTable::processIds(ProcessListing &kept) const
{
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::unexpected(proc.error());
    // Read before the table is listed: a pid handed out during the listing is asked next time.
    const auto last = namesOwnPids(proc->get()) ? lastPidHandedOut(proc->get(), kept.m_loadavg) : std::nullopt;
    // A fork under way has its pid before it names a process, which neither a walk nor a
    // pidfd sees: the pids handed out since the call before the last are asked again.
    const pid_t from = std::exchange(kept.m_lastPidBefore, std::exchange(kept.m_lastPid, last.value_or(0)));
    const pid_t between = kept.m_lastPidBefore;
    const bool asking = last && from > 0 && from <= between && between <= *last
        && *last - from <= ProcessListing::mostAsked && ++kept.m_callsSinceListed < kept.m_relistCalls;
    if (asking && addProcessesAmong(kept.m_pids, from, *last))
        return kept.m_pids;
    auto ids = listedIds(proc->get(), SIZE_MAX);
    if (!ids) {
        kept.m_lastPid = 0;
        return ids;
    }
    std::ranges::sort(*ids);
    kept.m_pids = *ids;
    kept.m_callsSinceListed = 0;
    return ids;
}

SysResult<void> ProcessTable::visitOwnedBy(
    uid_t owner, std::size_t limit, const ProcessVisit &visit, ProcessWalkFiles *kept, ProcessDetail detail) const
{
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::unexpected(proc.error());
    auto ids = listedIds(proc->get(), limit);
    if (!ids)
        return std::unexpected(ids.error());
    const bool foldersTellOwner = isProcfs(proc->get());
    if (kept && !foldersTellOwner)
        kept = nullptr;
    if (kept && kept->m_owner != owner) {
        kept->m_files.clear();
        kept->m_owner = owner;
    }
    std::string buffer;
    const auto readAfresh = [&](pid_t pid) -> SysResult<ProcessInfo> {
        ProcessWalkFiles::File file;
        const bool keeping = kept && kept->m_files.size() < kept->m_capacity;
        const auto other
            = otherOwner(proc->get(), foldersTellOwner, pid, owner, buffer, keeping ? &file.file : nullptr);
        if (!other)
            return std::unexpected(other.error());
        if (*other) {
            if (file.file && (*other)->kernelThread && (*other)->owner == 0)
                file = keptKernelThread(proc->get(), pid, std::move(file.file), buffer);
            if (file.file)
                kept->m_files.emplace(pid, std::move(file));
            return otherAccounts(pid, (*other)->owner);
        }
        file = {.file = {}, .kind = ProcessWalkFiles::File::Kind::ownersCgroup, .started = std::nullopt, .sandbox = {}};
        auto info = readOwned(proc->get(), pid, owner, keeping ? &file.file : nullptr, detail);
        if (file.file)
            kept->m_files.emplace(pid, std::move(file));
        return info;
    };
    const auto read = [&](pid_t pid) -> SysResult<ProcessInfo> {
        if (kept) {
            if (const auto found = kept->m_files.find(pid); found != kept->m_files.end()) {
                if (auto info = readKeptProcess(proc->get(), pid, owner, detail, found->second, buffer))
                    return std::move(*info);
                kept->m_files.erase(found);
            }
        }
        return readAfresh(pid);
    };
    for (const pid_t pid : *ids) {
        if (!visit(pid, read(pid)))
            break;
    }
    if (kept) {
        // An id no longer listed is a process that has gone.
        std::ranges::sort(*ids);
        kept->keepOnly(*ids);
    }
    return {};
}

namespace {

// Drops the entries of every pid but those of pids, which is sorted.
template<typename Kept>
void keepListed(std::unordered_map<pid_t, Kept> &kept, const std::vector<pid_t> &pids)
{
    std::erase_if(kept, [&](const auto &entry) { return !std::ranges::binary_search(pids, entry.first); });
}

std::optional<std::uint64_t> startTimeAt(int procFd, pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::string buffer;
    const auto statOnly = [](pid_t, std::uint64_t, std::uint64_t) { return ProcessTable::UsageRead::statOnly; };
    const auto usage = readUsage(procFd, pid, statOnly, buffer, KeptStatFiles {});
    return usage ? std::optional(usage->startTime) : std::nullopt;
}

} // namespace

SysResult<void> ProcessTable::readEachIfOwnedBy(
    const std::vector<pid_t> &pids, uid_t owner, const ProcessVisit &visit, ProcessWalkFiles *kept) const
{
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return std::unexpected(proc.error());
    const bool foldersTellOwner = isProcfs(proc->get());
    if (kept && !foldersTellOwner)
        kept = nullptr;
    if (kept && kept->m_owner != owner) {
        kept->m_files.clear();
        kept->m_owner = owner;
    }
    std::string buffer;
    const auto readAfresh = [&](pid_t pid) -> SysResult<ProcessInfo> {
        const auto other = otherOwner(proc->get(), foldersTellOwner, pid, owner, buffer);
        if (!other)
            return std::unexpected(other.error());
        if (*other)
            return otherAccounts(pid, (*other)->owner);
        UniqueFd cgroup;
        const bool keeping = kept && kept->m_files.size() < kept->m_capacity;
        auto info = readProcess(
            proc->get(), pid, ProcessDetail::withApplication, owner, false, keeping ? &cgroup : nullptr);
        // The file was opened after stat was read: it is this process's if stat still tells its start.
        if (info && cgroup && startTimeAt(proc->get(), pid) == info->startTime)
            kept->m_files.insert_or_assign(pid,
                ProcessWalkFiles::File {.file = std::move(cgroup),
                    .kind = ProcessWalkFiles::File::Kind::ownersCgroup,
                    .started = info->startTime,
                    .sandbox = {}});
        return info;
    };
    const auto readThroughKept = [&](pid_t pid, ProcessWalkFiles::File &file) -> std::optional<ProcessInfo> {
        const std::string folder = std::to_string(pid) + "/";
        auto executable = executableOf(proc->get(), folder + "exe");
        if (!executable)
            return std::nullopt; // hidden now, by a setuid program or the process's end
        ProcessInfo info = otherAccounts(pid, owner);
        info.startTime = *file.started;
        info.executablePath = std::move(*executable);
        if (file.sandbox.executable != info.executablePath)
            file.sandbox = {.id = std::nullopt, .executable = info.executablePath};
        readApplication(info, proc->get(), folder, &file.file, &file.sandbox.id);
        // Read after the link, the kept file proves the link was this process's; a bundle's
        // identifier may have left it unread.
        if (!file.file || (!info.bundlePath.empty() && !readFrom(file.file.get(), buffer)))
            return std::nullopt;
        return info;
    };
    const auto read = [&](pid_t pid) -> SysResult<ProcessInfo> {
        if (pid <= 0)
            return sysFailure("read", ESRCH);
        if (kept) {
            if (const auto found = kept->m_files.find(pid); found != kept->m_files.end()) {
                if (auto info = found->second.started ? readThroughKept(pid, found->second) : std::nullopt)
                    return std::move(*info);
                kept->m_files.erase(found);
            }
        }
        auto info = readAfresh(pid);
        if (!info && kept)
            kept->m_files.erase(pid);
        return info;
    };
    for (const pid_t pid : pids) {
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
    std::vector<ProcessUsage> processes;
    usage(processes, choice, kept);
    return processes;
}

void ProcessTable::usage(std::vector<ProcessUsage> &processes, const UsageChoice &choice, ProcessStatFiles *kept,
    const std::vector<pid_t> *listed) const
{
    processes.clear();
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return;
    std::vector<pid_t> pids;
    if (listed) {
        pids = *listed;
    } else if (auto ids = listedIds(proc->get(), SIZE_MAX)) {
        pids = std::move(*ids);
    } else {
        return;
    }
    if (kept && !isProcfs(proc->get()))
        kept = nullptr;
    const KeptStatFiles files = kept
        ? KeptStatFiles {&kept->m_files, kept->m_capacity, ++kept->m_calls, namesOwnPids(proc->get())}
        : KeptStatFiles {};
    processes.reserve(pids.size());
    std::vector<pid_t> idle;
    std::string buffer;
    for (const pid_t pid : pids) {
        bool unchanged = false;
        if (auto usage = readUsage(proc->get(), pid, choice, buffer, files, &unchanged)) {
            processes.push_back(std::move(*usage));
            if (unchanged)
                idle.push_back(pid);
        }
    }
    std::ranges::sort(processes, {}, &ProcessUsage::pid);
    if (!kept)
        return;
    // A process that has not run keeps its parent unless that has exited since.
    for (const pid_t pid : idle) {
        ProcessUsage &process = *std::ranges::lower_bound(processes, pid, {}, &ProcessUsage::pid);
        if (process.parent <= 0 || sameParent(files, processes, process.parent))
            continue;
        const auto found = kept->m_files.find(pid);
        if (readFrom(found->second.stat.get(), buffer)) {
            if (auto fields = parseProcessStat(buffer)) {
                process.parent = fields->parent;
                found->second.lastStat = std::move(*fields);
            }
        }
    }
    std::ranges::sort(pids);
    kept->keepOnly(pids);
}

ProcessStatFiles::ProcessStatFiles(std::size_t capacity)
    : m_capacity(capacity)
{
}

namespace {

// A share of the descriptors this process may open, at most most.
std::size_t descriptorShare(std::size_t divisor, std::size_t most)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    return limit.rlim_cur == RLIM_INFINITY ? most : std::min<std::size_t>(most, limit.rlim_cur / divisor);
}

} // namespace

std::size_t ProcessStatFiles::defaultCapacity()
{
    return descriptorShare(16, 4096);
}

std::size_t ProcessWalkFiles::defaultCapacity()
{
    // No table holds more processes than a walk lists (the largest pid count is 2^22).
    return descriptorShare(4, std::size_t {1} << 22);
}

ProcessWalkFiles::ProcessWalkFiles(std::size_t capacity)
    : m_capacity(capacity)
{
}

void ProcessWalkFiles::keepOnly(const std::vector<pid_t> &pids)
{
    keepListed(m_files, pids);
}

void ProcessStatFiles::keepOnly(const std::vector<pid_t> &pids)
{
    keepListed(m_files, pids);
}

std::optional<std::uint64_t> ProcessTable::startTime(pid_t pid) const
{
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    return proc ? startTimeAt(proc->get(), pid) : std::nullopt;
}

ProcessPidfds::ProcessPidfds(std::size_t capacity)
    : m_capacity(capacity)
{
}

std::size_t ProcessPidfds::defaultCapacity()
{
    return ProcessStatFiles::defaultCapacity();
}

std::vector<pid_t> ProcessTable::ended(
    const std::vector<std::pair<pid_t, std::uint64_t>> &processes, ProcessPidfds &followed) const
{
    auto proc = sys::openat(AT_FDCWD, m_procRoot, O_RDONLY | O_DIRECTORY);
    const bool procfs = proc && namesOwnPids(proc->get());
    std::unordered_map<pid_t, ProcessPidfds::Followed> following;
    std::vector<pollfd> polled;
    std::vector<std::pair<pid_t, std::uint64_t>> polledProcesses;
    std::vector<pid_t> gone;
    const auto readAgain = [&](pid_t pid, std::uint64_t started) {
        UniqueFd pidfd;
        if (procfs && following.size() < followed.m_capacity) {
            if (auto opened = sys::pidfdOpen(pid))
                pidfd = std::move(*opened);
        }
        if (!proc || startTimeAt(proc->get(), pid) != started)
            gone.push_back(pid);
        else if (pidfd)
            following.emplace(pid, ProcessPidfds::Followed {.pidfd = std::move(pidfd), .started = started});
    };
    for (const auto &[pid, started] : processes) {
        const auto found = procfs ? followed.m_pidfds.find(pid) : followed.m_pidfds.end();
        if (found == followed.m_pidfds.end() || found->second.started != started) {
            readAgain(pid, started);
            continue;
        }
        polled.push_back({.fd = found->second.pidfd.get(), .events = POLLIN, .revents = 0});
        polledProcesses.emplace_back(pid, started);
        following.emplace(pid, std::move(found->second));
    }
    if (!polled.empty()) {
        const bool told = ::poll(polled.data(), polled.size(), 0) >= 0;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (told && polled[i].revents == 0)
                continue;
            const auto [pid, started] = polledProcesses[i];
            following.erase(pid);
            if (told)
                gone.push_back(pid);
            else
                readAgain(pid, started);
        }
    }
    followed.m_pidfds = std::move(following);
    std::ranges::sort(gone);
    return gone;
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
    return proc ? readUsage(proc->get(), pid, {}, buffer, KeptStatFiles {}) : std::nullopt;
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
