/*
 * Asks a message bus for the active power profile by reading one property from each known service
 * in turn. The first service that gives a non-empty string wins; a failed call, a value of another
 * type or an empty one moves on to the next name.
 */
#include "status/engine/DiagnosticsPowerProfile.h"

#include "platform/DesktopBus.h"

#include <systemd/sd-bus.h>

namespace quarnvel {

namespace {

// The limit holds for one call, not for the whole lookup: with two names to try, the wait can
// reach two seconds.
constexpr std::uint64_t answerTime = 1'000'000; // microseconds

// The name serves twice: as the bus name that is called and as the interface whose property is
// read.
struct ProfileService {
    const char *name;
    const char *path;
};

// The daemon's current name first, then the one releases before 0.20 own.
constexpr ProfileService services[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};

std::optional<std::string> activeProfile(sd_bus *bus, const ProfileService &service)
{
    sd_bus_message *rawCall = nullptr;
    if (sd_bus_message_new_method_call(
            bus, &rawCall, service.name, service.path, "org.freedesktop.DBus.Properties", "Get")
        < 0)
        return std::nullopt;
    const DesktopBusMessage call(rawCall);
    // Never start a daemon just to ask it.
    if (sd_bus_message_set_auto_start(call.get(), 0) < 0
        || sd_bus_message_append(call.get(), "ss", service.name, "ActiveProfile") < 0)
        return std::nullopt;
    sd_bus_message *rawReply = nullptr;
    const int status = sd_bus_call(bus, call.get(), answerTime, nullptr, &rawReply);
    if (status < 0)
        return std::nullopt;
    const DesktopBusMessage reply(rawReply);
    const char *profile = nullptr;
    if (sd_bus_message_read(reply.get(), "v", "s", &profile) < 0 || !profile || !*profile)
        return std::nullopt;
    // The text lies in the reply's own memory, so it is copied out before the reply goes away.
    return std::string(profile);
}

} // namespace

std::optional<std::string> activePowerProfile(const std::string &busAddress)
{
    if (busAddress.empty())
        return std::nullopt;
    const auto bus = openDesktopBus(busAddress, false);
    if (!bus)
        return std::nullopt;
    for (const ProfileService &service : services) {
        if (auto profile = activeProfile(bus->get(), service))
            return profile;
    }
    return std::nullopt;
}

} // namespace quarnvel
