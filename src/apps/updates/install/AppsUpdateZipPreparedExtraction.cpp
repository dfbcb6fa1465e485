/*
 * Unpacks a checked ZIP manifest into a pinned directory, working through directory FDs instead of
 * full paths. create checks the stage and destination and keeps both FDs; setManifest must follow
 * before extract can run. extract makes directories, then files, then links, and sets directory
 * modes last. The steps share one Tree, which records each directory made, so a later walk accepts
 * only those same objects. Archive and destination are checked against their recorded identities
 * before the first write and again after the last change.
 */
#include "apps/updates/install/AppsUpdateZipPreparedExtraction.h"

#include "apps/inventory/AppsFS.h"
#include "apps/updates/install/AppsUpdateZip.h"
#include "foundation/Uuid.h"
#include "platform/Sys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace quarnvel {

namespace {

// O_NOFOLLOW guards only the last component of a path, which is why Tree opens one component at a
// time.
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Splits at the last slash: "/tmp/s/extracted" gives "/tmp/s" and "extracted". Without a slash the
// parent is empty; with a trailing slash the leaf is empty, which create refuses.
std::pair<std::string, std::string> split(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Falls back to the path as given when realpath fails, so the caller then compares against that
// spelling.
std::string resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Empty components are dropped: "a//b/" gives "a" and "b", and an empty name gives no parts at
// all.
std::vector<std::string> namedComponents(std::string_view name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal the size, as after a trailing slash; that round adds nothing and moves start
    // past the end, which stops the loop.
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        if (slash > start)
            parts.emplace_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Mode 0700 passes, while 0750 fails because 077 covers every group and other bit.
bool ownedPrivate(const RawStat &stat)
{
    return stat.owner == ::getuid() && (stat.mode & 077) == 0;
}

// The directories this extraction made, by folded key, and the walk that reaches them.
class Tree {
public:
    // Borrows both the FD and the stop token, so they must outlive the tree.
    Tree(int destinationFD, const std::stop_token &stop) : m_destinationFD(destinationFD), m_stop(stop) { }

    // Walks the first count parts down from the destination and returns an FD for the last one; a
    // count of 0 returns a duplicate of the destination's own FD. With create false, each
    // directory on the way must already be recorded.
    AppsUpdateResult<UniqueFd> open(const std::vector<std::string> &parts, std::size_t count, bool create)
    {
        // A duplicate, so that replacing or returning current leaves the destination FD with its
        // owner.
        UniqueFd current(::fcntl(m_destinationFD, F_DUPFD_CLOEXEC, 0));
        if (!current)
            return std::unexpected(AppsUpdateError::refused("The extraction destination FD could not be duplicated."));
        std::string prefix;
        for (std::size_t i = 0; i < count; ++i) {
            if (m_stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            prefix += (i > 0 ? "/" : "") + parts[i];
            // Looked up by folded key, so a directory whose key is already recorded is not made
            // again; it must open under the spelling given here and prove to be the recorded
            // object.
            const std::string key = AppsUpdateZip::foldedKey(prefix);
            const auto known = m_created.find(key);
            // mkdirat fails on an existing name, so a directory that someone else put there is
            // refused rather than adopted.
            if (known == m_created.end() && (!create || !sys::mkdirat(current.get(), parts[i], 0700)))
                return std::unexpected(
                    AppsUpdateError::refused("A ZIP directory appeared or changed during extraction."));
            auto next = sys::openat(current.get(), parts[i], directoryFlags);
            if (!next)
                return std::unexpected(
                    AppsUpdateError::refused("ZIP extraction refused a directory link or replaced parent."));
            // The FD tells what was opened, the name what is there now. Both must be the same
            // object, or the directory was swapped between the two calls.
            const auto held = sys::fstat(next->get());
            const auto named = sys::statAt(current.get(), parts[i]);
            const char *changed = "A pinned ZIP directory changed during extraction.";
            if (!held || !named || held->owner != ::getuid() || !held->sameObject(*named))
                return std::unexpected(AppsUpdateError::refused(changed));
            // A directory met before must still be the object recorded when it was made, even if a
            // different one now has its name.
            if (known != m_created.end()) {
                const AppsFileRecord &was = known->second.identity;
                if (held->device != was.device || held->inode != was.inode || held->owner != was.uid
                    || !held->isDirectory())
                    return std::unexpected(AppsUpdateError::refused(changed));
            } else {
                // Recorded only after the checks above. For parts a, b, c at i = 1 it stores a, b:
                // the spelling with which the final permission pass reopens the directory.
                m_created.emplace(key, Created {AppsFileRecord::fromStat(*held, prefix),
                                           std::vector<std::string>(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i + 1))});
            }
            current = std::move(*next);
        }
        return current;
    }

    struct Created {
        AppsFileRecord identity;
        std::vector<std::string> parts;
    };
    [[nodiscard]] const std::unordered_map<std::string, Created> &created() const { return m_created; }

private:
    int m_destinationFD;
    const std::stop_token &m_stop;
    std::unordered_map<std::string, Created> m_created;
};

// Repeats after short writes: if 4 of 10 bytes are taken, the next call starts at offset 4 with 6
// left. An empty chunk succeeds without a write. On failure or cancellation the bytes already
// written stay in the file.
AppsUpdateResult<void> writeAll(int fd, std::span<const std::uint8_t> chunk, const std::stop_token &stop)
{
    std::size_t done = 0;
    while (done < chunk.size()) {
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        const ssize_t wrote = ::write(fd, chunk.data() + done, chunk.size() - done);
        // An interrupted write took no bytes; retrying passes the stop check again, so
        // cancellation still gets through.
        if (wrote < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since a loop without progress might never end.
        if (wrote <= 0)
            return std::unexpected(AppsUpdateError::refused("The ZIP output file could not be written."));
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

} // namespace

AppsUpdateZipPreparedExtraction::AppsUpdateZipPreparedExtraction(std::shared_ptr<const AppsUpdateZipPinnedArchive> archive,
    UniqueFd destinationFD, UniqueFd destinationParentFD, AppsFileRecord destinationIdentity)
    : m_archive(std::move(archive))
    , m_destinationFD(std::move(destinationFD))
    , m_destinationParentFD(std::move(destinationParentFD))
    , m_destinationIdentity(std::move(destinationIdentity))
{
}

// Accepts only a destination of the form temporary folder, stage prefix plus UUID, destination
// leaf. The path is checked as text first, then the objects behind it are opened and compared.
AppsUpdateResult<std::unique_ptr<AppsUpdateZipPreparedExtraction>> AppsUpdateZipPreparedExtraction::create(
    std::shared_ptr<const AppsUpdateZipPinnedArchive> archive, const std::string &destination,
    const std::string &temporaryFolder)
{
    const auto [stage, leaf] = split(destination);
    const auto [stageParent, stageName] = split(stage);
    const std::string_view prefix = stagePrefix;
    // Only the temporary folder is resolved, so the destination must already be spelled with its
    // real path. The substr stays in range because starts_with is tested before it.
    if (leaf != destinationLeaf || !stageName.starts_with(prefix)
        || !Uuid::fromString(std::string_view(stageName).substr(prefix.size()))
        || stageParent != resolved(temporaryFolder))
        return std::unexpected(AppsUpdateError::refused("ZIP extraction needs its private owned update stage."));
    auto stageFD = AppsFS::openDirectory(stage);
    if (!stageFD)
        return std::unexpected(stageFD.error());
    const auto stageStat = sys::fstat(stageFD->get());
    // The marker counts by its presence and metadata; its contents are not read. A second hard
    // link to it is enough for refusal.
    const auto marker = sys::statAt(stageFD->get(), ownerMarker);
    if (!stageStat || !ownedPrivate(*stageStat) || !marker || !marker->isRegular() || marker->owner != ::getuid()
        || marker->links != 1)
        return std::unexpected(AppsUpdateError::refused("The ZIP extraction stage ownership marker is invalid."));
    // Opened relative to the stage FD, so renaming the stage's path in the meantime cannot lead to
    // another folder.
    auto destinationFD = sys::openat(stageFD->get(), destinationLeaf, directoryFlags);
    if (!destinationFD)
        return std::unexpected(AppsUpdateError::refused("The ZIP extraction destination could not be pinned."));
    const auto held = sys::fstat(destinationFD->get());
    const auto named = sys::statAt(stageFD->get(), destinationLeaf);
    if (!held || !named || !ownedPrivate(*held) || !held->sameObject(*named))
        return std::unexpected(AppsUpdateError::refused("The ZIP destination is not an empty private directory."));
    const auto names = AppsFS::names(destinationFD->get(), 1);
    if (!names)
        return std::unexpected(names.error());
    if (!names->empty())
        return std::unexpected(AppsUpdateError::refused("The ZIP destination is not an empty private directory."));
    // The stage FD is kept as the parent, so that verifyDestination can look the leaf up again
    // later.
    return std::make_unique<AppsUpdateZipPreparedExtraction>(
        std::move(archive), std::move(*destinationFD), std::move(*stageFD), AppsFileRecord::fromStat(*held));
}

// Checks that the held FD is still the directory recorded by create and that its name in the stage
// still leads to it. Pass empty as true before anything is written and false once output exists.
AppsUpdateResult<void> AppsUpdateZipPreparedExtraction::verifyDestination(bool empty) const
{
    const auto held = sys::fstat(m_destinationFD.get());
    const auto named = sys::statAt(m_destinationParentFD.get(), m_destinationName);
    if (!held || !named || held->device != m_destinationIdentity.device || held->inode != m_destinationIdentity.inode
        || held->owner != m_destinationIdentity.uid || !held->isDirectory() || !named->sameObject(*held)
        || !named->isDirectory())
        return std::unexpected(
            AppsUpdateError::refused("The pinned ZIP extraction destination changed after preflight."));
    if (!empty)
        return {};
    const auto names = AppsFS::names(m_destinationFD.get(), 1);
    if (!names)
        return std::unexpected(names.error());
    if (!names->empty())
        return std::unexpected(AppsUpdateError::refused("The pinned ZIP extraction destination is no longer empty."));
    return {};
}

// A failure or cancellation returns at once and leaves in place what was written so far; the same
// object cannot try again.
AppsUpdateResult<AppsUpdateZipManifest> AppsUpdateZipPreparedExtraction::extract(std::stop_token stop)
{
    {
        const std::scoped_lock hold(m_lock);
        // The flag is set even when no manifest is there, so calling extract before setManifest
        // uses up the only attempt. The lock covers just this decision, as a single call gets past
        // it.
        const bool consumed = std::exchange(m_started, true);
        if (consumed || !m_manifest)
            return std::unexpected(
                AppsUpdateError::refused("The ZIP extraction capability has already been consumed."));
    }
    // A reference into the member, used until the end, so setManifest must not be called while
    // extract runs.
    const AppsUpdateZipManifest &manifest = *m_manifest;
    if (auto same = m_archive->verify(manifest.archiveIdentity); !same)
        return std::unexpected(same.error());
    if (auto same = verifyDestination(true); !same)
        return std::unexpected(same.error());

    using Kind = AppsUpdateZipEntry::Kind;
    Tree tree(m_destinationFD.get(), stop);
    std::unordered_map<std::string, std::uint32_t> requestedModes;
    // Any order of directory entries works: "a/b" ahead of "a" makes both, and the later "a" finds
    // its record.
    for (const auto &entry : manifest.entries) {
        if (entry.kind != Kind::directory)
            continue;
        const auto parts = namedComponents(entry.name);
        if (auto folder = tree.open(parts, parts.size(), true); !folder)
            return std::unexpected(folder.error());
        // Drops write access for group and others and gives the owner full access: 0777 becomes
        // 0755, 0640 becomes 0740. Applied at the end, as directories are made with 0700.
        requestedModes[AppsUpdateZip::foldedKey(entry.name)] = (entry.permissions & ~0722U) | 0700U;
    }

    const auto size = manifest.archiveIdentity.logicalBytes;
    const AppsUpdateZip::Reader read = [&](std::int64_t offset, std::size_t count) {
        return m_archive->read(offset, count, size, stop);
    };
    // Each entry of kind, in the manifest's order, made by make in its parent folder under its own name.
    const auto makeEach = [&](Kind kind, const auto &make) -> AppsUpdateResult<void> {
        for (const auto &entry : manifest.entries) {
            if (entry.kind != kind)
                continue;
            if (stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            const auto parts = namedComponents(entry.name);
            // Opens all parts but the last, so the name needs at least one component. "a/b/c"
            // opens "a/b", and a top-level name gets the destination itself. Parents without an
            // entry of their own are made here.
            auto folder = tree.open(parts, parts.size() - 1, true);
            if (!folder)
                return std::unexpected(folder.error());
            if (auto made = make(entry, folder->get(), parts.back()); !made)
                return made;
        }
        return {};
    };
    const auto writeFile
        = [&](const AppsUpdateZipEntry &entry, int folder, const std::string &name) -> AppsUpdateResult<void> {
        // O_EXCL fails on any existing name, links included. The file stays at 0600 until its
        // contents have passed.
        auto file = sys::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (!file)
            return std::unexpected(
                AppsUpdateError::refused("A ZIP output file already exists or changed during extraction."));
        const auto created = sys::fstat(file->get());
        if (!created || !created->isRegular() || created->owner != ::getuid() || created->links != 1)
            return std::unexpected(
                AppsUpdateError::refused("A ZIP output file was not created as an owned regular file."));
        const int out = file->get();
        const auto written = AppsUpdateZip::validateContents(
            entry, read, [&](std::span<const std::uint8_t> chunk) { return writeAll(out, chunk, stop); }, stop);
        if (!written)
            return std::unexpected(written.error());
        // The name must still lead to the file created above, not to a replacement put there
        // during the write.
        const auto after = sys::statAt(folder, name);
        // Keeps execute bits, ensures owner read and write and removes write access for group and
        // others: 0666 and 0444 both become 0644. Set through the FD, so it reaches the written
        // file whatever the name now leads to.
        if (::fchmod(out, ((entry.permissions | 0600U) & ~0022U)) != 0 || !after || !after->sameObject(*created))
            return std::unexpected(AppsUpdateError::refused("The ZIP output file changed after writing."));
        return {};
    };
    const auto makeLink
        = [](const AppsUpdateZipEntry &entry, int folder, const std::string &name) -> AppsUpdateResult<void> {
        // symlinkat fails if the name exists, and it stores the target as text without resolving
        // it.
        if (!entry.linkTarget || ::symlinkat(entry.linkTarget->c_str(), folder, name.c_str()) != 0)
            return std::unexpected(
                AppsUpdateError::refused("The checked ZIP link could not be created without overwriting an entry."));
        return {};
    };
    // Files come before links, so no link from the archive exists yet while file contents are
    // being written.
    if (auto written = makeEach(Kind::file, writeFile); !written)
        return std::unexpected(written.error());
    if (auto linked = makeEach(Kind::symlink, makeLink); !linked)
        return std::unexpected(linked.error());

    // Deepest first, so a folder loses its owner write bit only after everything below it is done.
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    // Includes parents made only for files or links, so this must wait until both passes are done.
    for (const auto &[key, created] : tree.created())
        folders.emplace_back(key, created.parts);
    std::ranges::stable_sort(folders, std::greater<>(), [](const auto &folder) { return folder.second.size(); });
    for (const auto &[key, parts] : folders) {
        // With create false this only reopens recorded directories; one that was removed or
        // replaced since ends the extraction.
        auto folder = tree.open(parts, parts.size(), false);
        if (!folder)
            return std::unexpected(folder.error());
        const auto requested = requestedModes.find(key);
        // Directories without an entry in the manifest get 0755. fchmod ignores the umask, so the
        // mode is exactly the one given.
        if (::fchmod(folder->get(), requested == requestedModes.end() ? 0755U : requested->second) != 0)
            return std::unexpected(AppsUpdateError::refused("The ZIP output directory permissions could not be set."));
    }

    // The archive was read all through the extraction, so success also requires that it still
    // matches the manifest's identity now.
    if (auto same = m_archive->verify(manifest.archiveIdentity); !same)
        return std::unexpected(same.error());
    if (auto same = verifyDestination(false); !same)
        return std::unexpected(same.error());
    return manifest;
}

} // namespace quarnvel
