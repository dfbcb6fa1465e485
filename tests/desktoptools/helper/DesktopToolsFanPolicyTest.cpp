/*
 * Checks how a fan boost target is computed and how a running lease's targets are adjusted later.
 * target() takes a firmware value, a fan's limits and current speed, and a fraction of the maximum
 * speed; it returns the value with a new number or refuses. adjustments() picks the target keys
 * out of a lease's effects, finds the fan belonging to each and produces the new states. The two
 * differ in one rule: a first target is raised to the measured speed, whereas an adjustment does
 * not follow the measurement upwards.
 */
#include "desktoptools/helper/DesktopToolsFanPolicy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel {
namespace {

using FanPolicy = DesktopToolsFanPolicy;
using Bytes = std::vector<std::uint8_t>;

// The two bytes are an unsigned number with two fraction bits, so the stored integer is four times
// the speed and the largest value is 65535 / 4 = 16383.75.
DesktopSMCValue fpe2(const std::string &key)
{
    return {key, "fpe2", {0, 0}};
}

// Type codes are four characters long, so the blank after flt is part of the code.
DesktopSMCValue single(const std::string &key)
{
    return {key, "flt ", Bytes(4)};
}

TEST(DesktopToolsFanPolicy, TargetsNeverSlowAFanOrLeaveItsBounds)
{
    // The fields are fan index, minimum, maximum and current speed.
    const DesktopFanCapability fan {0, 1200, 6000, 2500};
    // A row sets either target or error. The refusal branch below dereferences error, so a row
    // without a target must supply one.
    struct Case {
        const char *name;
        DesktopSMCValue value;
        DesktopFanCapability fan;
        double fraction;
        std::optional<double> target;
        std::optional<DesktopToolsError> error;
    };
    const DesktopToolsError unverified
        = DesktopToolsError::unavailable("The current fan speed and firmware limits must be verified before a boost.");
    const DesktopToolsError bounds
        = DesktopToolsError::refused("The firmware target format cannot preserve the verified fan boost bounds.");
    // The fraction applies to the maximum, not to the span between the limits: 0.7 of 6000 is
    // 4200. The result is raised to the current speed or the minimum, capped at the maximum and
    // rounded up, so 2500.2 becomes 2501. A maximum of 5999.75 is refused at fraction 1.0 because
    // the next whole number, 6000, would exceed it. A speed of 20,000 passes the limit checks but
    // does not fit fpe2.
    const Case cases[] = {
        {"cool", fpe2("F0Tg"), fan, 0.7, 4200, {}},
        {"faster fan is not slowed", fpe2("F0Tg"), {0, 1200, 6000, 5000}, 0.7, 5000, {}},
        {"above maximum is capped", fpe2("F0Tg"), {0, 1200, 6000, 6500}, 0.7, 6000, {}},
        {"maximum", single("F0Tg"), fan, 1.0, 6000, {}},
        {"fraction 0", fpe2("F0Tg"), fan, 0, 2500, {}},
        {"fraction 0 below minimum", fpe2("F0Tg"), {0, 1200, 6000, 800}, 0, 1200, {}},
        {"whole RPM", single("F0Tg"), {0, 1200, 6000, 2500.2}, 0, 2501, {}},
        {"maximum not whole", fpe2("F0Tg"), {0, 1200, 5999.75, 2500}, 1.0, {}, bounds},
        {"fraction 1.2", fpe2("F0Tg"), fan, 1.2, {}, unverified},
        {"negative fraction", fpe2("F0Tg"), fan, -0.1, {}, unverified},
        {"fraction NaN", fpe2("F0Tg"), fan, NAN, {}, unverified},
        {"no current speed", fpe2("F0Tg"), {0, 1200, 6000, std::nullopt}, 0.7, {}, unverified},
        {"current above 20,000", fpe2("F0Tg"), {0, 1200, 6000, 20001}, 0.7, {}, unverified},
        {"fan index 8", fpe2("F8Tg"), {8, 1200, 6000, 2500}, 0.7, {}, unverified},
        {"key of another fan", fpe2("F1Tg"), fan, 0.7, {}, unverified},
        {"minimum above maximum", fpe2("F0Tg"), {0, 7000, 6000, 2500}, 0.7, {}, unverified},
        {"maximum 0", fpe2("F0Tg"), {0, 0, 0, 0}, 0.7, {}, unverified},
        {"ui16 target", {"F0Tg", "ui16", {0, 0}}, fan, 0.7, {}, DesktopToolsError::unavailable("The fan target format is unsupported.")},
        {"fpe2 beyond its range", fpe2("F0Tg"), {0, 1200, 20000, 100}, 1.0, {}, DesktopToolsError::refused("Fan speed exceeds the firmware format.")},
    };
    for (const Case &c : cases) {
        const auto result = FanPolicy::target(c.value, c.fan, c.fraction);
        if (c.target) {
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(result->number(), c.target) << c.name;
            EXPECT_EQ(result->key, c.value.key);
            EXPECT_EQ(result->type, c.value.type);
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.error) << c.name;
        }
    }
    // 4200 times 4 is 16800, which is 0x41A0 with the high byte first.
    EXPECT_EQ(FanPolicy::target(fpe2("F0Tg"), fan, 0.7)->bytes, (Bytes {0x41, 0xA0}));
}

TEST(DesktopToolsFanPolicy, AdjustmentsFollowEachLeasedTarget)
{
    const auto smcEffect = [](DesktopSMCValue value) {
        return DesktopToolsEffect {DesktopToolsState::ofSMC(value), DesktopToolsState::ofSMC(value), {}, {}, {}, {}};
    };
    const std::vector<DesktopFanCapability> fans {{0, 1200, 6000, 2500}, {1, 1000, 5000, 4000}};
    // Five effects give two states, since the test and mode keys are passed over. The targets are
    // 0.9 * 6000 = 5400 and 0.9 * 5000 = 4500, both above the measured speeds.
    const std::vector<DesktopToolsEffect> boost {smcEffect({"Ftst", "ui8 ", {1}}), smcEffect({"F0Md", "ui8 ", {1}}),
        smcEffect(fpe2("F0Tg")), smcEffect({"F1Md", "ui8 ", {1}}), smcEffect(single("F1Tg"))};
    const auto states = FanPolicy::adjustments(boost, fans, 0.9);
    ASSERT_TRUE(states);
    ASSERT_EQ(states->size(), 2u);
    EXPECT_EQ((*states)[0].smc->key, "F0Tg");
    EXPECT_EQ((*states)[0].smc->number(), 5400);
    EXPECT_EQ((*states)[1].smc->key, "F1Tg");
    EXPECT_EQ((*states)[1].smc->number(), 4500);
    // A fan measured above the lease's own target (a duty-driven fan, a noisy reading) keeps
    // that target: the measurement never ratchets a running boost up.
    const std::vector<DesktopFanCapability> fast {{0, 1200, 6000, 5990}};
    // The fraction alone would give 0.7 * 6000 = 4200, and following the measurement would give
    // 5990. The leased 4800 is kept against both.
    const auto held = FanPolicy::adjustments({smcEffect(*single("F0Tg").replacingNumber(4800))}, fast, 0.7);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->front().smc->number(), 4800);

    DesktopToolsEffect noValue = smcEffect(fpe2("F0Tg"));
    noValue.applied.smc.reset();
    struct Case {
        const char *name;
        std::vector<DesktopToolsEffect> effects;
        DesktopToolsError error;
    };
    // F10Tg is read as fan 1, which is reported, so the lookup succeeds; target() then refuses
    // because the key does not belong to that fan. This is why its error differs from the one for
    // an unreported fan.
    const Case cases[] = {
        {"fan not reported", {smcEffect(fpe2("F2Tg"))}, DesktopToolsError::unavailable(
            "A leased fan's current speed could no longer be verified. Restore automatic control.")},
        {"no index", {smcEffect(fpe2("FxTg"))}, DesktopToolsError::unavailable(
            "A leased fan's current speed could no longer be verified. Restore automatic control.")},
        {"only modes", {smcEffect({"Ftst", "ui8 ", {1}}), smcEffect({"F0Md", "ui8 ", {1}})},
            DesktopToolsError::refused("The fan lease has no verified targets.")},
        {"no effects", {}, DesktopToolsError::refused("The fan lease has no verified targets.")},
        {"applied without value", {noValue}, DesktopToolsError::refused("Invalid leased fan control.")},
        {"F10Tg is fan 1's key", {smcEffect({"F10Tg", "fpe2", {0, 0}})}, DesktopToolsError::unavailable(
            "The current fan speed and firmware limits must be verified before a boost.")},
    };
    for (const Case &c : cases) {
        const auto result = FanPolicy::adjustments(c.effects, fans, 0.7);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

} // namespace
} // namespace quarnvel
