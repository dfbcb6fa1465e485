// ProcessTable's walks for one account.
#include "platform/ProcessWalk.h"

#include "platform/ProcFileParse.h"
#include "platform/ProcFileRead.h"
#include "platform/ProcessIdentity.h"
#include "platform/ProcessListing.h"
#include "platform/ProcessTable.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

// Another account's process: whose it is, and whether it is a kernel thread (where status tells).
struct OtherAccount {
    uid_t owner = 0;
    bool kernelThread = false;
};

// Nothing when pid is owner's process, else the account whose it is, as cheaply as the
// table tells: only procfs gives a process's folder its owner (a dumpable process's, with
// its rights), so a fixture tree's status is read. status is read through kept, see
// procfs::readKept.
SysResult<std::optional<OtherAccount>> otherOwner(
    int procFd, bool foldersTellOwner, pid_t pid, uid_t owner, std::string &buffer, UniqueFd *kept = nullptr)
{
    procfs::FilePath file(pid);
    if (foldersTellOwner) {
        struct stat folder { };
        if (::fstatat(procFd, file(""), &folder, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(procfs::goneAsEsrch(SysError {"stat", errno}));
        if (folder.st_uid == owner)
            return std::nullopt;
    }
    if (!procfs::readKept(procFd, file("status"), kept, buffer))
        return std::unexpected(procfs::goneAsEsrch(SysError {"open", errno}));
    const auto status = parseStatusUids(buffer);
    if (!status)
        return sysFailure("status", EINVAL);
    return status->real == owner ? std::nullopt : std::optional(OtherAccount {status->real, status->kernelThread});
}

// Another account's process, as a walk for one account gives it: its pid and owner alone.
ProcessInfo otherAccounts(pid_t pid, uid_t owner)
{
    ProcessInfo other;
    other.pid = pid;
    other.owner = owner;
    return other;
}

// An owner's process for a listing walk: its executable and, with detail, application, or all
// that readProcess reads where the executable cannot be read (an exited or undumpable process).
// Its cgroup file is read through kept, see procfs::readKept, also where identityOnly needs no
// application.
SysResult<ProcessInfo> readOwned(int procFd, pid_t pid, uid_t owner, UniqueFd *kept, ProcessDetail detail)
{
    const std::string folder = std::to_string(pid) + "/";
    auto executable = procfs::readExecutable(procFd, folder + "exe");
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
        (void)procfs::readKept(procFd, (folder + "cgroup").c_str(), kept, cgroup);
    }
    return info;
}

// What a listing walk keeps of a kernel thread whose status is open: its oom_score_adj, a file
// much cheaper to read. status still reading after that opened proves both are the same thread's.
KeptWalkFile keptKernelThread(int procFd, pid_t pid, UniqueFd status, std::string &buffer)
{
    UniqueFd file = procfs::openFile(procFd, procfs::FilePath(pid)("oom_score_adj"));
    if (!file || !procfs::readText(status.get(), buffer))
        return {};
    return {.file = std::move(file), .kind = KeptWalkFile::Kind::kernelThread, .started = std::nullopt, .sandbox = {}};
}

// One walk for one account below one descriptor of the table: each process is read through
// the file an earlier walk kept of it where that still serves, else afresh. The two walks
// differ only in what they read and keep of a process. A listing (visitOwnedBy) reads owner's
// processes with or without their application and keeps a file of every process it can,
// another account's status included; the files of processes no longer listed are closed. A
// look (readEachIfOwnedBy) reads owner's processes with their application and keeps only
// their cgroup file, with the start time read beside it.
class OwnerWalk {
public:
    enum class Kind { listing, look };

    OwnerWalk(int procFd, uid_t owner, ProcessWalkFiles *kept, Kind kind, ProcessDetail detail)
        : m_procFd(procFd)
        , m_owner(owner)
        , m_foldersTellOwner(procfs::isProcfs(procFd))
        , m_kept(m_foldersTellOwner ? kept : nullptr)
        , m_kind(kind)
        , m_detail(detail)
    {
        if (m_kept)
            m_kept->keepFor(owner);
    }

    void walk(const std::vector<pid_t> &pids, const ProcessTable::ProcessVisit &visit)
    {
        for (const pid_t pid : pids) {
            if (!visit(pid, read(pid)))
                break;
        }
        if (m_kept && m_kind == Kind::listing) {
            // An id no longer listed is a process that has gone.
            std::vector<pid_t> listed = pids;
            std::ranges::sort(listed);
            m_kept->keepOnly(listed);
        }
    }

private:
    SysResult<ProcessInfo> read(pid_t pid)
    {
        if (pid <= 0)
            return sysFailure("read", ESRCH);
        if (KeptWalkFile *file = m_kept ? m_kept->find(pid) : nullptr) {
            if (auto info = m_kind == Kind::listing ? listedThroughKept(pid, *file) : lookThroughKept(pid, *file))
                return std::move(*info);
            m_kept->forget(pid);
        }
        return m_kind == Kind::listing ? listedAfresh(pid) : lookAfresh(pid);
    }

    // A process read through the file the last walk kept of it, nothing where the caller must read
    // it afresh: the file no longer reads (the process has gone, and its pid may name another by
    // now) or the process may now count as owner's.
    std::optional<SysResult<ProcessInfo>> listedThroughKept(pid_t pid, KeptWalkFile &kept)
    {
        using enum KeptWalkFile::Kind;
        if (kept.kind == ownersCgroup && m_detail == ProcessDetail::identityOnly && m_owner != 0
            && m_owner == ::geteuid()) {
            // The link reads only for a process with this account's rights, which is then owner's
            // as a fresh read would find it, whether or not the pid was reused since.
            auto executable = procfs::readExecutable(m_procFd, procfs::FilePath(pid)("exe"));
            if (!executable)
                return std::nullopt;
            ProcessInfo info = otherAccounts(pid, m_owner);
            info.executablePath = std::move(*executable);
            return info;
        }
        if (kept.kind == ownersCgroup) {
            // Only a process with owner's rights shows its executable, and only a setuid program
            // changes that, which also hides the link. The cgroup is read after the link, so a
            // kept file that still reads proves the link was this process's.
            auto info = readOwned(m_procFd, pid, m_owner, &kept.file, m_detail);
            if (!kept.file)
                return std::nullopt;
            return info;
        }
        if (!procfs::readText(kept.file.get(), m_buffer))
            return std::nullopt;
        if (kept.kind == kernelThread)
            return otherAccounts(pid, 0);
        const auto uids = parseStatusUids(m_buffer);
        // With owner's effective uid its folder may be owner's: a fresh read judges that.
        if (!uids || uids->real == m_owner || uids->effective == m_owner)
            return std::nullopt;
        return otherAccounts(pid, uids->real);
    }

    SysResult<ProcessInfo> listedAfresh(pid_t pid)
    {
        KeptWalkFile file;
        const bool keeping = m_kept && m_kept->hasRoom();
        const auto other
            = otherOwner(m_procFd, m_foldersTellOwner, pid, m_owner, m_buffer, keeping ? &file.file : nullptr);
        if (!other)
            return std::unexpected(other.error());
        if (*other) {
            if (file.file && (*other)->kernelThread && (*other)->owner == 0)
                file = keptKernelThread(m_procFd, pid, std::move(file.file), m_buffer);
            if (file.file)
                m_kept->keep(pid, std::move(file));
            return otherAccounts(pid, (*other)->owner);
        }
        file = {.file = {}, .kind = KeptWalkFile::Kind::ownersCgroup, .started = std::nullopt, .sandbox = {}};
        auto info = readOwned(m_procFd, pid, m_owner, keeping ? &file.file : nullptr, m_detail);
        if (file.file)
            m_kept->keep(pid, std::move(file));
        return info;
    }

    // Owner's process through its kept cgroup file: only its executable link and that file are
    // read, the file proving the pid still names it; it comes without parent and state then. The
    // sandbox the look before found holds while the executable is the same: a sandboxed program
    // is started by exec.
    std::optional<SysResult<ProcessInfo>> lookThroughKept(pid_t pid, KeptWalkFile &kept)
    {
        if (!kept.started)
            return std::nullopt;
        const std::string folder = std::to_string(pid) + "/";
        auto executable = procfs::readExecutable(m_procFd, folder + "exe");
        if (!executable)
            return std::nullopt; // hidden now, by a setuid program or the process's end
        ProcessInfo info = otherAccounts(pid, m_owner);
        info.startTime = *kept.started;
        info.executablePath = std::move(*executable);
        if (kept.sandbox.executable != info.executablePath)
            kept.sandbox = {.id = std::nullopt, .executable = info.executablePath};
        readApplication(info, m_procFd, folder, &kept.file, &kept.sandbox.id);
        // Read after the link, the kept file proves the link was this process's; a bundle's
        // identifier may have left it unread.
        if (!kept.file || (!info.bundlePath.empty() && !procfs::readText(kept.file.get(), m_buffer)))
            return std::nullopt;
        return info;
    }

    SysResult<ProcessInfo> lookAfresh(pid_t pid)
    {
        const auto other = otherOwner(m_procFd, m_foldersTellOwner, pid, m_owner, m_buffer);
        if (!other)
            return std::unexpected(other.error());
        if (*other)
            return otherAccounts(pid, (*other)->owner);
        UniqueFd cgroup;
        const bool keeping = m_kept && m_kept->hasRoom();
        auto info = readProcess(m_procFd, pid, ProcessDetail::withApplication, m_owner, CommandName::skipped,
            keeping ? &cgroup : nullptr);
        // The file was opened after stat was read: it is this process's if stat still tells its start.
        if (info && cgroup && readStartTime(m_procFd, pid) == info->startTime)
            m_kept->keep(pid,
                {.file = std::move(cgroup),
                    .kind = KeptWalkFile::Kind::ownersCgroup,
                    .started = info->startTime,
                    .sandbox = {}});
        return info;
    }

    int m_procFd;
    uid_t m_owner;
    bool m_foldersTellOwner;
    ProcessWalkFiles *m_kept;
    Kind m_kind;
    ProcessDetail m_detail;
    std::string m_buffer; // scratch room for the next file
};

} // namespace

ProcessWalkFiles::ProcessWalkFiles(std::size_t capacity)
    : ProcessDescriptorCache(capacity)
{
}

std::size_t ProcessWalkFiles::defaultCapacity()
{
    // No table holds more processes than a walk lists (the largest pid count is 2^22).
    return descriptorShare(4, std::size_t {1} << 22);
}

SysResult<void> ProcessTable::visitOwnedBy(
    uid_t owner, std::size_t limit, const ProcessVisit &visit, ProcessWalkFiles *kept, ProcessDetail detail) const
{
    auto proc = procfs::openTable(m_procRoot);
    if (!proc)
        return std::unexpected(proc.error());
    const auto ids = listedProcessIds(proc->get(), limit);
    if (!ids)
        return std::unexpected(ids.error());
    OwnerWalk(proc->get(), owner, kept, OwnerWalk::Kind::listing, detail).walk(*ids, visit);
    return {};
}

SysResult<void> ProcessTable::readEachIfOwnedBy(
    const std::vector<pid_t> &pids, uid_t owner, const ProcessVisit &visit, ProcessWalkFiles *kept) const
{
    auto proc = procfs::openTable(m_procRoot);
    if (!proc)
        return std::unexpected(proc.error());
    OwnerWalk(proc->get(), owner, kept, OwnerWalk::Kind::look, ProcessDetail::withApplication).walk(pids, visit);
    return {};
}

} // namespace quarnvel
