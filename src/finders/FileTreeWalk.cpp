#include "finders/FileTreeWalk.h"

#include "analyze/engine/StandardStringOrder.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <utility>
#include <vector>

namespace quarnvel {

namespace {

struct Walker {
    const FileTreeWalk &walk;
    std::stop_token stop;
    std::set<std::pair<std::uint64_t, std::uint64_t>> entered;
    bool stopped = false;

    [[nodiscard]] bool enter(const RawStat &folder)
    {
        return entered.insert({folder.device, folder.inode}).second;
    }

    void folder(int fd, const std::string &path)
    {
        auto listing = sys::readDirectoryNames(fd);
        if (!listing) {
            walk.failed(path);
            return;
        }
        std::vector<std::string> &names = listing->names;
        std::sort(names.begin(), names.end(),
            [](const std::string &a, const std::string &b) { return standardCompare(a, b) < 0; });
        const std::string prefix = path == "/" ? path : path + "/";
        for (const std::string &name : names) {
            if (stopped || stop.stop_requested()) {
                stopped = true;
                return;
            }
            const std::string child = prefix + name;
            if (walk.excluded(child))
                continue;
            auto stat = sys::statAt(fd, name);
            if (!stat)
                continue;
            const FileTreeWalk::Step step = walk.visit(child, *stat);
            if (step == FileTreeWalk::Step::stop) {
                stopped = true;
                return;
            }
            if (step == FileTreeWalk::Step::prune || !stat->isDirectory())
                continue;
            auto opened = sys::openDirectoryAt(fd, name);
            if (!opened) {
                walk.failed(child);
                continue;
            }
            // The folder opened is the one looked at, and not one entered before.
            auto own = sys::fstat(opened->get());
            if (!own || !own->sameObject(*stat) || !enter(*own))
                continue;
            folder(opened->get(), child);
        }
    }
};

} // namespace

bool FileTreeWalk::run(const std::string &root, std::stop_token stop) const
{
    auto fd = sys::openat(AT_FDCWD, root, O_RDONLY | O_DIRECTORY);
    if (!fd)
        return false;
    auto own = sys::fstat(fd->get());
    if (!own)
        return false;
    Walker walker {*this, std::move(stop), {}, false};
    (void)walker.enter(*own);
    walker.folder(fd->get(), root);
    return true;
}

std::string standardizedPath(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    if (!path.starts_with('/') && !parts.empty()) {
        std::string relative = parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i)
            relative += "/" + parts[i];
        return relative;
    }
    std::string absolute;
    for (const std::string &part : parts)
        absolute += "/" + part;
    return absolute.empty() ? std::string("/") : absolute;
}

} // namespace quarnvel
