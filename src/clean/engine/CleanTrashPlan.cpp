/*
 * Works out where in the Trash each movable item of a removal plan would land, without moving
 * anything. cleanPlannedTrashMoves picks the items, looks each one up below the home and hands the
 * list to plannedTrashPaths, whose answers are matched back by position. The result is empty when
 * the plan does not use the Trash or its home cannot be opened.
 */
#include "clean/engine/CleanTrashPlan.h"

#include "clean/engine/CleanRemovalPlan.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/TrashNamePlan.h"
#include "platform/fs/NoFollowFS.h"

#include <optional>

namespace quarnvel {

namespace {

// The item as it is now, reached from the home without following links.
std::optional<RawStat> statBelowHome(const std::string &path, int homeFd, const std::string &home)
{
    const auto components = NoFollowFS::relativeComponents(path, home);
    if (!components)
        return std::nullopt;
    const auto parent = NoFollowFS::openParent(*components, homeFd);
    if (!parent)
        return std::nullopt;
    auto stat = sys::statAt(parent->fd.get(), parent->name);
    return stat ? std::optional(*stat) : std::nullopt;
}

} // namespace

std::vector<RecoveryMove> cleanPlannedTrashMoves(
    const CleanRemovalPlan &plan, const TrashLocation &trash, std::stop_token stop)
{
    std::vector<RecoveryMove> moves;
    const auto home = NoFollowFS::openHome(plan.home);
    if (plan.cacheRemovalMode != CacheRemovalMode::trash || !home)
        return moves;
    std::vector<TrashPlanItem> items;
    std::vector<const CleanItem *> moved;
    for (const CleanItem &item : plan.items) {
        if (item.emptyInPlace || item.category == CleanCategory::systemData)
            continue;
        const std::string path = path::standardized(item.url);
        // An item that is gone goes in with no stat rather than being left out, so items, moved
        // and paths keep the same index.
        items.push_back({path, statBelowHome(path, home->get(), plan.home)});
        moved.push_back(&item);
    }
    const std::vector<std::optional<std::string>> paths
        = plannedTrashPaths(trash, items, cleanTrashSeparator, std::move(stop));
    for (std::size_t i = 0; i < paths.size() && i < items.size(); ++i) {
        if (paths[i])
            moves.push_back({items[i].originalPath, *paths[i], moved[i]->displayBytes()});
    }
    return moves;
}

} // namespace quarnvel
