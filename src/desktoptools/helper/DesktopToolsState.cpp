/*
 * Converts setting kinds to text and back, and checks that one value or a whole recorded change is
 * well formed. The effect check rests on the state check and on identity, so the states in an
 * accepted effect are valid and name the same setting.
 */
#include "desktoptools/helper/DesktopToolsState.h"

#include "desktoptools/helper/DesktopSMCClient.h"
#include "foundation/EnumNames.h"

namespace quarnvel {

std::string_view toString(DesktopToolsState::Kind kind)
{
    switch (kind) {
    case DesktopToolsState::Kind::sleepDisabled:
        return "sleepDisabled";
    case DesktopToolsState::Kind::awdlUp:
        return "awdlUp";
    case DesktopToolsState::Kind::smc:
        return "smc";
    }
    return "smc";
}

std::optional<DesktopToolsState::Kind> desktopToolsStateKindFromString(std::string_view text)
{
    return caseNamed(
        {DesktopToolsState::Kind::sleepDisabled, DesktopToolsState::Kind::awdlUp, DesktopToolsState::Kind::smc}, text);
}

std::string DesktopToolsState::identity() const
{
    if (kind != Kind::smc)
        return std::string(toString(kind));
    return "smc:" + (smc ? smc->key : std::string());
}

bool DesktopToolsState::isValid() const
{
    if (kind != Kind::smc)
        return !smc && integer && (*integer == 0 || *integer == 1);
    // The raw bytes must also decode to a number, so a key of the right name and size can still be
    // refused.
    return !integer && smc && DesktopSMCClient::isControlKey(smc->key) && !smc->bytes.empty()
        && smc->bytes.size() <= DesktopSMCValue::maximumSize && smc->number();
}

bool DesktopToolsEffect::isValid() const
{
    if (!previous.isValid() || !applied.isValid() || previous.identity() != applied.identity())
        return false;
    if (earlierApplied && (!earlierApplied->isValid() || earlierApplied->identity() != previous.identity()))
        return false;
    // With previous 0 and applied 1, a last write of either passes; another value passes only when
    // it is the earlier applied one.
    if (lastWrite && *lastWrite != previous && *lastWrite != applied && lastWrite != earlierApplied)
        return false;
    if (unconfirmedWrite && lastWrite != unconfirmedWrite)
        return false;
    // An observed write needs an unconfirmed write, and both must equal the last write.
    return !observedWrite || (observedWrite == unconfirmedWrite && observedWrite == lastWrite);
}

} // namespace quarnvel
