#include "desktoptools/helper/DesktopToolsLeaseManager.h"

#include <algorithm>
#include <numeric>
#include <string>

namespace quarnvel {

namespace {

bool isFanLease(const DesktopToolsLease &lease)
{
    return lease.action == DesktopToolsAction::fanCool || lease.action == DesktopToolsAction::fanMax;
}

// Only valid fan leases are ordered, so every key is "Ftst" or "F<digit>Md"/"F<digit>Tg".
int fanIndex(const std::string &key)
{
    return key[1] - '0';
}

int activationRank(const DesktopToolsState &state)
{
    const std::string &key = state.smc->key;
    if (key == "Ftst")
        return -1;
    return 2 * fanIndex(key) + (key.ends_with("Tg") ? 1 : 0);
}

int restorationRank(const DesktopToolsState &state)
{
    const std::string &key = state.smc->key;
    if (key == "Ftst")
        return 100;
    return (7 - fanIndex(key)) * 2 + (key.ends_with("Tg") ? 1 : 0);
}

} // namespace

std::vector<DesktopToolsEffect> DesktopToolsLeaseManager::activationEffects(const DesktopToolsLease &lease)
{
    std::vector<DesktopToolsEffect> effects = lease.effects;
    if (isFanLease(lease)) {
        std::ranges::stable_sort(effects, {}, [](const DesktopToolsEffect &effect) { return activationRank(effect.applied); });
    }
    return effects;
}

std::vector<std::size_t> DesktopToolsLeaseManager::restorationOrder(const DesktopToolsLease &lease)
{
    std::vector<std::size_t> positions(lease.effects.size());
    std::iota(positions.begin(), positions.end(), std::size_t {0});
    if (isFanLease(lease)) {
        std::ranges::stable_sort(
            positions, {}, [&](std::size_t position) { return restorationRank(lease.effects[position].previous); });
    }
    return positions;
}

} // namespace quarnvel
