/*
 * Opens the helper's journal for one process at a time. The state folder is opened and checked
 * first, then the lock file is taken within a time budget, and only under that lock are the owner
 * file read and the lease store opened. A failure at any step returns an error and gives back what
 * was taken; success moves the descriptors, store and deadline into the session, whose destructor
 * unlocks.
 */
#include "desktoptools/helper/DesktopToolsJournalSession.h"

#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsPrivateFiles.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"
#include "platform/fs/NoFollowFS.h"

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {

namespace {

// The largest 32-bit number, 4294967295, has ten digits, which leaves two bytes for whitespace
// such as a newline.
constexpr std::uint64_t maximumOwnerSize = 12;

using DesktopToolsPrivateFiles::isPrivate;
using DesktopToolsPrivateFiles::isPrivateFile;

std::optional<std::uint32_t> installingAccount(int fd, std::uint64_t size)
{
    const auto text = DesktopToolsPrivateFiles::readTrimmed(fd, size);
    if (!text)
        return std::nullopt;
    const auto uid = wholeNumber<std::uint32_t>(*text);
    // Account 0 is refused like unreadable text: "1000" gives 1000, "0" gives nothing.
    return uid && *uid != 0 ? uid : std::nullopt;
}

} // namespace

DesktopToolsJournalSession::Timing DesktopToolsJournalSession::Timing::production()
{
    return {[] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
        [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
}

DesktopToolsJournalSession::DesktopToolsJournalSession(DesktopToolsFileLeaseStore store, UniqueFd folder, UniqueFd lock,
    UniqueFd ownerFile, std::uint32_t owner, double deadline)
    : m_store(std::move(store))
    , m_folder(std::move(folder))
    , m_lock(std::move(lock))
    , m_ownerFile(std::move(ownerFile))
    , m_owner(owner)
    , m_deadline(deadline)
{
}

DesktopToolsJournalSession::~DesktopToolsJournalSession()
{
    m_ownerFile.reset();
    // Unlocking explicitly frees the lock even if a duplicate of the descriptor is still open
    // elsewhere; closing alone would not.
    if (m_lock.get() >= 0)
        (void)::flock(m_lock.get(), LOCK_UN);
    m_lock.reset();
    m_folder.reset();
}

DesktopToolsResult<DesktopToolsJournalSession> DesktopToolsJournalSession::open(
    const DesktopToolsLayout &layout, const Timing &timing, std::shared_ptr<DesktopToolsJournalFiles> files)
{
    // Waiting for the lock uses up the same budget as the later work: opened at 100 the deadline
    // is 108, and a lock won at 103 leaves 5 seconds.
    const double deadline = timing.uptime() + budgetSeconds;
    auto folder = NoFollowFS::openAbsolute(layout.stateFolder);
    if (!folder)
        return std::unexpected(DesktopToolsError::failed(folder.error().message()));
    const auto folderInfo = sys::fstat(folder->get());
    if (!folderInfo || !isPrivate(*folderInfo, layout.ownerUid))
        return std::unexpected(DesktopToolsError::refused("Unsafe helper journal directory."));

    auto lock = sys::openat(folder->get(), "lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!lock)
        return std::unexpected(DesktopToolsError::failed("The helper journal lock could not be opened."));
    const auto lockInfo = sys::fstat(lock->get());
    if (!lockInfo || !isPrivateFile(*lockInfo, layout.ownerUid))
        return std::unexpected(DesktopToolsError::refused("Unsafe helper journal lock."));
    for (;;) {
        if (retryOnInterrupt([&] { return ::flock(lock->get(), LOCK_EX | LOCK_NB); }) == 0)
            break;
        // The deadline is tested only after a failed try, so at least one attempt is made.
        if (errno != EWOULDBLOCK || timing.uptime() >= deadline)
            return std::unexpected(
                DesktopToolsError::failed("The desktop-control journal is busy; restoration has not been confirmed."));
        timing.pause(retrySeconds);
    }
    // From here on every way out unlocks before it closes.
    struct Unlock {
        // Declared after the lock descriptor, so it is destroyed first and the descriptor is still
        // open when it unlocks.
        int fd;
        bool armed = true;
        ~Unlock()
        {
            if (armed)
                (void)::flock(fd, LOCK_UN);
        }
    } unlock {lock->get()};

    // O_NONBLOCK keeps the open from hanging on a FIFO while the lock is held.
    auto ownerFile = sys::openat(folder->get(), "owner", O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!ownerFile)
        return std::unexpected(DesktopToolsError::refused("The installed helper owner is missing."));
    const auto ownerInfo = sys::fstat(ownerFile->get());
    if (!ownerInfo || !isPrivateFile(*ownerInfo, layout.ownerUid) || ownerInfo->size < 1
        || ownerInfo->size > maximumOwnerSize)
        return std::unexpected(DesktopToolsError::refused("Unsafe helper owner metadata."));
    const auto owner = installingAccount(ownerFile->get(), ownerInfo->size);
    if (!owner)
        return std::unexpected(DesktopToolsError::refused("Invalid installed helper owner."));

    auto store
        = DesktopToolsFileLeaseStore::open(layout.stateFolder, layout.ownerUid, std::move(files), layout.runtimeFolder);
    if (!store)
        return std::unexpected(store.error());
    // The session takes over the same open lock, so a guard still armed here would release it
    // under the caller.
    unlock.armed = false;
    return DesktopToolsJournalSession(
        std::move(*store), std::move(*folder), std::move(*lock), std::move(*ownerFile), *owner, deadline);
}

} // namespace quarnvel
