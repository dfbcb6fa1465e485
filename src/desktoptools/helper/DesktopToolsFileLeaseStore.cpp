/*
 * Keeps two small JSON records on disk, the lease journal and the guardian's heartbeat, and judges
 * each by the metadata of the opened descriptor before decoding it. open() holds both folders as
 * descriptors, and the later calls name files relative to them, so a folder path that changes
 * afterwards does not redirect a read or a write. Both writers end in commit(), which fills a
 * temporary and renames it over the target; save() asks for syncing, recordGuardian() does not.
 * The lock that keeps writers apart is the caller's, and open() already relies on it when it
 * clears leftover temporaries.
 */
#include "desktoptools/helper/DesktopToolsFileLeaseStore.h"

#include "desktoptools/helper/DesktopToolsLeaseJson.h"
#include "desktoptools/helper/DesktopToolsPrivateFiles.h"
#include "desktoptools/helper/DesktopToolsProcessIdentity.h"
#include "foundation/JsonNesting.h"
#include "foundation/Uuid.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fcntl.h>
#include <set>

namespace quarnvel {

namespace {

constexpr const char *journalName = "leases.json";
constexpr const char *guardianName = "guardian.json";

using DesktopToolsPrivateFiles::isPrivate;
using DesktopToolsPrivateFiles::isPrivateFile;
using DesktopToolsPrivateFiles::readExactly;

constexpr std::string_view temporaryPrefix = "leases-";

// A commit's temporary: the prefix and a UUID.
bool isTemporaryName(std::string_view name)
{
    // The whole remainder must parse as a UUID. "leases.json" already fails at the prefix, which
    // ends in a hyphen, and a name such as "leases-old" is left alone.
    return name.starts_with(temporaryPrefix) && Uuid::fromString(name.substr(temporaryPrefix.size())).has_value();
}

// Temporaries a commit killed between create and rename left behind; under the lock no
// commit is under way.
void removeStaleTemporaries(int folder)
{
    constexpr std::size_t mostEntries = 256;
    const auto entries = sys::listDirectory(folder, mostEntries);
    // A failed listing skips the cleanup without an error: commit() picks a fresh random name each
    // time, so a leftover does not stand in its way.
    if (!entries)
        return;
    for (const sys::DirectoryEntry &entry : *entries) {
        if (isTemporaryName(entry.name))
            (void)sys::unlinkat(folder, entry.name, 0); // another try at the next open
    }
}

// The runtime folder, made when it is missing in a protected parent.
DesktopToolsResult<UniqueFd> openRuntime(const std::string &path, std::uint32_t expectedUID)
{
    const auto unsafe = [] {
        return std::unexpected(
            DesktopToolsError::refused("The desktop-tool runtime directory is not private and owned."));
    };
    // The last component is split off because the parent is checked before anything is made in it.
    // "/run/x" gives "/run" and "x", "/x" gives "/" and "x"; a path without a slash or with a
    // trailing one is refused.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return unsafe();
    auto parent = NoFollowFS::openAbsolute(slash == 0 ? "/" : path.substr(0, slash));
    if (!parent)
        return std::unexpected(DesktopToolsError::failed(parent.error().message()));
    // The bits 0022 are write permission for group and others. Whoever may write to the parent
    // could swap the folder between mkdirat and openat, so 0755 passes and 0775 is refused.
    const auto parentInfo = sys::fstat(parent->get());
    if (!parentInfo || !parentInfo->isDirectory() || parentInfo->owner != expectedUID || (parentInfo->mode & 0022) != 0)
        return unsafe();
    const std::string name = path.substr(slash + 1);
    // EEXIST is the usual case after the first run. Whatever already has the name must still pass
    // the checks below.
    if (auto made = sys::mkdirat(parent->get(), name, 0700); !made && made.error().code != EEXIST)
        return std::unexpected(DesktopToolsError::failed("The desktop-tool runtime directory could not be made."));
    auto folder = sys::openat(parent->get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!folder)
        return unsafe();
    // Checked on the open descriptor, for a new folder as well as an old one, so the object judged
    // is the object used.
    const auto info = sys::fstat(folder->get());
    if (!info || !isPrivate(*info, expectedUID))
        return unsafe();
    return std::move(*folder);
}

// The one rule for a lease list, applied on reading and on writing: no more than maximumLeases
// entries, each valid, no id twice. An empty list passes.
bool acceptable(const std::vector<DesktopToolsLease> &leases)
{
    if (leases.size() > DesktopToolsFileLeaseStore::maximumLeases)
        return false;
    std::set<Uuid> ids;
    for (const auto &lease : leases) {
        if (!lease.isValid() || !ids.insert(lease.id).second)
            return false;
    }
    return true;
}

} // namespace

// A recordedAt that is not finite would be dumped as null, which decode() refuses;
// recordGuardian() turns such a value away beforehand.
std::string DesktopToolsFileLeaseStore::Guardian::encode() const
{
    return nlohmann::ordered_json {{"pid", pid}, {"startMicroseconds", startMicroseconds}, {"recordedAt", recordedAt}}
        .dump();
}

std::optional<DesktopToolsFileLeaseStore::Guardian> DesktopToolsFileLeaseStore::Guardian::decode(std::string_view bytes)
{
    // Depth 1 is enough for the flat object encode() writes, and the bound is tested before the
    // parser sees the bytes.
    if (!jsonNestingWithin(bytes, 1))
        return std::nullopt;
    // With exceptions off, malformed text yields a discarded value instead of a throw.
    const auto value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    const auto pid = value.find("pid");
    const auto start = value.find("startMicroseconds");
    const auto recorded = value.find("recordedAt");
    // All three keys must be present with the right kind of number; additional keys are ignored. A
    // start time with a minus sign or a fraction is not stored as unsigned and fails here.
    if (pid == value.end() || start == value.end() || recorded == value.end() || !pid->is_number_integer()
        || !start->is_number_unsigned() || !recorded->is_number())
        return std::nullopt;
    const auto pidNumber = pid->get<std::int64_t>();
    // A huge unsigned pid can turn negative in the signed conversion: 18446744073709551615 becomes
    // -1, which lies within the 32-bit range. The unsigned value is therefore compared as well.
    if (pidNumber < INT32_MIN || pidNumber > INT32_MAX || (pid->is_number_unsigned() && pid->get<std::uint64_t>() > INT32_MAX))
        return std::nullopt;
    return Guardian {static_cast<std::int32_t>(pidNumber), start->get<std::uint64_t>(), recorded->get<double>()};
}

bool DesktopToolsFileLeaseStore::Guardian::isTrusted(
    pid_t ownPID, double now, const DesktopToolsProcessIdentity &identity) const
{
    // A record from the future has a negative age and is refused, and a NaN fails both
    // comparisons. With now at 1000, records from 985 to 1000 pass.
    const double age = now - recordedAt;
    // The start time tells the recorded process from a later one that was given the same pid.
    return pid > 1 && pid != ownPID && startMicroseconds != 0 && age >= 0 && age <= guardianTrustSeconds
        && identity.matches(pid, 0, startMicroseconds);
}

DesktopToolsFileLeaseStore::DesktopToolsFileLeaseStore(
    UniqueFd directory, UniqueFd runtime, std::uint32_t expectedUID, std::shared_ptr<DesktopToolsJournalFiles> files)
    : m_directory(std::move(directory))
    , m_runtime(std::move(runtime))
    , m_expectedUID(expectedUID)
    , m_files(std::move(files))
{
}

DesktopToolsResult<DesktopToolsFileLeaseStore> DesktopToolsFileLeaseStore::open(const std::string &directory,
    std::uint32_t expectedUID, std::shared_ptr<DesktopToolsJournalFiles> files, const std::string &runtimeDirectory)
{
    auto folder = NoFollowFS::openAbsolute(directory);
    if (!folder)
        return std::unexpected(DesktopToolsError::failed(folder.error().message()));
    const auto info = sys::fstat(folder->get());
    if (!info || !isPrivate(*info, expectedUID))
        return std::unexpected(DesktopToolsError::refused("The desktop-tool journal directory is not private and owned."));
    // Without a runtime path this stays unset, and heartbeatFolder() then falls back to the
    // journal folder.
    UniqueFd runtime;
    if (!runtimeDirectory.empty()) {
        auto opened = openRuntime(runtimeDirectory, expectedUID);
        if (!opened)
            return std::unexpected(opened.error());
        runtime = std::move(*opened);
        removeStaleTemporaries(runtime.get());
    }
    // Both folders are swept because commit() makes its temporary in the same folder as its
    // target.
    removeStaleTemporaries(folder->get());
    return DesktopToolsFileLeaseStore(std::move(*folder), std::move(runtime), expectedUID, std::move(files));
}

DesktopToolsResult<std::vector<DesktopToolsLease>> DesktopToolsFileLeaseStore::load()
{
    // O_NONBLOCK keeps the open from waiting if a FIFO has this name, and O_NOFOLLOW refuses a
    // symbolic link.
    auto file = sys::openat(m_directory.get(), journalName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    // Only ENOENT means that there are no leases yet. Any other failure is an error, so that
    // leases still in force are not taken for none.
    if (!file && file.error().code == ENOENT)
        return std::vector<DesktopToolsLease> {};
    if (!file)
        return std::unexpected(DesktopToolsError::failed("The desktop-tool lease journal could not be opened."));
    const auto info = sys::fstat(file->get());
    if (!info || !isPrivateFile(*info, m_expectedUID) || info->size > maximumJournalSize)
        return std::unexpected(DesktopToolsError::refused("The desktop-tool lease journal is unsafe."));
    const auto bytes = readExactly(file->get(), info->size);
    auto leases = bytes ? DesktopToolsLeaseJson::decodeJournal(*bytes) : std::nullopt;
    if (!leases || !acceptable(*leases))
        return std::unexpected(DesktopToolsError::refused("The desktop-tool lease journal is invalid."));
    return std::move(*leases);
}

DesktopToolsResult<void> DesktopToolsFileLeaseStore::save(const std::vector<DesktopToolsLease> &leases)
{
    if (!acceptable(leases))
        return std::unexpected(DesktopToolsError::refused("Too many or invalid desktop-tool leases."));
    const std::string bytes = DesktopToolsLeaseJson::encode(leases);
    // The bound is the one load() applies, so a journal that could not be read back is refused
    // before anything is written.
    if (bytes.size() > maximumJournalSize)
        return std::unexpected(DesktopToolsError::refused("The desktop-tool journal exceeds its bound."));
    // A pass that changed nothing writes nothing: the journal stays as durable as it was.
    if (auto file = sys::openat(m_directory.get(), journalName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW)) {
        const auto info = sys::fstat(file->get());
        if (info && isPrivateFile(*info, m_expectedUID) && info->size == bytes.size()
            && readExactly(file->get(), info->size) == bytes)
            return {};
    }
    return commit(m_directory.get(), bytes, journalName, Durability::synced);
}

DesktopToolsResult<void> DesktopToolsFileLeaseStore::recordGuardian(const Guardian &guardian)
{
    // The same floors for pid and start time as in isTrusted(), so a record it would reject
    // outright is not written.
    if (guardian.pid <= 1 || guardian.startMicroseconds == 0 || !std::isfinite(guardian.recordedAt))
        return std::unexpected(DesktopToolsError::refused("Invalid guardian identity."));
    // Rewritten every few seconds; a heartbeat lost in a crash is as stale as an old one.
    return commit(heartbeatFolder(), guardian.encode(), guardianName, Durability::unsynced);
}

// An empty optional means that no record exists; one that cannot be opened, checked or decoded is
// an error. The record returned is well formed, but its age and process are not judged here: that
// is left to isTrusted().
DesktopToolsResult<std::optional<DesktopToolsFileLeaseStore::Guardian>> DesktopToolsFileLeaseStore::guardian()
{
    auto file = sys::openat(heartbeatFolder(), guardianName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!file && file.error().code == ENOENT)
        return std::optional<Guardian> {};
    if (!file)
        return std::unexpected(DesktopToolsError::failed("The desktop-tool guardian could not be verified."));
    const auto info = sys::fstat(file->get());
    if (!info || !isPrivateFile(*info, m_expectedUID) || info->size < 1 || info->size > maximumGuardianSize)
        return std::unexpected(DesktopToolsError::refused("Unsafe guardian metadata."));
    const auto bytes = readExactly(file->get(), info->size);
    if (!bytes)
        return std::unexpected(DesktopToolsError::failed("The guardian identity could not be read."));
    auto record = Guardian::decode(*bytes);
    if (!record)
        return std::unexpected(DesktopToolsError::refused("The desktop-tool guardian record is invalid."));
    return record;
}

// Replaces the target in one step, so a reader finds the old content or the new, not a mixture.
// For a synced commit the file is flushed before the rename; the other way round, a power loss
// could leave the target's name on incomplete content.
DesktopToolsResult<void> DesktopToolsFileLeaseStore::commit(
    int folder, std::string_view bytes, const std::string &target, Durability durability)
{
    if (target != journalName && target != guardianName)
        return std::unexpected(DesktopToolsError::refused("Invalid helper journal name."));
    // The name has the form isTemporaryName() recognizes, so the next open() can clear it if this
    // process dies before the rename.
    const std::string temporary = std::string(temporaryPrefix) + Uuid::random().toString();
    auto file = m_files->createTemporary(folder, temporary);
    if (!file)
        return std::unexpected(DesktopToolsError::failed("A private desktop-tool journal could not be created."));
    const auto abandon = [&](const char *sentence) {
        // The descriptor is closed before the name is removed. A removal that fails is not
        // reported; the next open() tries again.
        file->reset();
        (void)m_files->remove(folder, temporary);
        return std::unexpected(DesktopToolsError::failed(sentence));
    };
    if (!m_files->writeAll(file->get(), bytes))
        return abandon("The desktop-tool journal could not be saved.");
    const bool synced = durability == Durability::synced;
    if ((synced && !m_files->flush(file->get())) || !m_files->rename(folder, temporary, target))
        return abandon("The desktop-tool journal could not be committed.");
    // The rename changed the folder's entry, so the folder needs its own flush. The temporary's
    // name is gone by now, which is why abandon() is not used here.
    if (synced && !m_files->flushFolder(folder)) {
        // The new content is in place; only its durability is unconfirmed.
        return std::unexpected(DesktopToolsError::failed("The desktop-tool journal could not be committed."));
    }
    return {};
}

} // namespace quarnvel
