/*
 * Turns kernel calls on files, folders and processes into results that carry either a value or the
 * failed call with its errno. Most work is relative to an open folder descriptor, so a path
 * renamed meanwhile does not redirect it. Stat calls meet in one conversion to RawStat, and most
 * opens pass through one wrapper that adds close-on-exec. Larger operations are built from these:
 * listing, whole-file reads, copying, and atomic replacement, which goes from stale-file cleanup
 * through a locked temporary to a rename. No state is kept between calls.
 */
#include "platform/Sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/stat.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace quarnvel::sys {

namespace {

RawStat fromStatx(const struct statx &s)
{
    RawStat r;
    r.device = makedev(s.stx_dev_major, s.stx_dev_minor);
    r.mountId = s.stx_mnt_id;
    r.inode = s.stx_ino;
    r.mode = s.stx_mode;
    r.links = s.stx_nlink;
    r.owner = s.stx_uid;
    r.group = s.stx_gid;
    r.size = s.stx_size;
    r.blocks = s.stx_blocks;
    r.modifiedSeconds = s.stx_mtime.tv_sec;
    r.modifiedNanoseconds = s.stx_mtime.tv_nsec;
    r.accessedSeconds = s.stx_atime.tv_sec;
    r.accessedNanoseconds = s.stx_atime.tv_nsec;
    r.changedSeconds = s.stx_ctime.tv_sec;
    r.changedNanoseconds = s.stx_ctime.tv_nsec;
    // The mask tells which fields the file system really filled in. Without a birth time both born
    // fields are set to 0, so two such records still compare equal.
    r.hasBirthTime = (s.stx_mask & STATX_BTIME) != 0;
    r.bornSeconds = r.hasBirthTime ? s.stx_btime.tv_sec : 0;
    r.bornNanoseconds = r.hasBirthTime ? s.stx_btime.tv_nsec : 0;
    r.immutable = (s.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    r.appendOnly = (s.stx_attributes & STATX_ATTR_APPEND) != 0;
    return r;
}

SysResult<RawStat> statxCall(int dirFd, const char *name, int flags)
{
    struct statx s {};
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID;
    // AT_NO_AUTOMOUNT is added for every caller, so looking at a mount point does not trigger the
    // mount.
    if (retryOnInterrupt([&] { return ::statx(dirFd, name, flags | AT_NO_AUTOMOUNT, mask, &s); }) != 0)
        return sysFailure("statx");
    return fromStatx(s);
}

} // namespace

bool isPlainName(std::string_view name)
{
    // The NUL test matters because names reach the kernel through c_str(): "a", NUL, "b" would
    // pass as one name here but act on "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

SysResult<UniqueFd> openat(int dirFd, const std::string &path, int flags, mode_t mode)
{
    // O_CLOEXEC is set in the open itself. Setting it afterwards would leave a moment in which
    // another thread's fork and exec could inherit the descriptor.
    const int fd = retryOnInterrupt([&] { return ::openat(dirFd, path.c_str(), flags | O_CLOEXEC, mode); });
    if (fd < 0)
        return sysFailure("openat");
    return UniqueFd(fd);
}

SysResult<UniqueFd> openKeepingAccessTime(int dirFd, const std::string &path, int flags)
{
    auto fd = openat(dirFd, path, flags | O_NOATIME);
    // Only EPERM earns a second try. Other errors, such as a missing file, would come back the
    // same without O_NOATIME and are returned as they are.
    if (!fd && fd.error().code == EPERM)
        return openat(dirFd, path, flags);
    return fd;
}

SysResult<UniqueFd> openBeneathNoLinks(int dirFd, const std::string &path, int flags)
{
    // The structure starts zeroed and how.mode stays 0, since openat2 refuses a mode when the
    // flags create no file.
    open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const auto fd = retryOnInterrupt(
        [&] { return static_cast<int>(::syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how)); });
    if (fd < 0)
        return sysFailure("openat2");
    return UniqueFd(fd);
}

SysResult<UniqueFd> openDirectoryAt(int dirFd, const std::string &name)
{
    // O_NOFOLLOW guards only the last component, so callers pass a single name; a link there makes
    // the open fail even if it points to a directory.
    return openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

SysResult<RawStat> statAt(int dirFd, const std::string &name)
{
    return statxCall(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW);
}

SysResult<RawStat> statAt(int dirFd, const char *name)
{
    return statxCall(dirFd, name, AT_SYMLINK_NOFOLLOW);
}

SysResult<RawStat> statFollowingLinks(int dirFd, const std::string &path)
{
    return statxCall(dirFd, path.c_str(), 0);
}

SysResult<RawStat> fstat(int fd)
{
    // AT_EMPTY_PATH with an empty name makes statx describe the descriptor itself, so the answer
    // holds even after the file was renamed or unlinked.
    return statxCall(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
}

SysResult<std::string> readPrefix(int fd, std::size_t limit)
{
    std::string contents;
    char buffer[65536];
    while (contents.size() < limit) {
        // Never asks for more than is still missing, so the descriptor is not read past limit:
        // with limit 100000 the requests are 65536 and, after a full read, 34464 bytes.
        const std::size_t wanted = std::min(sizeof buffer, limit - contents.size());
        const ssize_t n = retryOnInterrupt([&] { return ::read(fd, buffer, wanted); });
        if (n < 0)
            return sysFailure("read");
        if (n == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return contents;
}

SysResult<void> mkdirat(int dirFd, const std::string &name, mode_t mode)
{
    if (retryOnInterrupt([&] { return ::mkdirat(dirFd, name.c_str(), mode); }) != 0)
        return sysFailure("mkdirat");
    return {};
}

SysResult<void> unlinkat(int dirFd, const std::string &name, int flags)
{
    if (retryOnInterrupt([&] { return ::unlinkat(dirFd, name.c_str(), flags); }) != 0)
        return sysFailure("unlinkat");
    return {};
}

SysResult<void> renameat2(int fromDirFd, const std::string &fromName, int toDirFd, const std::string &toName,
                          unsigned flags)
{
    if (retryOnInterrupt([&] { return ::renameat2(fromDirFd, fromName.c_str(), toDirFd, toName.c_str(), flags); }) != 0)
        return sysFailure("renameat2");
    return {};
}

SysResult<std::string> readlinkat(int dirFd, const std::string &name)
{
    // readlinkat neither adds a NUL nor reports truncation, so a completely filled buffer counts
    // as possibly cut and is doubled. A 256-byte target fills the first buffer and is read again
    // with 512; the longest target accepted is 65535 bytes.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dirFd, name.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return sysFailure("readlinkat");
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (buffer.size() >= 65536)
            return sysFailure("readlinkat", ENAMETOOLONG);
        buffer.resize(buffer.size() * 2);
    }
}

SysResult<std::vector<DirectoryEntry>> listDirectory(int dirFd, std::size_t limit)
{
    // Opening "." gives a new file description with its own offset. dup would share the offset,
    // and the listing would move the caller's position.
    auto reopened = openat(dirFd, ".", O_RDONLY | O_DIRECTORY);
    if (!reopened)
        return std::unexpected(reopened.error());
    DIR *dir = ::fdopendir(reopened->get());
    // On failure the descriptor still belongs to reopened, which closes it; only after success may
    // ownership pass to dir, or it would be closed twice.
    if (!dir)
        return sysFailure("fdopendir");
    (void)reopened->release(); // now owned by dir
    std::vector<DirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            // Saved before closedir, which may change errno.
            const int code = errno;
            ::closedir(dir);
            if (code != 0)
                return sysFailure("readdir", code);
            return entries;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Tested after the dot entries are skipped, so they do not count towards limit. Reaching
        // it is a success with a shorter list.
        if (entries.size() >= limit)
            break;
        entries.push_back({std::string(name), entry->d_type});
    }
    ::closedir(dir);
    return entries;
}

SysResult<void> forEachName(int dirFd, const std::function<bool(std::string_view name)> &each)
{
    return forEachListed(dirFd, [&](std::string_view name, unsigned char) { return each(name); });
}

// Does not rewind: a second call on the same descriptor goes on where the kernel stands. When the
// callback stops early, the rest of the batch in the buffer is dropped although the descriptor has
// already moved past it, so a caller can't resume at the next name.
SysResult<void> forEachListed(int dirFd, const std::function<bool(std::string_view name, unsigned char type)> &each)
{
    // The kernel's record: inode, offset, record length, type, then the NUL-terminated name.
    struct Record {
        std::uint64_t inode;
        std::int64_t offset;
        unsigned short length;
        unsigned char type;
        // Marks only where the name begins; it runs on past the struct to its NUL.
        char name[1];
    };
    // Records are read in place, so the buffer needs their alignment; the kernel pads each
    // record's length to keep the next one aligned.
    alignas(Record) char buffer[65536];
    for (;;) {
        const long read = retryOnInterrupt([&] { return ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer); });
        if (read < 0)
            return sysFailure("getdents64");
        if (read == 0)
            return {};
        for (long position = 0; position < read;) {
            const auto *record = reinterpret_cast<const Record *>(buffer + position);
            // Steps by the kernel's length, which covers name and padding, not by sizeof(Record).
            position += record->length;
            const std::string_view name(record->name);
            if (name != "." && name != ".." && !each(name, record->type))
                return {};
        }
    }
}

SysResult<DirectoryNames> readDirectoryNames(int dirFd, std::size_t limit)
{
    DirectoryNames result;
    auto listed = forEachName(dirFd, [&](std::string_view name) {
        // Truncation is noticed only when one more name turns up: with limit 2, a folder of two
        // names is complete and one of three is truncated.
        if (result.names.size() >= limit) {
            result.truncated = true;
            return false;
        }
        result.names.emplace_back(name);
        return true;
    });
    if (!listed)
        return std::unexpected(listed.error());
    return result;
}

SysResult<std::string> readFileAt(int dirFd, const std::string &name, std::size_t limit)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is then checked
    // on the descriptor, not the name, so the file checked is the file read.
    auto fd = openKeepingAccessTime(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd)
        return std::unexpected(fd.error());
    auto info = fstat(fd->get());
    if (!info)
        return std::unexpected(info.error());
    if (!info->isRegular())
        return sysFailure("open", EINVAL);
    std::string contents;
    // The reservation is capped by limit, so a huge reported size does not cause a huge
    // allocation. It is only a hint; the loop below reads to the real end.
    contents.reserve(std::min<std::uint64_t>(info->size, limit)); // a file that grows meanwhile still reads whole
    char buffer[65536];
    for (;;) {
        const ssize_t n = retryOnInterrupt([&] { return ::read(fd->get(), buffer, sizeof buffer); });
        if (n < 0)
            return sysFailure("read");
        if (n == 0)
            return contents;
        // A file of exactly limit bytes is returned; one byte more fails with EFBIG rather than
        // giving a cut text that looks whole.
        if (contents.size() + static_cast<std::size_t>(n) > limit)
            return sysFailure("read", EFBIG);
        contents.append(buffer, static_cast<std::size_t>(n));
    }
}

SysResult<void> writeAll(int fd, std::string_view data)
{
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = retryOnInterrupt([&] { return ::write(fd, data.data() + written, data.size() - written); });
        if (n < 0)
            return sysFailure("write");
        // A write may take only part: if 60 of 100 bytes went out, the next call starts at 60 and
        // asks for 40.
        written += static_cast<std::size_t>(n);
    }
    return {};
}

SysResult<void> copyContents(int from, int to)
{
    // The position in from, shared by both loops. The kernel advances it through the pointer and
    // leaves from's own offset alone, while to moves by its own offset, so the second loop
    // continues exactly where the first stopped.
    loff_t at = 0;
    // In the kernel where the file systems allow it (reflinks included); bytes through us otherwise,
    // and after its end too: some kernels copy nothing from files that report no size.
    for (;;) {
        const ssize_t n
            = retryOnInterrupt([&] { return ::copy_file_range(from, &at, to, nullptr, std::size_t {1} << 30, 0); });
        if (n == 0)
            break;
        if (n > 0)
            continue;
        // These errors mean that the kernel copy does not work for this pair of files, so the
        // plain loop takes over. Others, such as a full disk, end the copy.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return sysFailure("copy_file_range");
        break;
    }
    std::vector<char> buffer(65'536);
    for (;;) {
        const ssize_t n = retryOnInterrupt([&] { return ::pread(from, buffer.data(), buffer.size(), at); });
        if (n < 0)
            return sysFailure("read");
        if (n == 0)
            return {};
        if (auto written = writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written)
            return written;
        at += n;
    }
}

namespace {

// ".<name>.tmp-<digits>", the temporary names writeFileAtomicallyAt gives name.
bool isTemporaryOf(std::string_view entry, std::string_view name)
{
    // The order of the tests keeps substr in range: the leading dot proves one character, the
    // matching name proves the rest. For name "a", ".a.tmp-12" matches, while ".a.tmp-" and
    // ".a.tmp-1x" do not.
    if (!entry.starts_with('.') || entry.substr(1, name.size()) != name)
        return false;
    const std::string_view suffix = entry.substr(1 + name.size());
    constexpr std::string_view marker = ".tmp-";
    if (!suffix.starts_with(marker) || suffix.size() == marker.size())
        return false;
    return std::ranges::all_of(suffix.substr(marker.size()), [](char c) { return c >= '0' && c <= '9'; });
}

// A temporary a killed write left behind: a regular file of our own name pattern that no
// writer holds locked. A writer locks its temporary right after creating it; the age
// covers the moment between.
void removeStaleTemporaries(int dirFd, const std::string &name)
{
    constexpr std::int64_t settledSeconds = 10;
    auto listed = listDirectory(dirFd, 4096);
    if (!listed)
        return;
    for (const DirectoryEntry &entry : *listed) {
        if (!isTemporaryOf(entry.name, name))
            continue;
        // The name could belong to anything, so the open must not follow a link, wait on a FIFO or
        // take a terminal as the controlling one.
        auto file = openat(dirFd, entry.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (!file)
            continue;
        const auto held = fstat(file->get());
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();
        // The lock is tried last, once type and age fit. A time stamp in the future gives a
        // negative age and the file stays. A lock gained here is held until file closes at the end
        // of the round, after the unlink.
        if (!held || !held->isRegular() || now - held->modifiedSeconds < settledSeconds
            || ::flock(file->get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // The name may have passed to another file since the open, so it is removed only if it
        // still leads to the object that was checked and locked.
        const auto named = statAt(dirFd, entry.name);
        if (named && named->sameObject(*held))
            (void)unlinkat(dirFd, entry.name, 0); // best effort: the next write tries again
    }
}

} // namespace

SysResult<void> writeFileAtomically(const std::string &path, std::string_view contents, mode_t mode)
{
    // "a/b" splits into "a" and "b", "/b" into "/" and "b", and a bare "b" is written in the
    // current folder. A trailing slash leaves an empty name, which writeFileAtomicallyAt refuses.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dir = openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY);
    if (!dir)
        return std::unexpected(dir.error());
    return writeFileAtomicallyAt(dir->get(), name, contents, mode);
}

SysResult<void> writeFileAtomicallyAt(int dirFd, const std::string &name, std::string_view contents, mode_t mode)
{
    // The name becomes part of the temporary's name, and a slash in it would place that file in
    // another folder.
    if (!isPlainName(name))
        return sysFailure("openat", EINVAL);
    removeStaleTemporaries(dirFd, name);

    std::random_device random;
    std::string temporary;
    UniqueFd file;
    // O_EXCL ensures the file is newly created. Only a name already taken leads to another random
    // number, at most 16 times; other errors end the write.
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = "." + name + ".tmp-" + std::to_string(random());
        auto opened = openat(dirFd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (opened)
            file = std::move(*opened);
        else if (opened.error().code != EEXIST)
            return std::unexpected(opened.error());
    }
    if (!file)
        return sysFailure("openat", EEXIST);
    (void)::flock(file.get(), LOCK_EX); // only tells a later writer this one is still at work

    // From here on each failure goes through this, so the temporary is removed and the target
    // keeps its old contents. The error is passed by value, with errno read before unlinkat can
    // change it.
    auto discard = [&](SysError error) -> SysResult<void> {
        (void)unlinkat(dirFd, temporary, 0); // best effort: the failure itself is what matters
        return std::unexpected(error);
    };
    // The umask may have cleared bits at creation: 0666 under umask 022 gives 0644. fchmod sets
    // the exact mode.
    if (::fchmod(file.get(), mode) != 0)
        return discard({"fchmod", errno});
    if (auto written = writeAll(file.get(), contents); !written)
        return discard(written.error());
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on an empty or partial file.
    if (::fsync(file.get()) != 0)
        return discard({"fsync", errno});
    // With flags 0 an existing target is replaced in one step, so a reader opens either the old
    // file or the new one. Both names are in one folder, as a rename can't cross file systems.
    if (auto renamed = renameat2(dirFd, temporary, dirFd, name, 0); !renamed)
        return discard(renamed.error());
    return {};
}

SysResult<void> createDirectories(const std::string &path, mode_t mode)
{
    std::size_t position = 0;
    while (position != std::string::npos) {
        // Each round takes a longer prefix: "/a/b" gives "/a", then "/a/b" when no slash is left.
        // Searching from position + 1 steps over a leading slash.
        position = path.find('/', position + 1);
        const std::string prefix = path.substr(0, position);
        if (prefix.empty())
            continue;
        // EEXIST is accepted for files too, so the check after the loop decides whether the whole
        // path really is a folder. A link to a folder passes, as stat follows it.
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return sysFailure("mkdir");
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return sysFailure("stat");
    if (!S_ISDIR(info.st_mode))
        return sysFailure("mkdir", ENOTDIR);
    return {};
}

SysResult<UniqueFd> pidfdOpen(pid_t pid)
{
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0)
        return sysFailure("pidfd_open");
    // pidfd descriptors are close-on-exec from the start.
    return UniqueFd(static_cast<int>(fd));
}

SysResult<void> pidfdSendSignal(int pidfd, int signal)
{
    // The null signal information makes the kernel fill it in as kill would.
    if (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) != 0)
        return sysFailure("pidfd_send_signal");
    return {};
}

} // namespace quarnvel::sys
