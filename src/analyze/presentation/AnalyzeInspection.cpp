#include "analyze/presentation/AnalyzeInspection.h"

#include "foundation/Date.h"
#include "platform/Sys.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>

namespace quarnvel {

namespace {

struct Folder {
    std::string path;
    std::string child; // the direct child of the item that holds it; empty for the item
};

} // namespace

double AnalyzeInspection::steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<AnalyzeInspection> AnalyzeInspection::measure(const FileUrl &item, const Skip &skip,
    double budgetSeconds, std::int64_t entryLimit, std::stop_token stop, const Now &now)
{
    AnalyzeInspection inspection;
    if (skip && skip(item)) {
        inspection.complete = false;
        inspection.isProtected = true;
        return inspection;
    }
    const SysResult<RawStat> own = sys::statAt(AT_FDCWD, item.path);
    if (own) {
        inspection.modified = dateFromFileTime(own->modifiedSeconds, own->modifiedNanoseconds);
        if (own->hasBirthTime)
            inspection.created = dateFromFileTime(own->bornSeconds, own->bornNanoseconds);
    }
    if (!own || !own->isDirectory() || own->isSymlink()) {
        if (own) {
            inspection.allocated = static_cast<std::int64_t>(own->allocatedBytes());
            inspection.logical = static_cast<std::int64_t>(own->size);
        }
        return inspection;
    }

    const double deadline = now() + budgetSeconds;
    std::map<std::string, Child> children;
    std::int64_t visited = 0;
    std::vector<Folder> pending {{item.path, {}}};
    while (!pending.empty()) {
        const Folder folder = std::move(pending.back());
        pending.pop_back();
        const SysResult<UniqueFd> fd = sys::openat(AT_FDCWD, folder.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (!fd)
            continue; // a folder that cannot be listed counts nowhere
        const auto listed = sys::listDirectory(fd->get());
        if (!listed)
            continue;
        for (const sys::DirectoryEntry &entry : *listed) {
            if (stop.stop_requested())
                return std::nullopt;
            if (++visited > entryLimit || now() > deadline) {
                inspection.complete = false;
                pending.clear();
                break;
            }
            const std::string path = folder.path == "/" ? "/" + entry.name : folder.path + "/" + entry.name;
            const FileUrl url = FileUrl::file(path);
            if (skip && skip(url)) {
                ++inspection.skipped;
                continue;
            }
            const SysResult<RawStat> stat = sys::statAt(fd->get(), entry.name);
            if (!stat)
                continue;
            const bool direct = folder.child.empty();
            const std::string &childName = direct ? entry.name : folder.child;
            if (!stat->isDirectory() || stat->isSymlink()) {
                const auto allocated = static_cast<std::int64_t>(stat->allocatedBytes());
                ++inspection.files;
                inspection.allocated += allocated;
                inspection.logical += static_cast<std::int64_t>(stat->size);
                auto [child, inserted] = children.try_emplace(childName, Child {item.appending(childName), !direct, 0});
                child->second.bytes += allocated;
                continue;
            }
            ++inspection.folders;
            if (direct) {
                auto [child, inserted] = children.try_emplace(childName, Child {item.appending(childName), true, 0});
                child->second.isDirectory = true;
            }
            pending.push_back({path, childName});
        }
    }

    std::vector<Child> ranked;
    ranked.reserve(children.size());
    for (auto &[name, child] : children)
        ranked.push_back(std::move(child));
    std::ranges::stable_sort(ranked, std::ranges::greater {}, &Child::bytes);
    if (ranked.size() > largestKept)
        ranked.resize(largestKept);
    inspection.largest = std::move(ranked);
    return inspection;
}

} // namespace quarnvel
