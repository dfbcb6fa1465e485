/*
 * Asks logind for its inhibitor locks over a fresh bus connection and copies every row of the
 * reply. A negative status at any step ends the call with that status and drops the rows read so
 * far, so the caller gets a complete list or an error.
 */
#include "desktoptools/helper/LogindBusInhibitors.h"

#include "platform/DesktopBus.h"

#include <systemd/sd-bus.h>

namespace quarnvel {

LogindBusInhibitors::LogindBusInhibitors(std::string address)
    : m_address(std::move(address))
{
}

LogindBusInhibitors LogindBusInhibitors::production()
{
    return LogindBusInhibitors(systemBusAddress);
}

std::expected<std::vector<LogindInhibitor>, int> LogindBusInhibitors::listInhibitors() const
{
    auto bus = openDesktopBus(m_address, false); // a listing carries no descriptor
    if (!bus)
        return std::unexpected(bus.error());
    sd_bus_message *raw = nullptr;
    int status = sd_bus_call_method(bus->get(), "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, &raw, "");
    if (status < 0)
        return std::unexpected(status);
    // The wrapper owns the message from here on, so each return below releases it; raw stays
    // usable only while it lives.
    const DesktopBusMessage reply(raw);
    if ((status = sd_bus_message_enter_container(raw, 'a', "(ssssuu)")) < 0)
        return std::unexpected(status);
    std::vector<LogindInhibitor> rows;
    for (;;) {
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        std::uint32_t uid = 0, pid = 0;
        status = sd_bus_message_read(raw, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        if (status < 0)
            return std::unexpected(status);
        if (status == 0)
            break;
        // The four text pointers lead into the message's own memory, so the row must copy them
        // before the reply is released.
        rows.push_back({what, who, why, mode, uid, pid});
    }
    return rows;
}

} // namespace quarnvel
