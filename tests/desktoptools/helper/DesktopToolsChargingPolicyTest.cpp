/*
 * Checks the rules for holding and releasing battery charging over two routes, the pair CH0B and
 * CH0C or the single key CHTE. The tests follow the path of a lease: snapshot() reads the keys and
 * picks a route, effects() turns the snapshot into the first values to apply, adjustments()
 * recomputes them as charge and power change, and isValidLeaseEffects() judges effects for
 * consistency. Keys replaces the hardware reader, and effect() builds the previous and applied
 * pair that the later steps share.
 */
#include "desktoptools/helper/DesktopToolsChargingPolicy.h"

#include <gtest/gtest.h>

#include <map>

namespace quarnvel {
namespace {

using Policy = DesktopToolsChargingPolicy;
using Bytes = std::vector<std::uint8_t>;

// In the pair a byte of 0x00 allows charging and 0x02 holds it. CHTE has four bytes with the low
// one first, so {1, 0, 0, 0} holds. The tests combine these as previous and applied values.
const DesktopSMCValue b0 {"CH0B", "flag", {0x00}};
const DesktopSMCValue c0 {"CH0C", "flag", {0x00}};
const DesktopSMCValue b2 {"CH0B", "flag", {0x02}};
const DesktopSMCValue c2 {"CH0C", "flag", {0x02}};
const DesktopSMCValue chteAllowed {"CHTE", "ui32", {0, 0, 0, 0}};
const DesktopSMCValue chteHeld {"CHTE", "ui32", {1, 0, 0, 0}};

// Reads from a fixed set of keys and notes which were asked for.
struct Keys {
    // std::less<> lets find() take the reader's string_view directly; the default comparison would
    // need a std::string.
    std::map<std::string, DesktopSMCValue, std::less<>> values;
    std::vector<std::string> asked;
    [[nodiscard]] DesktopSMCKeyReader reader()
    {
        return [this](std::string_view key) -> DesktopToolsResult<DesktopSMCValue> {
            // Noted before the lookup, so a key that is absent counts as asked for too.
            asked.emplace_back(key);
            const auto it = values.find(key);
            if (it == values.end())
                return std::unexpected(DesktopToolsError::unavailable("The fan or battery control refused the request (0x00000000, firmware 132)."));
            return it->second;
        };
    }
};

DesktopToolsEffect effect(const DesktopSMCValue &previous, const DesktopSMCValue &applied)
{
    return {DesktopToolsState::ofSMC(previous), DesktopToolsState::ofSMC(applied), {}, {}, {}, {}};
}

TEST(DesktopToolsChargingPolicy, HoldStatesOfTheKnownForms)
{
    // There are three answers: held, not held, and none for a form or value that is not
    // recognised. The type counts as well as the bytes: CH0C as hex_ with 0x02 is held, while CH0B
    // as ui16 gives no answer.
    const std::pair<DesktopSMCValue, std::optional<bool>> cases[] = {
        {b0, false}, {b2, true}, {{"CH0B", "ui8 ", {0x01}}, std::nullopt}, {{"CH0C", "hex_", {0x02}}, true},
        {{"CH0B", "ui16", {0, 0}}, std::nullopt}, {{"CH0B", "flag", {0, 0}}, std::nullopt}, {chteAllowed, false},
        {chteHeld, true}, {{"CHTE", "ui32", {0, 0, 0, 1}}, std::nullopt}, {{"CHTE", "ui16", {0, 0}}, std::nullopt},
        {{"CH0A", "flag", {0}}, std::nullopt},
    };
    for (const auto &[value, held] : cases)
        EXPECT_EQ(Policy::held(value), held) << value.key << " " << value.type;
}

TEST(DesktopToolsChargingPolicy, SnapshotPrefersTheLegacyPair)
{
    struct Case {
        const char *name;
        std::vector<DesktopSMCValue> present;
        std::optional<Policy::Snapshot> snapshot;
        std::optional<DesktopToolsError> error;
        // Whether the snapshot may go on to CHTE. A usable pair, or a refusal over a legacy key,
        // must end the search before that read.
        bool chteRead;
    };
    const DesktopSMCValue c1 {"CH0C", "flag", {0x01}};
    const DesktopSMCValue b16 {"CH0B", "ui16", {0, 0}};
    // A complete pair wins, held or not. If one of its two states is unknown the snapshot is
    // refused, with no fall back to CHTE. A single legacy key stops the search when held and is
    // passed over when allowed. A CH0B of type ui16 counts as absent, which leaves CH0C alone in
    // that row.
    const Case cases[] = {
        {"pair even with CHTE", {b0, c0, chteAllowed}, Policy::Snapshot {Policy::Route::legacyPair, {b0, c0}}, {}, false},
        {"pair held is still a snapshot", {b2, c2}, Policy::Snapshot {Policy::Route::legacyPair, {b2, c2}}, {}, false},
        {"pair unknown state", {b0, c1}, {}, DesktopToolsError::refused(
            "The preferred charging route reports an unknown or externally controlled state."), false},
        {"lone CH0B held", {b2, chteAllowed}, {}, DesktopToolsError::refused(
            "A legacy charging control is already held by another controller."), false},
        {"lone CH0B allowed falls through", {b0, chteAllowed}, Policy::Snapshot {Policy::Route::chte, {chteAllowed}}, {}, true},
        {"legacy ui16 ignored", {b16, c0}, {}, DesktopToolsError::unavailable(
            "This battery has no charge limit to set."), true},
        {"CHTE held", {chteHeld}, Policy::Snapshot {Policy::Route::chte, {chteHeld}}, {}, true},
        {"CHTE unknown", {{"CHTE", "ui32", {5, 0, 0, 0}}}, {}, DesktopToolsError::unavailable(
            "This battery has no charge limit to set."), true},
        {"nothing", {}, {}, DesktopToolsError::unavailable("This battery has no charge limit to set."), true},
    };
    for (const Case &c : cases) {
        Keys keys;
        for (const DesktopSMCValue &value : c.present)
            keys.values[value.key] = value;
        const auto result = Policy::snapshot(keys.reader());
        if (c.snapshot) {
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(*result, *c.snapshot) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.error) << c.name;
        }
        EXPECT_EQ(std::ranges::count(keys.asked, "CHTE") == 1, c.chteRead) << c.name;
    }

    // A read for CH0C that answers for CH0B counts as CH0C absent.
    Keys keys;
    keys.values = {{"CH0B", b0}, {"CH0C", b0}, {"CHTE", chteAllowed}};
    EXPECT_EQ(Policy::snapshot(keys.reader()), (Policy::Snapshot {Policy::Route::chte, {chteAllowed}}));
}

TEST(DesktopToolsChargingPolicy, EffectsOfANewLease)
{
    const Policy::Snapshot chte {Policy::Route::chte, {chteAllowed}};
    const Policy::Snapshot pair {Policy::Route::legacyPair, {b0, c0}};
    struct Case {
        const char *name;
        Policy::Snapshot snapshot;
        DesktopToolsAction action;
        int percentage;
        std::optional<bool> onAC;
        std::vector<DesktopSMCValue> applied; // empty: refused with error
        std::string error;
    };
    const std::string invalid = "Invalid charging plan.";
    // A new limit holds from 80 percent upwards and only when AC is known to be connected; 79
    // percent, battery power or an unknown supply all leave charging allowed. A snapshot that is
    // already held was accepted in the test before, but no lease may start from it, since the hold
    // would belong to someone else.
    const Case cases[] = {
        {"limit on AC at 79", chte, DesktopToolsAction::batteryLimit, 79, true, {chteAllowed}, ""},
        {"limit on AC at 80", chte, DesktopToolsAction::batteryLimit, 80, true, {chteHeld}, ""},
        {"limit with AC unknown", chte, DesktopToolsAction::batteryLimit, 95, std::nullopt, {chteAllowed}, ""},
        {"limit on battery", chte, DesktopToolsAction::batteryLimit, 95, false, {chteAllowed}, ""},
        {"full on AC", chte, DesktopToolsAction::batteryFull, 95, true, {chteAllowed}, ""},
        {"pair held at limit", pair, DesktopToolsAction::batteryLimit, 100, true, {b2, c2}, ""},
        {"fan action", chte, DesktopToolsAction::fanCool, 50, true, {}, invalid},
        {"percentage 101", chte, DesktopToolsAction::batteryLimit, 101, true, {}, invalid},
        {"percentage -1", chte, DesktopToolsAction::batteryLimit, -1, true, {}, invalid},
        {"route does not match", {Policy::Route::legacyPair, {chteAllowed}}, DesktopToolsAction::batteryLimit, 80, true, {}, invalid},
        {"empty", {Policy::Route::chte, {}}, DesktopToolsAction::batteryFull, 80, true, {}, invalid},
        {"CHTE held by another", {Policy::Route::chte, {chteHeld}}, DesktopToolsAction::batteryLimit, 80, true, {},
            "Charging is already held by another controller. Release that hold before starting Battery Care."},
    };
    for (const Case &c : cases) {
        const auto result = Policy::effects(c.snapshot, c.action, c.percentage, c.onAC);
        if (c.applied.empty()) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), DesktopToolsError::refused(c.error)) << c.name;
            continue;
        }
        ASSERT_TRUE(result) << c.name;
        ASSERT_EQ(result->size(), c.applied.size()) << c.name;
        // The snapshot value is kept as previous, which is what a later restore goes back to, and
        // the order of keys is unchanged.
        for (std::size_t i = 0; i < c.applied.size(); ++i)
            EXPECT_EQ((*result)[i], effect(c.snapshot.values[i], c.applied[i])) << c.name;
    }
}

// The hold has a band so that it does not flip at one percentage: it starts at 80, lasts down to
// 76 and ends at 75. At 78 the outcome therefore depends on the applied value, held staying held
// and allowed staying allowed.
TEST(DesktopToolsChargingPolicy, AdjustmentsKeepAHoldBand)
{
    struct Case {
        const char *name;
        DesktopSMCValue applied;
        bool limit;
        int percentage;
        std::optional<bool> onAC;
        std::optional<DesktopSMCValue> result;
    };
    const Case cases[] = {
        {"80 holds", chteAllowed, true, 80, true, chteHeld},
        {"100 holds", chteAllowed, true, 100, true, chteHeld},
        {"78 keeps holding", chteHeld, true, 78, true, chteHeld},
        {"78 does not start holding", chteAllowed, true, 78, true, chteAllowed},
        {"76 keeps holding", chteHeld, true, 76, true, chteHeld},
        {"75 releases", chteHeld, true, 75, true, chteAllowed},
        {"charge to full releases", chteHeld, false, 90, true, chteAllowed},
        {"on battery releases", chteHeld, true, 90, false, chteAllowed},
        {"AC unknown releases", chteHeld, true, 90, std::nullopt, chteAllowed},
        {"101 refused", chteHeld, true, 101, true, std::nullopt},
    };
    for (const Case &c : cases) {
        // The previous value is allowed in all rows; what varies is the applied one, from which
        // the policy learns whether it is holding now.
        const auto result = Policy::adjustments({effect(chteAllowed, c.applied)}, c.limit, c.percentage, c.onAC);
        if (c.result) {
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(*result, std::vector {DesktopToolsState::ofSMC(*c.result)}) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), DesktopToolsError::refused("The captured charging route is invalid or changed."));
        }
    }
    // 77 lies inside the band, so both keys keep their hold and come back in the order they were
    // given.
    const auto pair = Policy::adjustments({effect(b0, b2), effect(c0, c2)}, true, 77, true);
    ASSERT_TRUE(pair);
    EXPECT_EQ(*pair, (std::vector {DesktopToolsState::ofSMC(b2), DesktopToolsState::ofSMC(c2)}));
}

TEST(DesktopToolsChargingPolicy, LeaseEffectsMustStayOneRoute)
{
    DesktopToolsEffect earlierB = effect(b0, b2);
    earlierB.earlierApplied = DesktopToolsState::ofSMC(b0);
    DesktopToolsEffect earlierC = effect(c0, c2);
    earlierC.earlierApplied = DesktopToolsState::ofSMC(c0);
    DesktopToolsEffect sleep = effect(b0, b2);
    // Only the previous state is swapped, leaving a valid applied one, so both sides of an effect
    // have to be checked.
    sleep.previous = {DesktopToolsState::Kind::sleepDisabled, 0, std::nullopt};
    DesktopToolsEffect withInteger = effect(chteAllowed, chteHeld);
    withInteger.applied.integer = 1;
    struct Case {
        const char *name;
        std::vector<DesktopToolsEffect> effects;
        bool valid;
    };
    // Valid effects are a single CHTE or the full pair, with previous values that allow charging
    // and applied values that agree. An earlier applied value must be present on both keys of the
    // pair or on neither, and the type must stay the same from previous to applied.
    const Case cases[] = {
        {"CHTE held", {effect(chteAllowed, chteHeld)}, true},
        {"pair released", {effect(b0, b0), effect(c0, c0)}, true},
        {"pair with earlier values", {earlierB, earlierC}, true},
        {"no effects", {}, false},
        {"three effects", {effect(b0, b2), effect(c0, c2), effect(chteAllowed, chteHeld)}, false},
        {"previous held", {effect(b2, b2), effect(c2, c2)}, false},
        {"applied disagree", {effect(b0, b2), effect(c0, c0)}, false},
        {"one earlier value of two", {earlierB, effect(c0, c2)}, false},
        {"lone legacy key", {effect(b0, b2)}, false},
        {"applied type differs", {effect(b0, {"CH0B", "ui8 ", {2}}), effect(c0, c2)}, false},
        {"not an SMC state", {sleep, effect(c0, c2)}, false},
        {"state with an integer", {withInteger}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Policy::isValidLeaseEffects(c.effects), c.valid) << c.name;
}

} // namespace
} // namespace quarnvel
