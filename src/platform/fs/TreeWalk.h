#pragma once

#include "platform/RawStat.h"
#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarnvel {

namespace walk {
class ReadAhead;
}

// What a visitor decides for one entry.
enum class WalkStep {
    descend, // a folder: enter it (the same as skip for any other entry)
    skip, // a folder: do not enter it
    stop, // end the whole walk
    // A link to a folder: enter the folder it leads to, wherever that is, as systemd reads a
    // linked ".wants" folder; checked to be what the link led to when it was looked up, and
    // passed over when that folder was entered before. On the calling thread only: in the
    // pool, the same as skip.
    followLink,
};

// A folder the walk entered or queued, kept as its parent and its last name, so a tree of any
// depth costs memory in step with the folders open or queued, never with the length of paths.
// A folder lives until its whole subtree was visited and left.
struct WalkFolder {
    const WalkFolder *parent = nullptr; // null for the root
    std::string name; // the root's is the path it was given
    RawStat stat; // as opened; every later step is checked against it
    std::uint32_t depth = 0; // 0 for the root
    // The visitor's own, set in entered: sums its subfolders join into when they are left. With
    // several workers, subfolders of one folder may be left at once on different workers.
    mutable std::shared_ptr<void> data;
    // Its place among its parent's names in walk order (0 for the root), so a visitor of the
    // pool can tell where a hit lies in the order the walk on one thread would meet it.
    std::uint32_t index = 0;

    // The whole path, spelled from the root down.
    [[nodiscard]] std::string path() const;
    // The path of a name in this folder.
    [[nodiscard]] std::string pathOf(std::string_view child) const;
    // The names below the root down to this folder, joined by "/"; "" for the root.
    [[nodiscard]] std::string relative() const;
    // The same of a name in this folder.
    [[nodiscard]] std::string relativeOf(std::string_view child) const;
};

// One name of a listed folder, or the root itself (folder null, folderFd the root's parent).
struct WalkEntry {
    const WalkFolder *folder; // where it lies; null for the root
    int folderFd; // that folder, open for the duration of the call
    const std::string &name;
    const SysResult<RawStat> &stat; // no-follow statx with the mount id, or why it failed
    // On another device or mount than the folder it lies in: entered only when the walk crosses
    // mounts.
    bool otherMount = false;
    std::string_view rootPath = {}; // the root's path, for the root itself

    [[nodiscard]] std::string path() const;
};

// Why a folder was not entered, or why the walk ended early.
enum class WalkFailureKind {
    open, // openat(O_DIRECTORY|O_NOFOLLOW) below the parent failed
    changed, // what was opened is not what the parent's listing showed (or the parent moved)
    listing, // getdents64 failed
    children, // more direct names than limits.children (or the entries left): refused before any is visited
    depth, // deeper than limits.depth: not entered
    entries, // limits.entries reached: the walk ends
    cut, // more direct names than the bound, with limits.cutShort: only the first bound are visited
};

struct WalkFailure {
    WalkFailureKind kind;
    const WalkFolder *parent; // where the folder lies; null for the root
    const std::string &name;
    int error = 0; // errno for open and listing
    std::int64_t bound = 0; // the limit that was met, for children and entries

    [[nodiscard]] std::string path() const;
};

// A feature's policy over the one walk: what to count, skip and report. With several workers
// each has its own visitor (see TreeWalkOptions::visitorFor) and calls on one visitor never
// overlap.
class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;
    // Asked before an entry is looked at; false passes it over without a stat.
    virtual bool admits(const WalkFolder & /*folder*/, const std::string & /*name*/) { return true; }
    virtual WalkStep visit(const WalkEntry &entry) = 0;
    // A folder opened and checked, before its names are listed; skip leaves it unlisted.
    virtual WalkStep entered(const WalkFolder & /*folder*/, int /*fd*/) { return WalkStep::descend; }
    // entered, with the walk's own descriptor of the folder, for a visitor that keeps it open past
    // the call without one of its own. On the calling thread; the pool, whose descriptors mean
    // something only on the worker that opened them, asks entered.
    virtual WalkStep enteredShared(const WalkFolder &folder, const std::shared_ptr<const UniqueFd> &fd)
    {
        return entered(folder, fd->get());
    }
    // A folder whose names and whole subtree were visited; fd is the folder, still open. Not
    // called for a folder entered but then skipped, refused or not listed.
    virtual WalkStep leave(const WalkFolder & /*folder*/, int /*fd*/) { return WalkStep::skip; }
    // leave, with the folder's parent open too (for the root, the parent its walk was given, or
    // -1), so a visitor can check that the folder's name there still leads to it. On the calling
    // thread; the pool asks leave.
    virtual WalkStep leaveIn(const WalkFolder &folder, int fd, int /*parentFd*/) { return leave(folder, fd); }
    // A folder not entered; stop ends the walk, anything else goes on without it.
    virtual WalkStep failed(const WalkFailure & /*failure*/) { return WalkStep::skip; }
    // After entered: the visitor's own bound on the folder's names, met like limits.children.
    virtual std::optional<std::int64_t> namesBound(const WalkFolder & /*folder*/) { return std::nullopt; }
    // With subfoldersLastFirst: every name of the folder was visited or passed over, and none of
    // its subfolders entered yet; skip enters none of them, and the folder is still left.
    virtual WalkStep namesVisited(const WalkFolder & /*folder*/, int /*fd*/) { return WalkStep::descend; }
    // admits, told the type the folder's listing gave the name (a DT_ value; DT_UNKNOWN where
    // the file system does not say, and for the root's given names), so a visitor can turn
    // files away by their type without a stat.
    virtual bool admitsListed(const WalkFolder &folder, const std::string &name, unsigned char /*type*/)
    {
        return admits(folder, name);
    }
};

struct WalkLimits {
    std::optional<std::int64_t> entries; // names visited over the whole walk
    std::optional<std::uint32_t> depth; // deepest folder entered; the root is 0
    std::optional<std::int64_t> children; // direct names of one folder
    // With entries: a folder holding more direct names than the entries still left is refused
    // too, as children bound by those left, before any of its names is visited. Names admits
    // turns away count in the folder's size, not among the entries. In the pool, the entries
    // left are those when the folder is listed.
    bool childrenWithinEntries = false;
    // A folder over the children bound (or the entries left) is cut short instead of refused:
    // the first names of its listing up to the bound, in the file system's order, are visited in
    // walk order, after it is reported as cut with that bound.
    bool cutShort = false;
    // Reaching entries does not end the walk: the folder whose name met it, and each folder
    // above it still holding names, is reported as entries (naming the folder) and left without
    // the rest of its names, so every folder on the path is marked and left as usual.
    bool entriesMarkPath = false;
};

// Name order within one folder: none keeps the file system's; else a "less than", or a sort of
// a whole listing, for an order whose keys cost more to make than to compare: each name's key
// is then made once, not at every comparison.
struct WalkNameOrder {
    using Less = bool (*)(std::string_view, std::string_view);
    // Puts the indices of names in order; they arrive as 0, 1, 2...
    using Sort = void (*)(std::span<const std::string_view> names, std::span<std::uint32_t> order);

    WalkNameOrder() = default;
    template <class F>
        requires std::is_convertible_v<F, Less>
    WalkNameOrder(F less) // NOLINT(google-explicit-constructor): any "less than" is an order
        : less(less)
    {
    }
    [[nodiscard]] static WalkNameOrder sorting(Sort sort)
    {
        WalkNameOrder order;
        order.sort = sort;
        return order;
    }
    explicit operator bool() const { return less || sort; }

    Less less = nullptr;
    Sort sort = nullptr;
};

// Names in byte order.
[[nodiscard]] inline bool namesByBytes(std::string_view a, std::string_view b)
{
    return a < b;
}

struct TreeWalkOptions {
    WalkLimits limits;
    WalkNameOrder order;
    // 1: everything on the calling thread, depth first, in order (readAhead threads may open,
    // list and look up folders ahead of it, before admits is asked for their names). More:
    // that many workers share a stack of folders, each with its own visitor; order holds
    // within one folder only, and readAhead is not used.
    unsigned workers = 1;
    unsigned readAhead = 0;
    // Threads reading ahead (see TreeWalk::readAheadThreads) in place of readAhead's own, for a
    // caller that walks tree after tree: each walk then starts no threads of its own.
    std::shared_ptr<walk::ReadAhead> readAheadThreads;
    // The visitor of worker i (0 is the calling thread's); only asked when workers > 1, and
    // then asked for every worker. Without it the walk runs on the calling thread alone.
    // Every worker but the calling thread has a descriptor table of its own: a descriptor a
    // visitor opens there is used and closed there.
    std::function<TreeVisitor &(unsigned worker)> visitorFor;
    // Only these names of the root, in this order, in place of its listing; a name that is not
    // there is visited with its failed look-up, one that is not a plain name is passed over.
    // With several workers, the root's subfolders are started in the order they were visited,
    // and what is found below them is taken before the next is started.
    std::optional<std::vector<std::string>> rootNames;
    // Folders on other devices and mounts are entered too, for walks whose roots may hold
    // other disks (the finders); every other check still holds.
    bool crossMounts = false;
    // Whether TreeVisitor::leave is asked. Without it, the walk going back up needs no
    // descriptor for a folder it has no names left in: deeper than the in-order walk keeps
    // open, each of those would be opened again, checked and closed.
    bool leaves = true;
    // On the calling thread: every name of a folder is visited before any of its subfolders is
    // entered, and those the visitor descends into are entered from the last to the first.
    bool subfoldersLastFirst = false;
    // With readAhead: whether the subfolder name of folder may be read ahead, its names looked
    // up before admits is asked for them; one refused is read when the walk enters it. Unset,
    // every subfolder may be; asked on the calling thread once the folder is listed.
    std::function<bool(const WalkFolder &folder, std::string_view name)> readsAhead;
};

enum class WalkEnd {
    finished,
    stopped, // a visitor said stop, or limits.entries was reached
    cancelled, // the stop token
    rootFailed, // the root could not be opened as a folder, or its stat read
};

// One descriptor-based walk below a root. Children are opened O_DIRECTORY|O_NOFOLLOW below
// their pinned parent and checked to be the object the listing's statx showed; no link is
// followed below the root, no folder on another device or mount is entered, and each folder
// (device, mount, inode) is entered once. No recursion on the thread's stack: a chain of any
// depth takes a bounded number of descriptors and memory in step with the folders open.
struct TreeWalk {
    // The root named in parentFd, itself visited first as an entry (folder null, counted among
    // limits.entries); a root that is not a folder, or that the visitor skips, ends the walk
    // there. Failures of the root itself name its path, with no parent.
    [[nodiscard]] static WalkEnd run(int parentFd, const std::string &name, const std::string &path,
        TreeVisitor &visitor, const TreeWalkOptions &options, std::stop_token stop);
    // The folder at path (links in the path itself are followed, as a chosen folder may be
    // reached through one); the root is not visited, only its names.
    [[nodiscard]] static WalkEnd run(
        const std::string &path, TreeVisitor &visitor, const TreeWalkOptions &options, std::stop_token stop);
    // The folder open as folderFd, named path; as above, the root is not visited, and folderFd
    // stays the caller's.
    [[nodiscard]] static WalkEnd runOpened(int folderFd, const std::string &path, TreeVisitor &visitor,
        const TreeWalkOptions &options, std::stop_token stop);
    // That many threads reading ahead, for TreeWalkOptions::readAheadThreads, holding at most
    // descriptors folders open ahead of the walk; they stop once the last walk and the caller
    // have let them go.
    [[nodiscard]] static std::shared_ptr<walk::ReadAhead> readAheadThreads(unsigned threads, int descriptors);
};

} // namespace quarnvel
