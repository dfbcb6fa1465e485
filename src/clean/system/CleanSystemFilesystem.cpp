/*
 * Measures one fixed source folder and lists the entries in it that may be removed. inspect()
 * opens the folder one name at a time, checks its owner, counts the folder itself and then sends a
 * visitor through the tree, which adds up sizes, picks eligible records and stops at the first
 * problem. Such a problem, cancellation aside, does not fail the inspection: the totals gathered
 * so far stay in the snapshot, and an issue marks them as incomplete. The open-file table is
 * consulted last, for eligible records only.
 */
#include "clean/system/CleanSystemFilesystem.h"

#include "clean/engine/CleanEngineError.h"
#include "clean/system/CleanSystemOpenFiles.h"
#include "clean/system/CleanSystemPolicy.h"
#include "foundation/SortedByKey.h"
#include "foundation/StandardStringOrder.h"
#include "foundation/Uuid.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/fs/FileRecord.h"
#include "platform/fs/TreeWalk.h"
#include "platform/fs/WalkRelativePaths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

constexpr int directoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr std::string_view fixturePrefix = "QuarnvelCleanSystemFixture-";

std::unexpected<CleanSystemError> refused(const char *sentence)
{
    return std::unexpected(CleanSystemError::refused(sentence));
}

std::unexpected<CleanSystemError> failed(const std::string &name, const SysError &error)
{
    return std::unexpected(CleanSystemError::filesystem(name, error.code));
}

CleanSystemError fromEngine(const CleanEngineError &error)
{
    if (error.isCancellation())
        return CleanSystemError::cancelled();
    return {CleanSystemError::Kind::filesystem, error.message()};
}

bool protectedDirectory(const RawStat &stat)
{
    // 0022 is the write bit of group and others: mode 0755 leaves 0 and passes, 0775 leaves 0020
    // and fails.
    return stat.isDirectory() && stat.owner == 0 && (stat.mode & 0022) == 0;
}

// Relative paths of the other sources' folders that lie inside this source's folder.
std::set<std::string> nestedSources(const CleanSystemConfiguration &configuration, CleanSystemSourceID source)
{
    const std::string root = configuration.url(source);
    std::set<std::string> nested;
    for (const CleanSystemSource &other : cleanSystemSources()) {
        const std::string folder = configuration.url(other.id);
        // The root "/a/b" and the folder "/a/b/c/d" give "c/d": the extra 1 drops the slash, so
        // the result compares equal to the walk's relative paths.
        if (other.id != source && path::isBelow(folder, root))
            nested.insert(folder.substr(root.size() + 1));
    }
    return nested;
}

// Names in the standard string order, equal ones by their bytes.
bool standardThenBytes(std::string_view a, std::string_view b)
{
    const int order = standardCompare(a, b);
    // The bytes break ties, so two different names never compare as equal and the walk's order
    // does not depend on how the folder lists them.
    return order < 0 || (order == 0 && a < b);
}

// One inspection's running state, a visitor of the walk below the source's root.
struct Walk : TreeVisitor {
    Walk(const CleanSystemConfiguration &configuration, CleanSystemSourceID source, const std::stop_token &stop)
        : configuration(configuration)
        , source(source)
        , skipped(nestedSources(configuration, source))
        , stop(stop)
    {
    }

    const CleanSystemConfiguration &configuration;
    CleanSystemSourceID source;
    std::set<std::string> skipped; // folders of other sources nested in this one
    const std::stop_token &stop;
    // Set by inspect() before the walk; visit() compares the device and mount of what it meets
    // with it.
    RawStat root;
    std::int64_t entries = 0;
    std::set<std::string> seen;
    std::int64_t allocated = 0;
    std::int64_t logical = 0;
    std::vector<FileRecord> eligible;
    std::string failedAt; // below the root: the entry the walk could not read, for the issue's row
    WalkRelativePaths paths;
    std::optional<CleanSystemError> error;

    CleanSystemResult<void> count(const FileRecord &record)
    {
        // A file with two names in the tree adds its size once; the second name still counts as an
        // entry and can still be eligible.
        if (!seen.insert(inodeKey(record)).second)
            return {};
        if (__builtin_add_overflow(allocated, record.allocatedBytes, &allocated)
            || __builtin_add_overflow(logical, record.logicalBytes, &logical))
            return refused("System size exceeds supported range.");
        return {};
    }

    // Everything below the root folder fd, whose own record was counted.
    CleanSystemResult<void> walk(int fd)
    {
        if (stop.stop_requested())
            return std::unexpected(CleanSystemError::cancelled());
        // Checked before the subtraction below, where a maximum of 0 would give -1 and turn into
        // 4294967295 in 32 bits.
        if (configuration.maximumDepth < 1)
            return refused("System scan depth limit reached; size is partial.");
        TreeWalkOptions options;
        options.order = standardThenBytes;
        // The root folder takes one level of the maximum, so 5 becomes a walk limit of 4.
        options.limits.depth = static_cast<std::uint32_t>(
            std::min<std::int64_t>(configuration.maximumDepth - 1, std::numeric_limits<std::uint32_t>::max()));
        options.leaves = false;
        const WalkEnd end = TreeWalk::run(fd, ".", ".", *this, options, stop);
        if (end == WalkEnd::cancelled)
            return std::unexpected(CleanSystemError::cancelled());
        // A visitor that stops the walk leaves its reason in error, so this is read after the run
        // whatever other end it reports.
        if (error)
            return std::unexpected(*error);
        return {};
    }

    bool admits(const WalkFolder &folder, const std::string &name) override
    {
        // A folder that is a source of its own is turned away, so its bytes are not counted here
        // as well.
        return !skipped.contains(paths.of(&folder, name));
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.folder) // the root, counted already
            return WalkStep::descend;
        const std::string path = paths.of(entry.folder, entry.name);
        const auto &stat = entry.stat;
        if (!stat) {
            failedAt = path;
            // The qualifier is needed because the member failed() hides the free function of that
            // name.
            return end(quarnvel::failed(entry.name, stat.error()));
        }
        // An entry on another device or mount ends the walk rather than being skipped, so the
        // totals are then reported as partial.
        if (stat->device != root.device || stat->mountId != root.mountId)
            return end(refused("Nested filesystem is outside this system snapshot."));
        FileRecord record = FileRecord::fromStat(*stat, path);
        // The root was entry 1, so a maximum of 3 admits two entries below it and refuses the
        // third.
        if (entries >= configuration.maximumEntries)
            return end(refused("System scan entry limit reached; size is partial."));
        ++entries;
        if (auto done = count(record); !done)
            return end(std::unexpected(done.error()));
        if (CleanSystemPolicy::eligible(source, record, path, configuration.now))
            eligible.push_back(std::move(record));
        return WalkStep::descend;
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        (void)paths.enter(folder);
        return WalkStep::descend;
    }

    WalkStep failed(const WalkFailure &failure) override
    {
        const std::string path = paths.of(failure.parent, failure.name);
        // Only a folder that could not be opened or listed is remembered in failedAt; for the
        // other kinds the issue names the source's root.
        switch (failure.kind) {
        case WalkFailureKind::open:
            failedAt = path;
            return end(quarnvel::failed(path, SysError {"openat", failure.error}));
        case WalkFailureKind::listing:
            failedAt = path;
            return end(std::unexpected(fromEngine(FileError::posix("directory listing", failure.error))));
        case WalkFailureKind::depth:
            return end(refused("System scan depth limit reached; size is partial."));
        case WalkFailureKind::changed:
        case WalkFailureKind::children: // no other limit is set
        case WalkFailureKind::entries:
        case WalkFailureKind::cut:
            break;
        }
        return end(refused("Directory changed during system inspection."));
    }

    WalkStep end(std::unexpected<CleanSystemError> failure)
    {
        // Keeps the reason for walk() to return, as the step itself can only say stop.
        error = std::move(failure.error());
        return WalkStep::stop;
    }
};

} // namespace

CleanSystemFilesystem::CleanSystemFilesystem(CleanSystemConfiguration configuration)
    : m_configuration(std::move(configuration))
{
}

CleanSystemFilesystem::Ancestry CleanSystemFilesystem::ancestry() const
{
    return m_configuration.isFixture() ? Ancestry::untrusted : Ancestry::trusted;
}

CleanSystemResult<UniqueFd> CleanSystemFilesystem::openPhysical(const std::string &path, Ancestry ancestry)
{
    // A NUL byte would cut the text short in the system calls, so the folder opened would not be
    // the one named.
    if (!path.starts_with('/') || path.find('\0') != std::string::npos)
        return refused("Invalid system path.");
    // Judges the open descriptor, not the path, so the folder checked is the very one the next
    // component is opened from.
    const auto trusted = [&](int fd) -> CleanSystemResult<void> {
        if (ancestry == Ancestry::untrusted)
            return {};
        auto stat = sys::fstat(fd);
        if (!stat)
            return failed(path, stat.error());
        if (!protectedDirectory(*stat))
            return refused("System source ancestry is not a protected root-owned directory.");
        return {};
    };
    auto current = sys::openat(AT_FDCWD, "/", directoryFlags);
    if (!current)
        return failed("/", current.error());
    if (auto done = trusted(current->get()); !done)
        return std::unexpected(done.error());
    // O_NOFOLLOW covers only the last component of a path, so each name is opened separately from
    // the folder before it. A link anywhere on the way then fails the open.
    for (const std::string &component : nofollow::pathComponents(path)) {
        if (component == "." || component == "..")
            return refused("Invalid system ancestry.");
        auto next = sys::openat(current->get(), component, directoryFlags);
        if (!next)
            return failed(path, next.error());
        if (auto done = trusted(next->get()); !done)
            return std::unexpected(done.error());
        *current = std::move(*next);
    }
    return std::move(*current);
}

CleanSystemResult<void> CleanSystemFilesystem::validateFixture(const std::string &root)
{
    const auto components = nofollow::pathComponents(root);
    const std::string_view last = components.empty() ? std::string_view() : std::string_view(components.back());
    // The prefix test comes before substr(), which throws when the name is shorter than the
    // prefix.
    if (!root.starts_with('/') || !last.starts_with(fixturePrefix)
        || !Uuid::fromString(last.substr(fixturePrefix.size())))
        return refused("A dedicated UUID system fixture root is required.");
    UniqueFd fd = QV_TRY(openPhysical(root, Ancestry::untrusted));
    const auto folder = sys::fstat(fd.get());
    const auto marker = sys::statAt(fd.get(), ".fixture-owner");
    // 0077 covers all access of group and others: 0700 passes and 0750 fails. The marker must have
    // a single link, so it cannot be a second name of some other file.
    const bool valid = folder && folder->owner == ::getuid() && (folder->mode & 0077) == 0 && marker
        && marker->isRegular() && marker->owner == ::getuid() && marker->links == 1;
    if (!valid)
        return refused("System fixture ownership marker is invalid.");
    return {};
}

CleanSystemResult<CleanSystemSnapshot> CleanSystemFilesystem::inspect(
    CleanSystemSourceID source, std::stop_token stop) const
{
    if (m_configuration.fixtureRoot)
        if (auto done = validateFixture(*m_configuration.fixtureRoot); !done)
            return std::unexpected(done.error());
    CleanSystemSnapshot snapshot;
    snapshot.source = source;
    snapshot.root = m_configuration.url(source);
    Walk walk(m_configuration, source, stop);

    // A lambda, so that an early return ends only the measuring; what walk and snapshot hold by
    // then is still used below.
    const auto unit = [&]() -> CleanSystemResult<void> {
        UniqueFd fd = QV_TRY(openPhysical(snapshot.root, ancestry()));
        auto stat = sys::fstat(fd.get());
        if (!stat)
            return failed(snapshot.root, stat.error());
        walk.root = *stat;
        snapshot.rootRecord = FileRecord::fromStat(*stat, "");
        const std::uint32_t owner = m_configuration.isFixture() ? m_configuration.uid : 0;
        if (stat->owner != owner)
            return refused("System root is not owned by the expected account.");
        if (m_configuration.maximumEntries < 1)
            return refused("System scan entry limit reached; size is partial.");
        // The root folder is an entry and has a size of its own, so both counts start with it.
        walk.entries = 1;
        if (auto done = walk.count(*snapshot.rootRecord); !done)
            return std::unexpected(done.error());
        return walk.walk(fd.get());
    };
    // Absence is accepted only while rootRecord is empty, that is, before the root was opened. An
    // ENOENT from an entry that vanished during the walk comes later and becomes an issue.
    if (auto done = unit(); !done) {
        if (done.error().isCancellation())
            return std::unexpected(done.error());
        // A fixed folder this system does not have is an empty, complete source.
        const bool absent = !snapshot.rootRecord && done.error().kind == CleanSystemError::Kind::filesystem
            && done.error().code == ENOENT;
        // The row names what could not be read, not the whole source the account reads.
        if (!absent)
            snapshot.issues.push_back({walk.failedAt.empty() ? snapshot.root : snapshot.root + "/" + walk.failedAt,
                done.error().message(), std::nullopt});
    }
    snapshot.wholeRootAllocatedBytes = walk.allocated;
    snapshot.wholeRootLogicalBytes = walk.logical;
    // An absent source gets here with no issues, so it reports 0 bytes and a complete size.
    snapshot.wholeRootSizeIsComplete = snapshot.issues.empty();
    snapshot.eligibleRecords = sortedByKey(
        std::move(walk.eligible), [](const FileRecord &record) { return standardSortKey(record.relativePath()); });
    // The removal keeps a log a process holds open; judged by the same table here, so a
    // review never counts on removing it.
    if (!snapshot.eligibleRecords.empty()) {
        const CleanSystemOpenFiles open = CleanSystemOpenFiles::read(m_configuration.procRoot());
        for (const FileRecord &record : snapshot.eligibleRecords) {
            // Matching by device and inode also finds a file that a process opened under another
            // of its names.
            if (open.contains(record.device, record.inode))
                snapshot.heldOpenPaths.push_back(record.relativePath());
        }
    }
    return snapshot;
}

} // namespace quarnvel
