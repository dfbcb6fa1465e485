/*
 * Checks that files and folders have the expected owner, mode and type, and that executables are
 * still the ones examined earlier. Layout paths are split into components and opened one below the
 * other from the anchor, so that each check applies to the descriptor the next step uses. Files
 * that are read in full have their metadata taken before and after, and a difference discards the
 * result. For the running program, runningExecutableFile() records the object it checked, and
 * reopen() accepts only that object later. Failures come back as a PrivilegedError or as false,
 * never as a partial result.
 */
#include "privileged/RootFileTrust.h"

#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <ranges>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::RootFileTrust {

namespace {

// Counts entries of the whole bundle, folders included, not those of one folder.
constexpr std::size_t maximumBundleEntries = 20'000;
// 128 × 1024 × 1024 bytes, the 128 MiB that digest() accepts at most.
constexpr std::uint64_t maximumExecutableBytes = 134'217'728;
constexpr std::size_t hashBuffer = 65'536;

PrivilegedError refused(const char *sentence)
{
    return PrivilegedError::refused(sentence);
}

// Empty parts are dropped, so "/usr//lib/" gives usr and lib. A leading slash therefore has no
// effect, and the path is still taken from the anchor.
std::vector<std::string> components(const std::string &path)
{
    std::vector<std::string> parts;
    for (const auto part : path | std::views::split('/')) {
        if (!part.empty())
            parts.emplace_back(part.begin(), part.end());
    }
    return parts;
}

// 0022 holds the write bits of group and others: mode 0755 leaves 0 and passes, 0775 leaves 0020
// and fails. The group must match as well as the owner.
bool ownedAndClosed(const HelperLayout &layout, const RawStat &stat)
{
    return stat.owner == layout.ownerUid && stat.group == layout.ownerGid && (stat.mode & 0022) == 0;
}

// The checked parent folder, held open, and the last component of the path. Callers look the name
// up in this descriptor, so they don't walk the path a second time.
struct ParentAndName {
    UniqueFd directory;
    std::string name;
};

// Only the folders above the last component are checked here; the entry itself is left to the
// caller. A path without components, such as "/", has no name to return and is refused.
PrivilegedResult<ParentAndName> parentOf(const HelperLayout &layout, const std::string &path)
{
    std::vector<std::string> parts = components(path);
    if (parts.empty())
        return std::unexpected(refused("Root-owned administrator policy is unavailable."));
    std::string name = std::move(parts.back());
    parts.pop_back();
    auto directory = rootDirectory(layout, parts);
    if (!directory)
        return std::unexpected(directory.error());
    return ParentAndName {std::move(*directory), std::move(name)};
}

// Every entry below a root-owned copy: owned and closed to others, plain files with one name,
// counted against one bound shared by all levels.
class CopyTrust : public TreeVisitor {
public:
    explicit CopyTrust(const HelperLayout &layout)
        : m_layout(layout)
    {
    }

    // Why the walk was stopped; empty as long as no entry was refused.
    std::optional<PrivilegedError> error;

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.folder) // the copy itself, checked when it was reached
            return WalkStep::descend;
        // The count goes up before the comparison, so entry 20,000 still passes and entry 20,001
        // ends the walk.
        if (++m_entries > maximumBundleEntries)
            return refuse(refused("Administrator copy entry bound exceeded."));
        const auto &stat = entry.stat;
        if (!stat || !ownedAndClosed(m_layout, *stat))
            return refuse(refused("Administrator copy ownership is unsafe."));
        // Folders are left out of the link count, since a folder normally has more than one link.
        // A file with a second hard link could be changed through a name outside the copy;
        // symbolic links, devices and sockets fail because they are neither folder nor regular
        // file.
        if (!stat->isDirectory() && (!stat->isRegular() || stat->links != 1))
            return refuse(refused("Administrator copy contains unsupported linked entries."));
        return WalkStep::descend;
    }

    // An entry that can't be examined refuses the whole copy. Open and listing failures keep their
    // errno for the message; other kinds get the ownership sentence.
    WalkStep failed(const WalkFailure &failure) override
    {
        if (failure.kind == WalkFailureKind::open)
            return refuse(PrivilegedError::filesystem(failure.name, failure.error));
        if (failure.kind == WalkFailureKind::listing)
            return refuse(PrivilegedError::filesystem("administrator copy", failure.error));
        return refuse(refused("Administrator copy ownership is unsafe."));
    }

private:
    // Records the reason before stopping, because walk() reads it once the run has returned.
    WalkStep refuse(PrivilegedError refusal)
    {
        error = std::move(refusal);
        return WalkStep::stop;
    }

    const HelperLayout &m_layout;
    std::size_t m_entries = 0;
};

PrivilegedResult<void> walk(const HelperLayout &layout, int directory)
{
    CopyTrust trust(layout);
    TreeWalkOptions options;
    options.crossMounts = true; // a mount inside the copy is checked like the rest of it
    options.leaves = false;
    const WalkEnd end = TreeWalk::run(directory, ".", ".", trust, options, {});
    if (trust.error)
        return std::unexpected(*trust.error);
    // A walk that ended early without a recorded reason is still a refusal, so unvisited entries
    // can't count as checked.
    if (end != WalkEnd::finished)
        return std::unexpected(refused("Administrator copy ownership is unsafe."));
    return {};
}

// Reads exactly size bytes at offset; false on a short or failed read.
bool readAt(int fd, void *buffer, std::size_t size, std::uint64_t offset)
{
    return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Only 64-bit little-endian ELF files of this machine are examined; anything else, or
// anything malformed, counts as carrying a run path.
bool elfCarriesRunPath(int fd, std::uint64_t fileSize)
{
    Elf64_Ehdr header {};
    // The entry size must match because the loop below steps by sizeof(Elf64_Phdr). A count of
    // PN_XNUM means that the real number is stored elsewhere in the file, which isn't followed
    // here.
    if (!readAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB
        || header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum >= PN_XNUM)
        return true;
    for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program {};
        if (!readAt(fd, &program, sizeof program, header.e_phoff + std::uint64_t {i} * sizeof program))
            return true;
        if (program.p_type != PT_DYNAMIC)
            continue;
        // Written as a subtraction because offset plus size could wrap around. In a file of 1000
        // bytes, a segment at 900 with 200 bytes fails, as 200 is more than the 100 left.
        if (program.p_offset > fileSize || program.p_filesz > fileSize - program.p_offset)
            return true;
        // Only whole entries are read. An entry takes 16 bytes, so a segment of 40 bytes gives
        // those at 0 and 16, and the last 8 bytes are ignored.
        for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= program.p_filesz; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry {};
            if (!readAt(fd, &entry, sizeof entry, program.p_offset + at))
                return true;
            // DT_NULL closes the table; what follows it in the segment has no meaning. The outer
            // loop then goes on to the next program header.
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_RPATH || entry.d_tag == DT_RUNPATH)
                return true;
        }
    }
    return false;
}

} // namespace

// Opens each part relative to the folder before it, so a folder renamed or replaced higher up
// can't divert the steps still to come. With no parts, the result is the anchor itself.
PrivilegedResult<UniqueFd> rootDirectory(const HelperLayout &layout, const std::vector<std::string> &parts)
{
    auto current = sys::openat(AT_FDCWD, layout.anchor, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!current)
        return std::unexpected(refused("Root namespace unavailable."));
    for (const std::string &part : parts) {
        auto next = sys::openat(current->get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
        if (!next || !sys::isPlainName(part))
            return std::unexpected(refused("Root administrator ancestor unavailable."));
        const auto stat = sys::fstat(next->get());
        if (!stat || !ownedAndClosed(layout, *stat))
            return std::unexpected(refused("Root administrator ancestor is writable or foreign-owned."));
        // The move closes the previous folder, so only the folder reached so far stays open.
        current = std::move(next);
    }
    return std::move(*current);
}

PrivilegedResult<std::string> readRootFile(
    const HelperLayout &layout, const std::string &path, std::uint32_t mode, std::size_t limit)
{
    auto parent = parentOf(layout, path);
    if (!parent)
        return std::unexpected(parent.error());
    // O_NONBLOCK matters if a FIFO stands at this name: without it the open would wait for a
    // writer and never reach the type check.
    const auto file = sys::openat(parent->directory.get(), parent->name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!file)
        return std::unexpected(refused("Root-owned administrator policy is unavailable."));
    const auto first = sys::fstat(file->get());
    // The mask 07777 takes in the setuid, setgid and sticky bits, so 04644 doesn't match an
    // expected 0644. The size limit has to hold before the buffer is allocated from that size.
    if (!first || !first->isRegular() || first->owner != layout.ownerUid || first->group != layout.ownerGid
        || first->links != 1 || (first->mode & 07777) != mode || first->size < 1 || first->size > limit)
        return std::unexpected(refused("Administrator policy metadata is unsafe."));
    std::string bytes(first->size, '\0');
    const bool complete = readAt(file->get(), bytes.data(), bytes.size(), 0);
    // The second look at the descriptor finds a change to the file while it was read; the look by
    // name finds another file put in its place. Both must agree with the first.
    const auto second = sys::fstat(file->get());
    const auto named = sys::statAt(parent->directory.get(), parent->name);
    if (!complete || !second || !named || !first->sameContent(*second) || !first->sameContent(*named))
        return std::unexpected(refused("Administrator policy changed during inspection."));
    return bytes;
}

// Compares metadata only and reads no content. A missing file, a refused parent folder and a
// mismatch all give the same false.
bool rootFileMatches(
    const HelperLayout &layout, const std::string &path, std::uint32_t mode, std::uint64_t size)
{
    const auto parent = parentOf(layout, path);
    if (!parent)
        return false;
    const auto stat = sys::statAt(parent->directory.get(), parent->name);
    return stat && stat->isRegular() && stat->owner == layout.ownerUid && stat->group == layout.ownerGid
        && stat->links == 1 && (stat->mode & 07777) == mode && stat->size == size;
}

bool trustedBundle(const HelperLayout &layout)
{
    // This covers the bundle folder and the folders leading to it; walk() then covers the entries
    // below, which is why its visitor skips the starting folder.
    const auto bundle = rootDirectory(layout, components(layout.bundle()));
    return bundle && walk(layout, bundle->get());
}

bool signatureMatches(const std::string &absoluteExecutable)
{
    const auto file = sys::openat(AT_FDCWD, absoluteExecutable, O_RDONLY | O_NOFOLLOW);
    if (!file)
        return false;
    const auto stat = sys::fstat(file->get());
    return stat && stat->isRegular() && !elfCarriesRunPath(file->get(), stat->size);
}

PrivilegedResult<std::string> digest(const std::string &absoluteExecutable)
{
    const auto file = sys::openat(AT_FDCWD, absoluteExecutable, O_RDONLY | O_NOFOLLOW);
    if (!file)
        return std::unexpected(refused("Executable hash could not be read."));
    const auto first = sys::fstat(file->get());
    if (!first || !first->isRegular() || first->links != 1 || first->size < 1 || first->size > maximumExecutableBytes)
        return std::unexpected(refused("Executable is not a bounded single-link regular file."));
    // Owned by the unique_ptr, so every early return below frees the context.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(refused("Executable hash could not be read."));
    std::vector<char> buffer(hashBuffer);
    // Reads as many bytes as the first fstat reported. With full reads, 150,000 bytes come as
    // 65,536, 65,536 and 18,928.
    for (std::uint64_t remaining = first->size; remaining > 0;) {
        const std::size_t wanted = std::min<std::uint64_t>(remaining, buffer.size());
        ssize_t got = 0;
        do
            got = ::read(file->get(), buffer.data(), wanted);
        while (got < 0 && errno == EINTR);
        // Zero here means the file ended before its recorded size, so it was shortened meanwhile.
        if (got <= 0)
            return std::unexpected(refused("Executable hash input changed."));
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1)
            return std::unexpected(refused("Executable hash could not be read."));
        remaining -= static_cast<std::uint64_t>(got);
    }
    // The loop can't notice bytes rewritten behind it or added past the recorded size, so the
    // metadata is compared once more before the hash is given out.
    const auto second = sys::fstat(file->get());
    if (!second || !second->sameContent(*first))
        return std::unexpected(refused("Executable changed during hash verification."));
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), value, &length) != 1)
        return std::unexpected(refused("Executable hash could not be read."));
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // Two digits for each byte, high half first: 0x3c gives "3c", and the 32 bytes of SHA-256 give
    // 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[value[i] >> 4];
        text += hex[value[i] & 0xf];
    }
    return text;
}

PrivilegedResult<std::string> runningExecutable()
{
    auto file = runningExecutableFile();
    if (!file)
        return std::unexpected(file.error());
    return std::move(file->path);
}

PrivilegedResult<VerifiedFile> runningExecutableFile()
{
    const auto path = sys::readlinkat(AT_FDCWD, "/proc/self/exe");
    const char *sentence = "A verified invoking application and account are required.";
    if (!path || !path->starts_with('/'))
        return std::unexpected(PrivilegedError::unavailable(sentence));
    // The name must lead to the very file that runs, without a link on the way to it.
    const auto file = sys::openat(AT_FDCWD, *path, O_RDONLY | O_NOFOLLOW);
    // A failed open is carried on as a failed fstat, so the one condition below handles both.
    const auto opened = file ? sys::fstat(file->get()) : SysResult<RawStat>(std::unexpected(file.error()));
    // Following this link reaches the file being executed even when its old name now leads to
    // another one, which is what makes the comparison meaningful.
    const auto running = sys::statFollowingLinks(AT_FDCWD, "/proc/self/exe");
    if (!opened || !running || !opened->sameObject(*running) || !opened->isRegular() || (opened->mode & 0022) != 0
        || !signatureMatches(*path))
        return std::unexpected(PrivilegedError::unavailable(sentence));
    return VerifiedFile {*path, *opened};
}

// A file that can't be opened or examined gives a filesystem error with its errno; a different
// object at the path gives a refusal telling the user to restart.
PrivilegedResult<UniqueFd> reopen(const VerifiedFile &file)
{
    auto opened = sys::openat(AT_FDCWD, file.path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (!opened)
        return std::unexpected(PrivilegedError::filesystem(file.path, opened.error().code));
    const auto status = sys::fstat(opened->get());
    if (!status)
        return std::unexpected(PrivilegedError::filesystem(file.path, status.error().code));
    if (!status->sameObject(file.status))
        return std::unexpected(PrivilegedError::refused(std::string(replacedExecutable)));
    return std::move(*opened);
}

} // namespace quarnvel::RootFileTrust
