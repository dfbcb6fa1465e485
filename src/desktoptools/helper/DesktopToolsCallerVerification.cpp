/*
 * Decides whether a start request comes from the installed application by joining two proofs,
 * ancestry in the process table and a SHA-256 digest. requestIsFromApprovedApp loads the recorded
 * digest, then climbs from the helper's parent through sudo processes until it meets the requested
 * pid, whose running executable is hashed and compared. An object holds only the paths and ids
 * given at construction, so a call reads the files and the process table afresh. An unreadable
 * file, a vanished process or an unexpected ancestor ends in nothing or false.
 */
#include "desktoptools/helper/DesktopToolsCallerVerification.h"

#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsPrivateFiles.h"
#include "foundation/Sha256.h"
#include "platform/ProcessTable.h"
#include "platform/Sys.h"
#include "platform/SysError.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::size_t chunkSize = 1024 * 1024;

bool isLowerHexDigest(std::string_view text)
{
    return text.size() == 64
        && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

DesktopToolsCallerVerification::DesktopToolsCallerVerification(
    std::string procRoot, std::string journalFolder, std::uint32_t digestOwner, pid_t helperPID)
    : m_procRoot(std::move(procRoot))
    , m_journalFolder(std::move(journalFolder))
    , m_digestOwner(digestOwner)
    , m_helperPID(helperPID)
{
}

DesktopToolsCallerVerification DesktopToolsCallerVerification::forLayout(const DesktopToolsLayout &layout)
{
    return {"/proc", layout.stateFolder, layout.ownerUid, ::getpid()};
}

std::optional<std::string> DesktopToolsCallerVerification::readApprovedDigest() const
{
    auto folder = NoFollowFS::openAbsolute(m_journalFolder);
    if (!folder)
        return std::nullopt;
    // O_NOFOLLOW refuses a symbolic link in place of the digest file, and O_NONBLOCK keeps the
    // open from waiting if the name is a FIFO.
    auto file = sys::openat(folder->get(), "client.sha256", O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!file)
        return std::nullopt;
    // The checks use the open descriptor, so they describe the very file that is read below, even
    // if the name is pointed elsewhere meanwhile.
    const auto info = sys::fstat(file->get());
    if (!info || !info->isRegular() || info->owner != m_digestOwner || (info->mode & (S_IWGRP | S_IWOTH)) != 0
        || info->size < 1 || info->size > largestDigestFile)
        return std::nullopt;
    auto text = DesktopToolsPrivateFiles::readTrimmed(file->get(), info->size);
    return text && isLowerHexDigest(*text) ? text : std::nullopt;
}

std::optional<std::string> DesktopToolsCallerVerification::runningDigest(pid_t pid) const
{
    // Opening "exe" follows the kernel's link to the file the process executed, even one
    // that has since been replaced or removed.
    return executableDigest(m_procRoot + "/" + std::to_string(pid) + "/exe");
}

std::optional<std::string> DesktopToolsCallerVerification::executableDigest(const std::string &path)
{
    auto file = sys::openat(AT_FDCWD, path, O_RDONLY | O_NONBLOCK);
    if (!file)
        return std::nullopt;
    const auto info = sys::fstat(file->get());
    if (!info || !info->isRegular() || info->size < 1 || info->size > largestExecutable)
        return std::nullopt;
    Sha256 digest;
    std::string buffer(chunkSize, '\0');
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = retryOnInterrupt([&] { return ::read(file->get(), buffer.data(), buffer.size()); });
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        // The size is counted again while reading, because the file can grow after fstat; exactly
        // largestExecutable bytes still pass.
        total += static_cast<std::uint64_t>(got);
        if (total > largestExecutable)
            return std::nullopt;
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    return digest.finishHex();
}

bool DesktopToolsCallerVerification::requestIsFromApprovedApp(std::int32_t requestedPID) const
{
    const auto approved = readApprovedDigest();
    if (requestedPID < 2 || !approved)
        return false;
    const ProcessTable table(m_procRoot);
    const auto helper = table.read(m_helperPID, ProcessDetail::identityOnly);
    if (!helper)
        return false;
    // At most three processes are looked at. For application, sudo, sudo, helper, the steps visit
    // sudo, sudo and the application; with one more sudo the loop ends before reaching it.
    pid_t current = helper->parent;
    for (int step = 0; step < mostSteps; ++step) {
        if (current <= 1)
            return false;
        const auto process = table.read(current, ProcessDetail::identityOnly);
        if (!process || process->executablePath.empty())
            return false;
        if (current != requestedPID) {
            if (process->executablePath != sudoExecutable)
                return false;
            current = process->parent;
            continue;
        }
        // approved holds a value here, so a failed hash, which is empty, compares unequal and
        // refuses. sudo may stand between but cannot itself be the client.
        if (process->executablePath == sudoExecutable || runningDigest(current) != approved)
            return false;
        // The pid must still name the process that was walked to and hashed.
        return table.startTime(current) == process->startTime;
    }
    return false;
}

} // namespace quarnvel
