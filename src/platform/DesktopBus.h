#pragma once

#include <expected>
#include <memory>
#include <string>

struct sd_bus;
struct sd_bus_message;

namespace quarnvel {

struct DesktopBusClose {
    void operator()(sd_bus *bus) const;
};
using DesktopBus = std::unique_ptr<sd_bus, DesktopBusClose>;
struct DesktopBusMessageUnref {
    void operator()(sd_bus_message *message) const;
};
using DesktopBusMessage = std::unique_ptr<sd_bus_message, DesktopBusMessageUnref>;

// A client connection to the bus at address; a failure is a negative errno. Without
// descriptors the connection is made with one round trip less.
[[nodiscard]] std::expected<DesktopBus, int> openDesktopBus(const std::string &address, bool passesDescriptors = true);

inline constexpr const char *systemBusAddress = "unix:path=/run/dbus/system_bus_socket";

} // namespace quarnvel
