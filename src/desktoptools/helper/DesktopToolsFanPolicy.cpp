#include "desktoptools/helper/DesktopToolsFanPolicy.h"

#include "platform/SysError.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quarnvel {

namespace {

bool inRange(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace

DesktopToolsResult<DesktopSMCValue> DesktopToolsFanPolicy::target(
    const DesktopSMCValue &value, const DesktopFanCapability &fan, double fraction)
{
    const bool valid = fan.index >= 0 && fan.index <= 7 && value.key == "F" + std::to_string(fan.index) + "Tg"
        && fan.currentRPM && inRange(*fan.currentRPM, 0, fastestFanRPM) && inRange(fan.minimumRPM, 0, HUGE_VAL)
        && inRange(fan.maximumRPM, 0, fastestFanRPM) && fan.maximumRPM > 0 && fan.minimumRPM <= fan.maximumRPM
        && inRange(fraction, 0, 1);
    if (!valid)
        return std::unexpected(
            DesktopToolsError::unavailable("The current fan speed and firmware limits must be verified before a boost."));
    // Never slower than the fan already runs (up to its maximum), never below its minimum.
    const double speed = std::ceil(
        std::max({fan.minimumRPM, fraction * fan.maximumRPM, std::min(*fan.currentRPM, fan.maximumRPM)}));
    double number = speed;
    if (value.type == "fpe2") {
        number = std::ceil(speed * 4) / 4;
    } else if (value.type == "flt ") {
        float single = static_cast<float>(speed);
        if (single < speed)
            single = std::nextafter(single, HUGE_VALF);
        number = single;
    } else {
        return std::unexpected(DesktopToolsError::unavailable("The fan target format is unsupported."));
    }
    DesktopSMCValue result = QV_TRY(value.replacingNumber(number));
    const auto decoded = result.number();
    if (!decoded || *decoded < speed || *decoded > fan.maximumRPM)
        return std::unexpected(
            DesktopToolsError::refused("The firmware target format cannot preserve the verified fan boost bounds."));
    return result;
}

DesktopToolsResult<std::vector<DesktopToolsState>> DesktopToolsFanPolicy::adjustments(
    const std::vector<DesktopToolsEffect> &effects, const std::vector<DesktopFanCapability> &fans, double fraction)
{
    std::vector<DesktopToolsState> result;
    for (const DesktopToolsEffect &effect : effects) {
        if (!effect.applied.smc)
            return std::unexpected(DesktopToolsError::refused("Invalid leased fan control."));
        const DesktopSMCValue &applied = *effect.applied.smc;
        if (!applied.key.ends_with("Tg"))
            continue; // the test switch and the modes keep their leased values
        const auto fan = std::ranges::find_if(fans, [&](const DesktopFanCapability &candidate) {
            return applied.key.size() > 1 && applied.key[1] >= '0' && applied.key[1] <= '9'
                && candidate.index == applied.key[1] - '0';
        });
        if (fan == fans.end())
            return std::unexpected(DesktopToolsError::unavailable(
                "A leased fan's current speed could no longer be verified. Restore automatic control."));
        // Under the lease the fan runs where the lease aimed it, so its own target is the floor:
        // the measured speed of a fan driven by duty alone runs above that target, and reading
        // noise wobbles around it, and either would ratchet the boost up on every pass.
        DesktopFanCapability held = *fan;
        held.currentRPM = applied.number();
        result.push_back(DesktopToolsState::ofSMC(QV_TRY(target(applied, held, fraction))));
    }
    if (result.empty())
        return std::unexpected(DesktopToolsError::refused("The fan lease has no verified targets."));
    return result;
}

} // namespace quarnvel
