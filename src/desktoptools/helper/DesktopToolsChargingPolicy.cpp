/*
 * Plans how charging is held or allowed, without writing anything itself. snapshot reads the keys
 * and picks a route, effects pairs each captured value with the one to apply, and adjustments
 * works out new values from such effects as the battery level and power source change. held is the
 * single interpretation of a value's bytes, and the other checks build on it, so an unrecognised
 * form stops the planning. isValidLeaseEffects runs first in adjustments, which is what allows the
 * SMC values there to be dereferenced without further tests.
 */
#include "desktoptools/helper/DesktopToolsChargingPolicy.h"

#include <algorithm>
#include <set>

namespace quarnvel {

namespace {

using Route = DesktopToolsChargingPolicy::Route;
using Bytes = std::vector<std::uint8_t>;

const Bytes chteAllowed {0, 0, 0, 0};
const Bytes chteHeld {1, 0, 0, 0};
constexpr std::uint8_t legacyAllowed = 0x00;
constexpr std::uint8_t legacyHeld = 0x02;

bool isLegacyKey(const std::string &key)
{
    return key == "CH0B" || key == "CH0C";
}

// The type is compared in full, so the trailing space in "ui8 " counts.
bool isLegacyFormat(const DesktopSMCValue &value)
{
    return isLegacyKey(value.key) && (value.type == "ui8 " || value.type == "flag" || value.type == "hex_")
        && value.bytes.size() == 1;
}

// The route a list of well-formed charging values forms.
std::optional<Route> route(const std::vector<DesktopSMCValue> &values)
{
    // A repeated key or an unrecognised value gives no route. Comparing sets ignores the order of
    // the values but demands the complete route: CH0B alone, or CH0B with CHTE, forms none.
    std::set<std::string> keys;
    for (const DesktopSMCValue &value : values) {
        if (!keys.insert(value.key).second || !DesktopToolsChargingPolicy::held(value))
            return std::nullopt;
    }
    if (keys == std::set<std::string> {"CH0B", "CH0C"})
        return Route::legacyPair;
    if (keys == std::set<std::string> {"CHTE"})
        return Route::chte;
    return std::nullopt;
}

// The same key and type set to hold or allow charging.
DesktopSMCValue withHold(const DesktopSMCValue &value, bool hold)
{
    // Key, type and byte count stay as captured, which sameLayout later demands of the applied
    // value.
    if (value.key == "CHTE")
        return {value.key, value.type, hold ? chteHeld : chteAllowed};
    return {value.key, value.type, {hold ? legacyHeld : legacyAllowed}};
}

bool sameLayout(const DesktopSMCValue &a, const DesktopSMCValue &b)
{
    return a.key == b.key && a.type == b.type && a.bytes.size() == b.bytes.size();
}

bool isSMCState(const DesktopToolsState &state)
{
    return state.kind == DesktopToolsState::Kind::smc && !state.integer && state.smc;
}

// Known hold states of the values form exactly one distinct value.
bool oneHoldState(const std::vector<DesktopSMCValue> &values)
{
    // Unrecognised values add nothing to the set, so an empty list gives zero states and fails,
    // just as a mix of held and allowed gives two and fails.
    std::set<bool> states;
    for (const DesktopSMCValue &value : values) {
        if (const auto state = DesktopToolsChargingPolicy::held(value))
            states.insert(*state);
    }
    return states.size() == 1;
}

bool validPercentage(int percentage)
{
    return percentage >= 0 && percentage <= 100;
}

} // namespace

std::optional<bool> DesktopToolsChargingPolicy::held(const DesktopSMCValue &value)
{
    // An unrecognised byte gives nothing rather than false, so that callers can tell an unknown
    // state from charging being allowed.
    if (isLegacyKey(value.key)) {
        if (!isLegacyFormat(value))
            return std::nullopt;
        if (value.bytes[0] == legacyAllowed)
            return false;
        if (value.bytes[0] == legacyHeld)
            return true;
        return std::nullopt;
    }
    if (value.key == "CHTE" && value.type == "ui32") {
        if (value.bytes == chteAllowed)
            return false;
        if (value.bytes == chteHeld)
            return true;
    }
    return std::nullopt;
}

DesktopToolsResult<DesktopToolsChargingPolicy::Snapshot> DesktopToolsChargingPolicy::snapshot(const DesktopSMCKeyReader &read)
{
    // A failed read, or one that answers for another key, counts as absent.
    const auto present = [&](std::string_view key) -> std::optional<DesktopSMCValue> {
        auto value = read(key);
        if (!value || value->key != key)
            return std::nullopt;
        return std::move(*value);
    };
    const auto b = present("CH0B");
    const auto c = present("CH0C");
    // Once both legacy keys have the legacy format, the pair is the route, and an unknown state
    // refuses instead of falling back to CHTE. A pair that already holds is still returned;
    // effects is where it is refused.
    if (b && c && isLegacyFormat(*b) && isLegacyFormat(*c)) {
        if (!held(*b) || !held(*c))
            return std::unexpected(DesktopToolsError::refused(
                "The preferred charging route reports an unknown or externally controlled state."));
        return Snapshot {Route::legacyPair, {*b, *c}};
    }
    // Reached when the pair is incomplete or in another format. A lone CH0B of 0x02 refuses here,
    // while a lone CH0B of 0x00 lets CHTE be tried.
    for (const auto &legacy : {b, c}) {
        if (legacy && isLegacyFormat(*legacy) && legacy->bytes[0] == legacyHeld)
            return std::unexpected(
                DesktopToolsError::refused("A legacy charging control is already held by another controller."));
    }
    const auto chte = present("CHTE");
    if (!chte || !held(*chte))
        return std::unexpected(
            DesktopToolsError::unavailable("This battery has no charge limit to set."));
    return Snapshot {Route::chte, {*chte}};
}

DesktopToolsResult<std::vector<DesktopToolsEffect>> DesktopToolsChargingPolicy::effects(
    const Snapshot &snapshot, DesktopToolsAction action, int percentage, std::optional<bool> onACPower)
{
    const bool chargingAction = action == DesktopToolsAction::batteryLimit || action == DesktopToolsAction::batteryFull;
    // The route is worked out again from the values, so a snapshot whose label and contents
    // disagree is refused.
    if (!chargingAction || !validPercentage(percentage) || route(snapshot.values) != snapshot.route)
        return std::unexpected(DesktopToolsError::refused("Invalid charging plan."));
    // An empty optional does not equal false, so only values known to allow charging pass. The
    // previous state of each effect therefore allows charging, as isValidLeaseEffects requires.
    if (!std::ranges::all_of(snapshot.values, [](const DesktopSMCValue &value) { return held(value) == false; }))
        return std::unexpected(DesktopToolsError::refused(
            "Charging is already held by another controller. Release that hold before starting Battery Care."));
    // An unknown power source counts as not on AC. The lower threshold plays no part here: at 78
    // percent a new limit starts with charging allowed, and at 80 it starts with a hold.
    const bool hold = action == DesktopToolsAction::batteryLimit && onACPower == true && percentage >= limitPercent;
    std::vector<DesktopToolsEffect> result;
    for (const DesktopSMCValue &value : snapshot.values) {
        if (!held(value))
            return std::unexpected(DesktopToolsError::refused("The charging-control format is invalid."));
        result.push_back({DesktopToolsState::ofSMC(value), DesktopToolsState::ofSMC(withHold(value, hold)), {}, {}, {}, {}});
    }
    return result;
}

DesktopToolsResult<std::vector<DesktopToolsState>> DesktopToolsChargingPolicy::adjustments(
    const std::vector<DesktopToolsEffect> &effects, bool limit, int percentage, std::optional<bool> onACPower)
{
    if (!isValidLeaseEffects(effects) || !validPercentage(percentage))
        return std::unexpected(DesktopToolsError::refused("The captured charging route is invalid or changed."));
    // The first value speaks for the whole route, since the validity check has shown that the
    // applied values share one hold state.
    const std::optional<bool> current = held(*effects.front().applied.smc);
    bool hold = false;
    // On AC with the limit on, 80 percent starts a hold, 77 keeps it and 75 releases it; climbing
    // back to 79 still charges, because current is then false.
    if (limit && onACPower == true) {
        // A band, so charging is not switched on and off around the limit.
        hold = percentage >= limitPercent || (percentage >= keepHoldingFrom && current == true);
    }
    std::vector<DesktopToolsState> result;
    for (const DesktopToolsEffect &effect : effects) {
        if (!held(*effect.applied.smc))
            return std::unexpected(DesktopToolsError::refused("The charging-control format is invalid."));
        result.push_back(DesktopToolsState::ofSMC(withHold(*effect.applied.smc, hold)));
    }
    return result;
}

bool DesktopToolsChargingPolicy::isValidLeaseEffects(const std::vector<DesktopToolsEffect> &effects)
{
    // A route has one or two keys, so more effects than two cannot form one.
    if (effects.empty() || effects.size() > 2)
        return false;
    std::vector<DesktopSMCValue> previous, applied, earlier;
    for (const DesktopToolsEffect &effect : effects) {
        if (!isSMCState(effect.previous) || !isSMCState(effect.applied))
            return false;
        previous.push_back(*effect.previous.smc);
        applied.push_back(*effect.applied.smc);
    }
    const auto previousRoute = route(previous);
    if (!previousRoute || route(applied) != previousRoute)
        return false;
    if (!std::ranges::all_of(previous, [](const DesktopSMCValue &value) { return held(value) == false; }))
        return false;
    if (!oneHoldState(applied))
        return false;
    // The route check ignores order, so CH0B, CH0C before and CH0C, CH0B after would pass it;
    // comparing position by position catches the swap.
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (!sameLayout(applied[i], previous[i]))
            return false;
    }
    // Earlier applied states come for the whole route or not at all; one of two keys having one is
    // refused. When present, they must meet the same route, layout and single-state rules as the
    // applied values.
    const auto withEarlier = std::ranges::count_if(effects, [](const DesktopToolsEffect &e) { return e.earlierApplied.has_value(); });
    if (withEarlier == 0)
        return true;
    if (static_cast<std::size_t>(withEarlier) != effects.size())
        return false;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (!isSMCState(*effects[i].earlierApplied) || !sameLayout(*effects[i].earlierApplied->smc, previous[i]))
            return false;
        earlier.push_back(*effects[i].earlierApplied->smc);
    }
    return route(earlier) == previousRoute && oneHoldState(earlier);
}

} // namespace quarnvel
