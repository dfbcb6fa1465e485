/*
 * Opens a bus connection at a given address and supplies the deleters that release connections and
 * messages.
 */
#include "platform/DesktopBus.h"

#include <systemd/sd-bus.h>

namespace quarnvel {

void DesktopBusClose::operator()(sd_bus *bus) const
{
    sd_bus_flush_close_unref(bus);
}

void DesktopBusMessageUnref::operator()(sd_bus_message *message) const
{
    sd_bus_message_unref(message);
}

std::expected<DesktopBus, int> openDesktopBus(const std::string &address, bool passesDescriptors)
{
    sd_bus *raw = nullptr;
    int status = sd_bus_new(&raw);
    if (status < 0)
        return std::unexpected(status);
    // Owned from here on, so each early return below also releases the connection. The setup calls
    // must precede the start, and status keeps the first failure.
    DesktopBus bus(raw);
    if ((status = sd_bus_set_address(raw, address.c_str())) < 0 || (status = sd_bus_set_bus_client(raw, 1)) < 0
        || (status = sd_bus_negotiate_fds(raw, passesDescriptors)) < 0 || (status = sd_bus_start(raw)) < 0)
        return std::unexpected(status);
    return bus;
}

} // namespace quarnvel
