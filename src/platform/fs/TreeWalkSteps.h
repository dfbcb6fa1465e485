#pragma once

#include "platform/RawStat.h"
#include "platform/UniqueFd.h"
#include "platform/fs/TreeWalk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <expected>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// The steps both ways of walking share: listing, opening a child, the checks and the limits.
namespace quarnvel::walk {

// A child folder is opened like this below its pinned parent: a fifo or device never blocks
// the open, and nothing leaks into a child process.
inline constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// One folder's names, each after its listed type and followed by NUL in one buffer, so a
// listing costs one allocation per level however many names it holds.
class NameList {
public:
    void clear();
    void add(std::string_view name, unsigned char type = DT_UNKNOWN);
    [[nodiscard]] std::size_t size() const { return m_names.size(); }
    // The i'th name's type as the listing gave it (DT_UNKNOWN where it did not).
    [[nodiscard]] unsigned char type(std::size_t i) const
    {
        return static_cast<unsigned char>(m_bytes[m_names[i].start - 1]);
    }
    // The i'th name in walk order.
    [[nodiscard]] const char *name(std::size_t i) const { return m_bytes.data() + m_names[i].start; }
    [[nodiscard]] std::string_view view(std::size_t i) const
    {
        return {m_bytes.data() + m_names[i].start, m_names[i].length};
    }
    void sort(WalkNameOrder order);
    // Only the first count names of the listing, in its own order again.
    void cut(std::size_t count);

private:
    struct Name {
        std::uint32_t start;
        std::uint32_t length;
    };
    std::string m_bytes;
    std::vector<Name> m_names;
};

// getdents64 of fd into names, at most keep + 1 of them; errno of the listing or 0.
[[nodiscard]] int listNames(int fd, std::int64_t keep, NameList &names);

struct OpenFailure {
    WalkFailureKind kind;
    int error = 0;
};

struct OpenedFolder {
    UniqueFd fd;
    RawStat stat;
};

// The folder name below parentFd, opened without following a link and checked to be the
// object the parent's listing showed.
[[nodiscard]] std::expected<OpenedFolder, OpenFailure> openChecked(
    int parentFd, const char *name, const RawStat &expected, int flags = folderFlags);

// The same for a relative path of several names below parentFd, in one call where openat2 is
// there (no link followed in any name); ENOSYS among the errors where it is not.
[[nodiscard]] std::expected<OpenedFolder, OpenFailure> openPathChecked(
    int parentFd, const std::string &names, const RawStat &expected);

// The folders a walk entered. Those on the root's device and mount, nearly all, are kept by
// inode in shards, so workers entering folders rarely meet; a walk that crosses mounts keeps
// the few on other volumes by their whole identity.
class SeenFolders {
public:
    // false when the folder was entered before. The first one inserted is the root, before
    // any worker starts.
    [[nodiscard]] bool insert(const RawStat &folder);

private:
    [[nodiscard]] bool insertInode(std::uint64_t inode);

    struct Shard {
        std::mutex mutex;
        std::vector<std::uint64_t> slots; // open addressing, 0 is empty
        std::size_t used = 0;
        bool zero = false; // inode 0, which no slot can hold
    };
    static constexpr std::size_t shards = 64;
    Shard m_shards[shards];
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_rootVolume; // device and mount id
    std::mutex m_otherMutex;
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> m_otherVolumes;
};

// What every worker of one walk shares: the options, the stop, the folders entered, the
// count of entries, and how the walk ended once it did.
class WalkShared {
public:
    WalkShared(const TreeWalkOptions &options, std::stop_token stop, std::string_view rootPath)
        : options(options)
        , stop(std::move(stop))
        , rootPath(rootPath)
    {
    }

    const TreeWalkOptions &options;
    const std::stop_token stop;
    const std::string_view rootPath;
    int rootParentFd = -1; // where the root was named, when it was
    SeenFolders seen;

    // The first ending wins; false once the walk ended.
    void end(WalkEnd end);
    [[nodiscard]] bool ended() const { return m_ended.load(std::memory_order_relaxed); }
    [[nodiscard]] WalkEnd ending() const { return m_ending; }
    // One entry more within limits.entries; false when it is reached.
    [[nodiscard]] bool countEntry();
    // The entries limits.entries still leaves, when listings are bound by them too.
    [[nodiscard]] std::optional<std::int64_t> entriesLeft() const;

private:
    std::atomic<bool> m_ended = false;
    std::mutex m_endMutex;
    WalkEnd m_ending = WalkEnd::finished;
    std::atomic<std::int64_t> m_entries = 0;
};

enum class EntryStep {
    pass, // visited or passed over, not to be entered
    enter, // a folder to open below its folder
    enterLink, // a link the visitor follows to a folder: stat now holds that folder's look-up
    cut, // limits.entries met with entriesMarkPath: the folder was marked, its other names go
    end, // the walk ended: see WalkShared::ending
};

// Asks, counts, looks up and visits one name of folder. stat holds the look-up made ahead, or
// receives it with lookUp.
// type is the name's as listed.
[[nodiscard]] EntryStep visitEntry(WalkShared &shared, TreeVisitor &visitor, const WalkFolder &folder, int fd,
    const std::string &name, SysResult<RawStat> &stat, bool lookUp, unsigned char type = DT_UNKNOWN);

// Reports a folder not entered; false when the walk ends on it.
[[nodiscard]] bool reportFailure(WalkShared &shared, TreeVisitor &visitor, const WalkFailure &failure);

// A folder that was opened and checked, after entered said descend, listed into names in walk
// order: false when it was not (reported, or the walk ended).
[[nodiscard]] bool listEntered(
    WalkShared &shared, TreeVisitor &visitor, const WalkFolder &folder, int fd, NameList &names);
// The same checks on names listed ahead, which are left as they are; listError as listNames
// returned it.
[[nodiscard]] bool checkListing(
    WalkShared &shared, TreeVisitor &visitor, const WalkFolder &folder, int listError, NameList &names);

// Every name's no-follow look-up, in the names' order.
void lookUpAll(int fd, const NameList &names, std::vector<SysResult<RawStat>> &stats);

// name joined to a path with one "/".
void appendName(std::string &path, std::string_view name);

// The bound listings keep: one name past limits.children, so a larger folder is seen as such.
[[nodiscard]] std::int64_t listingKeep(const WalkLimits &limits);

} // namespace quarnvel::walk
