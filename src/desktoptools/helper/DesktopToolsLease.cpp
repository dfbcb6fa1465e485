/*
 * Decides whether a lease is well formed from its own fields, without reading the machine. isValid
 * checks the client and the times, then that the controls touched fit the action, then size,
 * repeats and finally each effect by itself. Except for battery actions, which go to the charging
 * policy, controls are compared as sets of identity strings, so their order in the lease does not
 * matter.
 */
#include "desktoptools/helper/DesktopToolsLease.h"

#include "desktoptools/helper/DesktopToolsChargingPolicy.h"

#include <cmath>
#include <set>
#include <string>

namespace quarnvel {

namespace {

std::set<std::string> identities(const std::vector<DesktopToolsEffect> &effects)
{
    std::set<std::string> result;
    for (const auto &effect : effects)
        result.insert(effect.applied.identity());
    return result;
}

// Whole fan pairs, "F<n>Md" with "F<n>Tg" for fans 0 to 7, and nothing else.
bool wholeFanPairs(std::set<std::string> keys)
{
    // This key may accompany the pairs but does not count as one: alone it leaves an empty set and
    // is refused, while together with F0Md and F0Tg it passes.
    keys.erase("smc:Ftst");
    if (keys.empty())
        return false;
    for (char n = '0'; n <= '7'; ++n) {
        const std::string mode = std::string("smc:F") + n + "Md";
        const std::string target = std::string("smc:F") + n + "Tg";
        // Each erase returns 0 or 1, so a sum of 1 means a mode without its target or the reverse.
        // A fan with neither gives 0 and is skipped; keys left after the loop are not fan keys.
        const std::size_t found = keys.erase(mode) + keys.erase(target);
        if (found == 1)
            return false;
    }
    return keys.empty();
}

} // namespace

bool DesktopToolsLease::validActionEffects() const
{
    switch (action) {
    case DesktopToolsAction::awakeStart:
        return identities(effects) == std::set<std::string> {"sleepDisabled"};
    case DesktopToolsAction::awdlStart:
        return identities(effects) == std::set<std::string> {"awdlUp"};
    case DesktopToolsAction::fanCool:
    case DesktopToolsAction::fanMax:
        return wholeFanPairs(identities(effects));
    case DesktopToolsAction::batteryLimit:
    case DesktopToolsAction::batteryFull:
        return DesktopToolsChargingPolicy::isValidLeaseEffects(effects);
    default:
        return false; // stop and maintenance actions never create leases
    }
}

bool DesktopToolsLease::isValid() const
{
    // A NaN expiry would make each "now >= expiresAt" test false, so the lease would not lapse by
    // time.
    if (ownerUID == 0 || clientPID < 2 || clientStartMicroseconds == 0 || !std::isfinite(expiresAt))
        return false;
    if ((writeTrackingVersion && *writeTrackingVersion != 1) || (coolSince && !std::isfinite(*coolSince)))
        return false;
    if (!validActionEffects() || effects.size() > maximumEffects)
        return false;
    // The set drops repeats, so a smaller size means two effects on one control. Lookups by
    // identity stop at the first match and would miss the second.
    if (identities(effects).size() != effects.size())
        return false;
    for (const auto &effect : effects) {
        if (!effect.isValid())
            return false;
    }
    return true;
}

} // namespace quarnvel
