/*
 * Builds the states, effects and leases that the lease tests share. The ready-made leases all go
 * through sampleLease and so carry the same id, owner and client; a test that needs two distinct
 * ones in a journal passes one through withId.
 */
#include "DesktopToolsLeaseFixture.h"

namespace quarnvel::test {

DesktopToolsState flagState(DesktopToolsState::Kind kind, std::int64_t value)
{
    return {kind, value, std::nullopt};
}

DesktopToolsState smcState(const std::string &key, std::vector<std::uint8_t> bytes, const std::string &type)
{
    return DesktopToolsState::ofSMC({key, type, std::move(bytes)});
}

DesktopToolsEffect effect(DesktopToolsState previous, DesktopToolsState applied)
{
    // The empty optionals mean no write history, which a lease needs to be accepted by start.
    return {std::move(previous), std::move(applied), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

DesktopToolsEffect fanEffect(const std::string &key)
{
    // Targets are big-endian floats: 0x459C4000 is 4096 × 1.2207, or 5,000. Any other key, Ftst
    // included, becomes a one-byte switch from 0 to 1.
    if (key.ends_with("Tg"))
        return effect(smcState(key, {0x45, 0x9c, 0x40, 0x00}, "flt "), smcState(key, {0x45, 0xbb, 0x80, 0x00}, "flt "));
    return effect(smcState(key, {0}), smcState(key, {1}));
}

DesktopToolsLease sampleLease(DesktopToolsAction action, std::vector<DesktopToolsEffect> effects)
{
    DesktopToolsLease result;
    result.id = *Uuid::fromString("6F1C2B3A-1D2E-4F50-8A6B-7C8D9E0F1A2B");
    result.ownerUID = 1000;
    result.clientPID = 4242;
    result.clientStartMicroseconds = 123'450'000;
    result.expiresAt = 1'800'000'000.5;
    result.action = action;
    result.effects = std::move(effects);
    result.writeTrackingVersion = 1;
    return result;
}

DesktopToolsLease fanLease(const std::vector<std::string> &keys)
{
    std::vector<DesktopToolsEffect> effects;
    for (const auto &key : keys)
        effects.push_back(fanEffect(key));
    return sampleLease(DesktopToolsAction::fanCool, std::move(effects));
}

DesktopToolsLease awakeLease()
{
    using Kind = DesktopToolsState::Kind;
    return sampleLease(DesktopToolsAction::awakeStart, {effect(flagState(Kind::sleepDisabled, 0), flagState(Kind::sleepDisabled, 1))});
}

DesktopToolsLease withId(DesktopToolsLease lease, const char *id)
{
    // The text must be a well-formed UUID, because the parsed result is dereferenced without a
    // check.
    lease.id = *Uuid::fromString(id);
    return lease;
}

} // namespace quarnvel::test
