/*
 * Keeps an archive open by descriptor, together with its parent folder and its name, so that reads
 * and identity checks concern the file that was pinned. Reads use the held descriptor and not the
 * path; verify then tells whether that file, and the one now under its name, still match a given
 * identity.
 */
#include "apps/updates/install/AppsUpdateZipPinnedArchive.h"

#include "apps/inventory/AppsFS.h"
#include "platform/Sys.h"

#include <unistd.h>

namespace quarnvel {

AppsUpdateZipPinnedArchive::AppsUpdateZipPinnedArchive(
    UniqueFd fd, UniqueFd parentFD, std::string name, ReadObserver beforeRead)
    : m_fd(std::move(fd))
    , m_parentFD(std::move(parentFD))
    , m_name(std::move(name))
    , m_beforeRead(std::move(beforeRead))
{
}

AppsUpdateResult<AppsUpdateZipPinnedArchive> AppsUpdateZipPinnedArchive::pin(
    const std::string &path, ReadObserver beforeRead)
{
    auto parent = AppsFS::openParent(path);
    if (!parent)
        return std::unexpected(parent.error());
    auto fd = sys::openat(parent->fd.get(), parent->name, appsFileFlags);
    if (!fd)
        return std::unexpected(AppsUpdateError::refused("The ZIP update could not be pinned safely."));
    return AppsUpdateZipPinnedArchive(
        std::move(*fd), std::move(parent->fd), std::move(parent->name), std::move(beforeRead));
}

bool AppsUpdateZipPinnedArchive::denotes(const AppsFileRecord &identity) const
{
    // Both are needed: the held file shows changes made in place, the named one shows a
    // replacement under the same name. A failed stat counts as a mismatch.
    const auto held = sys::fstat(m_fd.get());
    const auto named = sys::statAt(m_parentFD.get(), m_name);
    return held && named && AppsFileRecord::fromStat(*held) == identity && AppsFileRecord::fromStat(*named) == identity;
}

AppsUpdateResult<void> AppsUpdateZipPinnedArchive::verify(const AppsFileRecord &identity) const
{
    if (!denotes(identity))
        return std::unexpected(AppsUpdateError::refused("The ZIP archive changed after preflight."));
    return {};
}

AppsUpdateZip::Source AppsUpdateZipPinnedArchive::source() const
{
    // Captures this, so the archive must outlive the returned source and must not be moved while
    // it is in use.
    return [this](std::uint8_t *into, std::size_t count, std::int64_t offset) {
        if (m_beforeRead)
            m_beforeRead();
        return ::pread(m_fd.get(), into, count, offset);
    };
}

AppsUpdateResult<AppsUpdateZip::Bytes> AppsUpdateZipPinnedArchive::read(
    std::int64_t offset, std::size_t count, std::int64_t size, std::stop_token stop) const
{
    // The decoders ask for at most chunkBytes at a time, which fits this limit.
    return AppsUpdateZip::boundedRead(source(), offset, count, size, stop,
        {AppsUpdateZip::chunkBytes, "The ZIP entry points outside its pinned archive.",
            "The pinned ZIP entry changed during extraction."});
}

} // namespace quarnvel
