/*
 * Starts tree walks and spells out the paths visitors ask for. Each start sets up a WalkShared,
 * opens the root, notes it as seen and hands folder and descriptor to walkFrom, which picks the
 * in-order walk or the pool. Only the start that takes a parent descriptor and a name visits the
 * root itself as an entry. Paths are built on demand through the parent pointers, so the folders
 * above must still be alive.
 */
#include "platform/fs/TreeWalk.h"

#include "platform/Sys.h"
#include "platform/fs/TreeWalkModes.h"
#include "platform/fs/TreeWalkReadAhead.h"

#include <fcntl.h>
#include <vector>

namespace quarnvel {

using walk::appendName;

namespace {

WalkEnd walkFrom(walk::WalkShared &shared, TreeVisitor &visitor, WalkFolder root, SharedFd fd)
{
    if (shared.options.workers > 1)
        return walk::walkInPool(shared, visitor, std::move(root), std::move(fd));
    return walk::walkInOrder(shared, visitor, std::move(root), std::move(fd));
}

} // namespace

std::string WalkFolder::path() const
{
    std::vector<const WalkFolder *> folders;
    for (const WalkFolder *folder = this; folder; folder = folder->parent)
        folders.push_back(folder);
    // The root's name is the path the walk was given, so the result starts with it and the loop
    // skips it. The list holds at least this folder, so back() is valid.
    std::string path = folders.back()->name;
    for (auto folder = folders.rbegin() + 1; folder != folders.rend(); ++folder)
        appendName(path, (*folder)->name);
    return path;
}

std::string WalkFolder::pathOf(std::string_view child) const
{
    std::string path = this->path();
    appendName(path, child);
    return path;
}

std::string WalkFolder::relative() const
{
    std::vector<const WalkFolder *> folders;
    // Stops short of the root. For c in b below the root the list is c, b, and reading it
    // backwards gives "b/c"; the root itself gives "".
    for (const WalkFolder *folder = this; folder->parent; folder = folder->parent)
        folders.push_back(folder);
    std::string relative;
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (!relative.empty())
            relative += '/';
        relative += (*folder)->name;
    }
    return relative;
}

std::string WalkFolder::relativeOf(std::string_view child) const
{
    std::string relative = this->relative();
    if (!relative.empty())
        relative += '/';
    relative += child;
    return relative;
}

std::string WalkEntry::path() const
{
    // A root entry's name is just the name in its parent, so the path comes from rootPath.
    return folder ? folder->pathOf(name) : std::string(rootPath);
}

std::string WalkFailure::path() const
{
    return parent ? parent->pathOf(name) : name;
}

WalkEnd TreeWalk::run(int parentFd, const std::string &name, const std::string &path, TreeVisitor &visitor,
    const TreeWalkOptions &options, std::stop_token stop)
{
    walk::WalkShared shared(options, std::move(stop), path);
    shared.rootParentFd = parentFd;
    if (shared.stop.stop_requested())
        return WalkEnd::cancelled;
    if (!shared.countEntry()) {
        (void)visitor.failed({WalkFailureKind::entries, nullptr, path, 0, *options.limits.entries});
        return WalkEnd::stopped;
    }
    const SysResult<RawStat> stat = sys::statAt(parentFd, name);
    // Asked even when the look-up failed, so the visitor learns the error; its stop then wins over
    // rootFailed.
    const WalkStep step = visitor.visit({nullptr, parentFd, name, stat, false, path});
    if (step == WalkStep::stop)
        return WalkEnd::stopped;
    if (!stat)
        return WalkEnd::rootFailed;
    // The stat follows no link, so a link given as the root ends here as finished and is not
    // entered.
    if (!stat->isDirectory() || step != WalkStep::descend)
        return WalkEnd::finished;
    auto opened = walk::openChecked(parentFd, name.c_str(), *stat);
    if (!opened) {
        (void)visitor.failed({opened.error().kind, nullptr, path, opened.error().error, 0});
        return WalkEnd::rootFailed;
    }
    (void)shared.seen.insert(opened->stat);
    return walkFrom(
        shared, visitor, {nullptr, path, opened->stat, 0, {}}, std::make_shared<const UniqueFd>(std::move(opened->fd)));
}

namespace {

WalkEnd runFrom(int parentFd, const char *name, const std::string &path, TreeVisitor &visitor,
    const TreeWalkOptions &options, std::stop_token stop)
{
    walk::WalkShared shared(options, std::move(stop), path);
    if (shared.stop.stop_requested())
        return WalkEnd::cancelled;
    // Without O_NOFOLLOW a link at the end of the path is followed. A failure shows in the return
    // value alone; the visitor is not told.
    auto fd = sys::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (!fd)
        return WalkEnd::rootFailed;
    const auto stat = sys::fstat(fd->get());
    if (!stat)
        return WalkEnd::rootFailed;
    (void)shared.seen.insert(*stat);
    return walkFrom(shared, visitor, {nullptr, path, *stat, 0, {}}, std::make_shared<const UniqueFd>(std::move(*fd)));
}

} // namespace

WalkEnd TreeWalk::run(
    const std::string &path, TreeVisitor &visitor, const TreeWalkOptions &options, std::stop_token stop)
{
    // A relative path starts at the process's current directory.
    return runFrom(AT_FDCWD, path.c_str(), path, visitor, options, std::move(stop));
}

WalkEnd TreeWalk::runOpened(int folderFd, const std::string &path, TreeVisitor &visitor,
    const TreeWalkOptions &options, std::stop_token stop)
{
    // A descriptor of its own reads the folder from its start and leaves the caller's alone.
    return runFrom(folderFd, ".", path, visitor, options, std::move(stop));
}

std::shared_ptr<walk::ReadAhead> TreeWalk::readAheadThreads(unsigned threads, int descriptors)
{
    // The header only declares ReadAhead, so it is made here, where the type is complete.
    return std::make_shared<walk::ReadAhead>(threads, descriptors);
}

} // namespace quarnvel
