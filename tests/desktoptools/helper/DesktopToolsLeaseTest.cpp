/*
 * Checks the lease data model from the inside out: a single state, an effect that pairs two states
 * with its write tracking, and a lease that groups effects under one action. Further tests cover
 * the order in which a lease is applied and undone, and its JSON form. Most cases start from a
 * valid object and change one thing, so a failing name points at one rule. Decoding and validity
 * are separate steps: a lease can decode and still fail isValid, so code that reads a journal has
 * to check both.
 */
#include "DesktopToolsLeaseFixture.h"
#include "desktoptools/helper/DesktopToolsLease.h"
#include "desktoptools/helper/DesktopToolsLeaseJson.h"
#include "desktoptools/helper/DesktopToolsLeaseManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarnvel {
namespace {

using Kind = DesktopToolsState::Kind;
using Action = DesktopToolsAction;

using test::effect;
using test::fanEffect;
using test::fanLease;

DesktopToolsState flag(Kind kind, std::int64_t value)
{
    return test::flagState(kind, value);
}

// The defaults give a one-byte numeric value, so a case that names just a key tests the key rule
// and not the bytes or the type.
DesktopToolsState smc(const std::string &key, std::vector<std::uint8_t> bytes = {1}, const std::string &type = "ui8 ")
{
    return test::smcState(key, std::move(bytes), type);
}

DesktopToolsLease lease(Action action, std::vector<DesktopToolsEffect> effects)
{
    return test::sampleLease(action, std::move(effects));
}

TEST(DesktopToolsState, IdentityAndValidity)
{
    EXPECT_EQ(flag(Kind::sleepDisabled, 1).identity(), "sleepDisabled");
    EXPECT_EQ(flag(Kind::awdlUp, 0).identity(), "awdlUp");
    EXPECT_EQ(smc("CH0B").identity(), "smc:CH0B");
    // An SMC state without a value still has an identity, the bare prefix, so asking for it must
    // not depend on the state being valid.
    EXPECT_EQ((DesktopToolsState {Kind::smc, std::nullopt, std::nullopt}).identity(), "smc:");
    // These two states mix the kinds: a flag carries an integer and no SMC value, an SMC state the
    // reverse. Having both is refused, whichever kind is named.
    DesktopToolsState withBoth = smc("F0Md");
    withBoth.integer = 0;
    DesktopToolsState awdlWithValue = flag(Kind::awdlUp, 1);
    awdlWithValue.smc = DesktopSMCValue {"F0Md", "ui8 ", {1}};
    struct Case {
        const char *name;
        DesktopToolsState state;
        bool valid;
    };
    // Flags accept 0 and 1 alone. For SMC states the fan index stops at 7, and readable keys such
    // as F1Ac and FNum are refused because a lease may hold just settings it can change. The value
    // must also have bytes and a type that yields a number.
    const Case cases[] = {
        {"sleep 1", flag(Kind::sleepDisabled, 1), true},
        {"awdl 0", flag(Kind::awdlUp, 0), true},
        {"sleep 2", flag(Kind::sleepDisabled, 2), false},
        {"awdl -1", flag(Kind::awdlUp, -1), false},
        {"sleep without integer", {Kind::sleepDisabled, std::nullopt, std::nullopt}, false},
        {"awdl with an SMC value", awdlWithValue, false},
        {"smc with an integer", withBoth, false},
        {"smc without value", {Kind::smc, std::nullopt, std::nullopt}, false},
        {"F7Tg flt", smc("F7Tg", {0x45, 0x9c, 0x40, 0x00}, "flt "), true},
        {"F8Md", smc("F8Md"), false},
        {"F1Ac", smc("F1Ac"), false},
        {"FNum", smc("FNum"), false},
        {"no bytes", smc("F0Md", {}), false},
        {"33 bytes", smc("F0Md", std::vector<std::uint8_t>(33, 0), "ch8*"), false},
        {"type without a number", smc("F0Md", {1}, "ch8*"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.state.isValid(), c.valid) << c.name;
}

TEST(DesktopToolsEffect, WritesMustBeValuesTheLeaseOwns)
{
    // The tracking fields build on each other. lastWrite must be a value the effect knows:
    // previous, applied or earlierApplied. unconfirmedWrite must equal lastWrite, and
    // observedWrite must equal unconfirmedWrite. A field set without the one it rests on makes the
    // effect invalid.
    const DesktopToolsEffect plain = fanEffect("F0Md");
    // Works on a copy of plain, so a change made for one case cannot reach the next.
    const auto with = [&](auto change) {
        DesktopToolsEffect result = plain;
        change(result);
        return result;
    };
    // Has the same key as plain but a value that is neither previous nor applied. As lastWrite it
    // is refused on its own and accepted once earlierApplied names it too.
    const auto foreign = smc("F0Md", {2});
    struct Case {
        const char *name;
        DesktopToolsEffect effect;
        bool valid;
    };
    // Chained assignments fill several tracking fields with the same value, which is how the
    // accepted in-flight and observed cases meet the equality rules. The refused ones leave out a
    // link or give it a different value.
    const Case cases[] = {
        {"plain", plain, true},
        {"kinds differ", effect(flag(Kind::sleepDisabled, 0), flag(Kind::awdlUp, 1)), false},
        {"keys differ", effect(smc("F0Md"), smc("F1Md")), false},
        {"earlier applied of the setting",
            with([&](auto &e) { e.earlierApplied = foreign, e.lastWrite = foreign; }), true},
        {"earlier applied of another setting", with([](auto &e) { e.earlierApplied = smc("F1Md"); }), false},
        {"last write is previous", with([&](auto &e) { e.lastWrite = plain.previous; }), true},
        {"last write foreign", with([&](auto &e) { e.lastWrite = foreign; }), false},
        {"write in flight",
            with([&](auto &e) { e.lastWrite = e.unconfirmedWrite = plain.applied; }), true},
        {"unconfirmed without last write", with([&](auto &e) { e.unconfirmedWrite = plain.applied; }), false},
        {"unconfirmed differs from last write",
            with([&](auto &e) { e.lastWrite = plain.previous, e.unconfirmedWrite = plain.applied; }), false},
        {"observed",
            with([&](auto &e) { e.lastWrite = e.unconfirmedWrite = e.observedWrite = plain.applied; }), true},
        {"observed without unconfirmed", with([&](auto &e) { e.lastWrite = e.observedWrite = plain.applied; }), false},
        {"observed differs",
            with([&](auto &e) {
                // unconfirmedWrite is applied while observedWrite is previous. Both values belong
                // to the effect, so the mismatch between them is what makes it invalid.
                e.lastWrite = e.unconfirmedWrite = plain.applied;
                e.observedWrite = plain.previous;
            }),
            false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.effect.isValid(), c.valid) << c.name;
}

TEST(DesktopToolsLease, ActionsCarryOnlyTheirOwnSettings)
{
    const auto awake = lease(Action::awakeStart, {effect(flag(Kind::sleepDisabled, 0), flag(Kind::sleepDisabled, 1))});
    // Takes the lease by value, so awake and the other bases stay valid for the cases that follow.
    const auto changed = [](DesktopToolsLease value, auto change) {
        change(value);
        return value;
    };
    std::vector<std::string> many;
    struct Case {
        const char *name;
        DesktopToolsLease lease;
        bool valid;
    };
    // Settings must fit the action, and a setting may not appear twice. A fan lease needs both Md
    // and Tg for each fan it touches; Ftst is optional but not enough alone. The client and owner
    // fields refuse pid 1, uid 0 and start 0, times must be finite numbers, and
    // writeTrackingVersion is either absent or 1.
    const Case cases[] = {
        {"awake", awake, true},
        {"awdl", lease(Action::awdlStart, {effect(flag(Kind::awdlUp, 0), flag(Kind::awdlUp, 1))}), true},
        {"awake on awdl", lease(Action::awakeStart, {effect(flag(Kind::awdlUp, 0), flag(Kind::awdlUp, 1))}), false},
        {"awake twice", changed(awake, [](auto &l) { l.effects.push_back(l.effects[0]); }), false},
        {"fan pair with test switch", fanLease({"Ftst", "F0Md", "F0Tg", "F1Md", "F1Tg"}), true},
        {"fan pairs without test switch", fanLease({"F0Md", "F0Tg", "F1Md", "F1Tg"}), true},
        {"fan mode alone", fanLease({"F0Md"}), false},
        {"test switch alone", fanLease({"Ftst"}), false},
        {"half a second fan", fanLease({"Ftst", "F0Md", "F0Tg", "F1Md"}), false},
        {"fan with charging",
            changed(fanLease({"F0Md", "F0Tg"}),
                [](auto &l) { l.effects.push_back(effect(smc("CH0B", {0}, "flag"), smc("CH0B", {2}, "flag"))); }),
            false},
        {"charging", lease(Action::batteryLimit,
                         {effect(smc("CHTE", {0, 0, 0, 0}, "ui32"), smc("CHTE", {1, 0, 0, 0}, "ui32"))}),
            true},
        {"fan stop action", changed(fanLease({"F0Md", "F0Tg"}), [](auto &l) { l.action = Action::fanAuto; }), false},
        {"client pid 1", changed(awake, [](auto &l) { l.clientPID = 1; }), false},
        {"owner root", changed(awake, [](auto &l) { l.ownerUID = 0; }), false},
        {"no client start", changed(awake, [](auto &l) { l.clientStartMicroseconds = 0; }), false},
        {"infinite expiry",
            changed(awake, [](auto &l) { l.expiresAt = std::numeric_limits<double>::infinity(); }), false},
        {"cool since NaN", changed(awake, [](auto &l) { l.coolSince = std::nan(""); }), false},
        {"tracking version 2", changed(awake, [](auto &l) { l.writeTrackingVersion = 2; }), false},
        {"no tracking version", changed(awake, [](auto &l) { l.writeTrackingVersion.reset(); }), true},
        {"invalid effect",
            changed(awake, [](auto &l) { l.effects[0].lastWrite = flag(Kind::sleepDisabled, 0); l.effects[0].unconfirmedWrite = flag(Kind::sleepDisabled, 1); }),
            false},
        {"27 effects",
            changed(fanLease({"F0Md", "F0Tg"}), [](auto &l) { l.effects.resize(27, l.effects[0]); }), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.lease.isValid(), c.valid) << c.name;
    // Actions that inspect, stop, restore or remove are refused as the purpose of a lease, even
    // with the remaining fields of a lease that passed above.
    for (const auto action : {Action::inspect, Action::awakeStop, Action::awdlStop, Action::fanAuto, Action::batteryOff,
             Action::restoreAll, Action::removeHelper})
        EXPECT_FALSE(changed(awake, [&](auto &l) { l.action = action; }).isValid()) << toString(action);
}

TEST(DesktopToolsLeaseManager, FansAreAppliedUpwardAndRestoredDownward)
{
    // Stored in the planner's order, target before mode, which differs from the order the
    // activation check expects.
    const auto fans = fanLease({"Ftst", "F0Tg", "F0Md", "F1Tg", "F1Md"});
    ASSERT_TRUE(fans.isValid());
    std::vector<std::string> applied;
    for (const auto &e : DesktopToolsLeaseManager::activationEffects(fans))
        applied.push_back(e.applied.smc->key);
    // Within each fan the mode now comes before its target, and the switch stays ahead of both
    // fans. Activation reorders the effects and does not rely on how the lease stores them.
    EXPECT_EQ(applied, (std::vector<std::string> {"Ftst", "F0Md", "F0Tg", "F1Md", "F1Tg"}));
    // The numbers are positions in the stored effects, not in the activation order. Read backwards
    // they give F1Md, F1Tg, F0Md, F0Tg, Ftst, so a fan's mode is returned before its target and
    // the switch goes last.
    EXPECT_EQ(DesktopToolsLeaseManager::restorationOrder(fans), (std::vector<std::size_t> {4, 3, 2, 1, 0}));

    const auto charging = lease(Action::batteryLimit,
        {effect(smc("CH0B", {0}, "flag"), smc("CH0B", {2}, "flag")),
            effect(smc("CH0C", {0}, "flag"), smc("CH0C", {2}, "flag"))});
    ASSERT_TRUE(charging.isValid());
    // Charging keys have no such dependency: they are restored in stored order, and activation
    // leaves the list as it is.
    EXPECT_EQ(DesktopToolsLeaseManager::restorationOrder(charging), (std::vector<std::size_t> {0, 1}));
    EXPECT_EQ(DesktopToolsLeaseManager::activationEffects(charging), charging.effects);
}

TEST(DesktopToolsLeaseJson, WritesInFieldOrderAndRoundTrips)
{
    // Fills the optional fields that awake leaves empty, so the journal below makes the round trip
    // with both forms side by side.
    auto tracked = fanLease({"Ftst", "F0Md", "F0Tg"});
    tracked.effects[1].earlierApplied = tracked.effects[1].previous;
    tracked.effects[1].lastWrite = tracked.effects[1].unconfirmedWrite = tracked.effects[1].observedWrite
        = tracked.effects[1].applied;
    tracked.coolSince = 1'799'999'000.25;
    tracked.endAfterCooling = true;
    // The largest 64-bit value cannot be held exactly by a double, so the round trip fails if the
    // number passes through floating point on the way.
    tracked.clientStartMicroseconds = std::numeric_limits<std::uint64_t>::max();
    const auto awake = lease(Action::awakeStart, {effect(flag(Kind::sleepDisabled, 0), flag(Kind::sleepDisabled, 1))});
    // The text is compared whole, which fixes the field order and the spacing. Optional fields
    // without a value, such as coolSince and the tracking fields of the effect, are left out and
    // not written as null.
    EXPECT_EQ(DesktopToolsLeaseJson::encode(awake),
        R"({"id":"6F1C2B3A-1D2E-4F50-8A6B-7C8D9E0F1A2B","ownerUID":1000,"clientPID":4242,)"
        R"("clientStartMicroseconds":123450000,"expiresAt":1800000000.5,"action":"awakeStart","effects":)"
        R"([{"previous":{"kind":"sleepDisabled","integer":0},"applied":{"kind":"sleepDisabled","integer":1}}],)"
        R"("restoring":false,"endAfterCooling":false,"writeTrackingVersion":1})");
    const std::vector<DesktopToolsLease> journal {tracked, awake};
    EXPECT_EQ(DesktopToolsLeaseJson::decodeJournal(DesktopToolsLeaseJson::encode(journal)), journal);
    // The type keeps its trailing space. Trimming it would change the four-character type and
    // break the comparison with the value read from the SMC.
    EXPECT_NE(DesktopToolsLeaseJson::encode(tracked).find(R"("smc":{"key":"F0Md","type":"ui8 ","bytes":[0]})"),
        std::string::npos);
}

TEST(DesktopToolsLeaseJson, DecodingChecksKeysAndRangesButNotValidity)
{
    // Leaves the object open and without owner, action and the two booleans, so each case can add
    // or omit them. The id is in lower case here, while the encoder writes upper case; both are
    // accepted.
    const std::string head = R"({"id":"6f1c2b3a-1d2e-4f50-8a6b-7c8d9e0f1a2b","clientPID":1,"clientStartMicroseconds":0,)"
                             R"("expiresAt":1e9,"effects":[],)";
    struct Case {
        const char *name;
        std::string json;
        bool decodes;
    };
    // Unknown keys are ignored, but required ones must be there with the right JSON type: 1 is not
    // a boolean and "7" is not a number. Names of actions and kinds match by letter case. Ranges
    // are checked before narrowing: 4294967295 is the largest 32-bit owner and passes, 4294967296
    // would wrap to 0 and is refused, as is a byte of 256.
    const Case cases[] = {
        {"minimal, invalid but decodable", head + R"("ownerUID":0,"action":"inspect","restoring":true,"endAfterCooling":false})", true},
        {"extra key", head + R"("ownerUID":7,"action":"fanMax","restoring":true,"endAfterCooling":false,"x":[1]})", true},
        {"no restoring", head + R"("ownerUID":7,"action":"fanMax","endAfterCooling":false})", false},
        {"no endAfterCooling", head + R"("ownerUID":7,"action":"fanMax","restoring":true})", false},
        {"owner above 32 bits", head + R"("ownerUID":4294967296,"action":"fanMax","restoring":true,"endAfterCooling":false})", false},
        {"owner at 32 bits", head + R"("ownerUID":4294967295,"action":"fanMax","restoring":true,"endAfterCooling":false})", true},
        {"negative owner", head + R"("ownerUID":-1,"action":"fanMax","restoring":true,"endAfterCooling":false})", false},
        {"unknown action", head + R"("ownerUID":7,"action":"FanMax","restoring":true,"endAfterCooling":false})", false},
        {"restoring as number", head + R"("ownerUID":7,"action":"fanMax","restoring":1,"endAfterCooling":false})", false},
        {"owner as text", head + R"("ownerUID":"7","action":"fanMax","restoring":true,"endAfterCooling":false})", false},
        {"bad id", R"({"id":"nope","ownerUID":7,"clientPID":2,"clientStartMicroseconds":1,"expiresAt":1,"action":"fanMax","effects":[],"restoring":true,"endAfterCooling":false})", false},
        {"byte above 255", head + R"("ownerUID":7,"action":"fanMax","restoring":true,"endAfterCooling":false,"effects":[{"previous":{"kind":"smc","smc":{"key":"F0Md","type":"ui8 ","bytes":[256]}},"applied":{"kind":"smc"}}]})", false},
        {"unknown kind", head + R"("ownerUID":7,"action":"fanMax","restoring":true,"endAfterCooling":false,"effects":[{"previous":{"kind":"SMC"},"applied":{"kind":"smc"}}]})", false},
        {"effect without applied", head + R"("ownerUID":7,"action":"fanMax","restoring":true,"endAfterCooling":false,"effects":[{"previous":{"kind":"smc"}}]})", false},
        {"not an object", "[]", false},
        {"not JSON", "{", false},
    };
    for (const auto &c : cases) {
        const auto decoded = DesktopToolsLeaseJson::decodeLease(c.json);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
    }
    // Relies on the minimal case staying first in the table. Its absent optional keys must come
    // back empty and not as zero or a default version.
    const auto minimal = DesktopToolsLeaseJson::decodeLease(cases[0].json);
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->coolSince);
    EXPECT_FALSE(minimal->writeTrackingVersion);
    // Owner 0, pid 1, start 0 and the inspect action each break a lease rule, yet the text
    // decoded. A caller that skipped isValid would accept this lease.
    EXPECT_FALSE(minimal->isValid());
    // Balanced brackets, so the text is well-formed JSON, but twenty nested arrays must yield an
    // error and no journal.
    EXPECT_FALSE(DesktopToolsLeaseJson::decodeJournal(std::string(20, '[') + std::string(20, ']')));
}

} // namespace
} // namespace quarnvel
