#include "platform/TrashNamePlan.h"

#include "platform/TrashMove.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace quarnvel {

std::vector<std::optional<std::string>> plannedTrashPaths(const TrashLocation &location,
    const std::vector<TrashPlanItem> &items, std::string_view separator, std::stop_token stop)
{
    std::vector<std::optional<std::string>> paths;
    std::set<std::string> taken;
    std::map<std::pair<std::uint64_t, std::uint64_t>, SysResult<TrashFolder>> folders; // by device and mount
    // Where the search for each name goes on: every candidate before is taken or planned, so
    // no item walks the names from the first.
    std::map<std::string, unsigned> resume;
    for (const TrashPlanItem &item : items) {
        std::optional<std::string> path;
        const auto slash = item.originalPath.rfind('/');
        if (slash != std::string::npos && item.object) {
            const RawStat &object = *item.object;
            auto found = folders.find({object.device, object.mountId});
            if (found == folders.end())
                found = folders.emplace(std::pair {object.device, object.mountId}, location.folderFor(object)).first;
            if (const SysResult<TrashFolder> &folder = found->second) {
                // The mover's own name sequence, less the names planned for the items before.
                const std::string name = item.originalPath.substr(slash + 1);
                const std::string prefix = folder->filesPath + "/";
                unsigned &next = resume.try_emplace(prefix + name, 1u).first->second;
                // Past the numbered names each item has names of its own.
                const auto free = findTrashName(*folder, name, separator, std::min(next, trashNameAttempts + 1), stop,
                    [&](const std::string &candidate) { return taken.contains(prefix + candidate); },
                    trashNameKey(item.originalPath, object));
                if (free) {
                    path = prefix + free->name;
                    taken.insert(*path);
                    next = free->attempt + 1;
                }
            }
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace quarnvel
