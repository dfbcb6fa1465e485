/*
 * Provides the create and release functions behind DesktopToolsPowerAssertions, taking the locks
 * over D-Bus. A request goes first to its own service, logind for system sleep or the screen saver
 * for the display, and on any failure there to the desktop portal. Each lock is kept in a table as
 * a descriptor, a cookie or a portal request, and the number handed out is its key. release()
 * looks the number up and ends the lock in the way its kind needs. Screen saver and portal locks
 * share one session connection.
 */
#include "desktoptools/helper/DesktopToolsPowerAssertions.h"
#include "platform/DesktopBus.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <map>
#include <variant>

namespace quarnvel {

namespace {

constexpr const char *lockWho = "Quarnvel";
constexpr const char *lockWhy = "Quarnvel Stay Awake";
constexpr const char *screenSaver = "org.freedesktop.ScreenSaver";
constexpr const char *screenSaverPath = "/org/freedesktop/ScreenSaver";
// The desktop portal's inhibition, where the session has no screen saver service (a
// sandbox, a desktop without one) or the system no logind.
constexpr const char *portal = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *portalInhibit = "org.freedesktop.portal.Inhibit";
constexpr const char *portalRequest = "org.freedesktop.portal.Request";
// Flags for the portal's Inhibit call; create() passes one of the two.
constexpr std::uint32_t portalSuspend = 4;
constexpr std::uint32_t portalIdle = 8;

// Why nothing could hold the lock: the sentence the switch shows when it springs back.
DesktopToolsError nothingHolds(std::string_view type)
{
    return DesktopToolsError::failed(type == "PreventUserIdleSystemSleep"
            ? "Stay Awake can't keep the computer awake: this system has neither logind nor the desktop's inhibit "
              "portal."
            : "Stay Awake can't keep the screen on: this desktop session has neither a screen saver service nor "
              "the inhibit portal.");
}

// The arguments go through C varargs, so nothing checks them against types: "s" needs a const char
// *, never a std::string, and "u" a 32-bit integer. A failure comes back as sd-bus's negative
// errno; on success the returned message owns the reply, and whatever is read from it lives only
// as long as it does.
std::expected<DesktopBusMessage, int> call(sd_bus *bus, const char *service, const char *path, const char *interface,
    const char *method, const char *types, auto... arguments)
{
    sd_bus_message *reply = nullptr;
    const int status = sd_bus_call_method(bus, service, path, interface, method, nullptr, &reply, types, arguments...);
    if (status < 0)
        return std::unexpected(status);
    return DesktopBusMessage(reply);
}

// Serialised by the assertions object, which calls create and release under its lock.
class BusLocks {
public:
    BusLocks(std::string systemAddress, std::string sessionAddress)
        : m_systemAddress(std::move(systemAddress))
        , m_sessionAddress(std::move(sessionAddress))
    {
    }

    DesktopToolsResult<std::uint32_t> create(std::string_view type)
    {
        // Any other type counts as the screen lock; DesktopToolsPowerAssertions::types() yields
        // just these two.
        const bool system = type == "PreventUserIdleSystemSleep";
        auto lock = system ? idleLock() : screenLock();
        // The portal is reached over the session bus even for the system lock, so that fallback
        // can work where the system bus cannot be opened.
        if (!lock)
            lock = portalLock(system ? portalSuspend : portalIdle);
        // Both bus errors are dropped here in favour of a sentence a person can read.
        if (!lock)
            return std::unexpected(nothingHolds(type));
        m_held.emplace(m_next, std::move(*lock));
        return m_next++;
    }

    void release(std::uint32_t identifier)
    {
        const auto found = m_held.find(identifier);
        // An unknown or already released number is ignored.
        if (found == m_held.end())
            return;
        // A cookie means something only to the service that issued it, so it is returned over the
        // same session connection. The result is discarded because release() has no way to report
        // it, and the entry goes either way.
        if (const auto *cookie = std::get_if<std::uint32_t>(&found->second); cookie && m_session)
            (void)call(m_session.get(), screenSaver, screenSaverPath, screenSaver, "UnInhibit", "u", *cookie);
        if (const auto *request = std::get_if<PortalRequest>(&found->second); request && m_session)
            (void)call(m_session.get(), portal, request->handle.c_str(), portalRequest, "Close", "");
        m_held.erase(found); // a logind lock ends when its descriptor closes
    }

private:
    struct PortalRequest {
        std::string handle; // the request object; closing it ends the inhibition
    };
    using Lock = std::variant<UniqueFd, std::uint32_t, PortalRequest>;

    // Opens the session connection on first use and keeps it for later calls, since the
    // inhibitions made over it are tied to it. A failed open leaves m_session empty, so the next
    // request tries again. The pointer returned is borrowed and must not be unreferenced by the
    // caller.
    std::expected<sd_bus *, int> session()
    {
        if (!m_session) {
            sd_bus *raw = nullptr;
            if (m_sessionAddress.empty()) {
                if (const int status = sd_bus_open_user(&raw); status < 0)
                    return std::unexpected(status);
                m_session.reset(raw);
            } else {
                auto bus = openDesktopBus(m_sessionAddress);
                if (!bus)
                    return std::unexpected(bus.error());
                m_session = std::move(*bus);
            }
        }
        return m_session.get();
    }

    // "sua{sv}" takes an empty window name, the flags, then a count of 1 followed by that one
    // option: its key "reason", its value's type "s" and the text. Another option needs the count
    // raised as well as its own three arguments.
    std::expected<Lock, int> portalLock(std::uint32_t flags)
    {
        const auto bus = session();
        if (!bus)
            return std::unexpected(bus.error());
        // No window to name; the reason goes in the options.
        auto reply
            = call(*bus, portal, portalPath, portalInhibit, "Inhibit", "sua{sv}", "", flags, 1, "reason", "s", lockWhy);
        if (!reply)
            return std::unexpected(reply.error());
        const char *handle = nullptr;
        if (const int status = sd_bus_message_read(reply->get(), "o", &handle); status < 0)
            return std::unexpected(status);
        // handle points into the reply, so it is copied into the request's string before the reply
        // is freed.
        return PortalRequest {handle};
    }

    // The connection lasts only for this call: logind ties the inhibitor to the descriptor it
    // returns, not to the bus connection. That is why this lock needs no session and no call to
    // end it.
    std::expected<Lock, int> idleLock() const
    {
        auto bus = openDesktopBus(m_systemAddress);
        if (!bus)
            return std::unexpected(bus.error());
        auto reply = call(bus->get(), "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "Inhibit", "ssss", "idle", lockWho, lockWhy, "block");
        if (!reply)
            return std::unexpected(reply.error());
        // The copy made below is numbered 3 or higher, clear of the standard streams, and closes
        // on exec. Without that, a program started by this process would inherit it and keep the
        // inhibitor alive after release().
        int descriptor = -1;
        if (const int status = sd_bus_message_read(reply->get(), "h", &descriptor); status < 0)
            return std::unexpected(status);
        // The message owns its descriptor; ours must outlive it.
        UniqueFd held(::fcntl(descriptor, F_DUPFD_CLOEXEC, 3));
        if (!held)
            return std::unexpected(-errno);
        return held;
    }

    std::expected<Lock, int> screenLock()
    {
        const auto bus = session();
        if (!bus)
            return std::unexpected(bus.error());
        auto reply = call(*bus, screenSaver, screenSaverPath, screenSaver, "Inhibit", "ss", lockWho, lockWhy);
        if (!reply)
            return std::unexpected(reply.error());
        std::uint32_t cookie = 0;
        if (const int status = sd_bus_message_read(reply->get(), "u", &cookie); status < 0)
            return std::unexpected(status);
        // Unlike a descriptor, the cookie is a plain number whose destruction ends nothing;
        // release() has to send it back.
        return cookie;
    }

    std::string m_systemAddress;
    std::string m_sessionAddress;
    DesktopBus m_session;
    // Erasing an entry closes its descriptor if it holds one; the other two kinds need their bus
    // call first.
    std::map<std::uint32_t, Lock> m_held;
    std::uint32_t m_next = 1; // our own table index
};

} // namespace

std::unique_ptr<DesktopToolsPowerAssertions> DesktopToolsPowerAssertions::production()
{
    return overBuses(systemBusAddress, {});
}

std::unique_ptr<DesktopToolsPowerAssertions> DesktopToolsPowerAssertions::overBuses(
    std::string systemAddress, std::string sessionAddress)
{
    // Both functions share one table, so release finds what create stored. The table lives as long
    // as either function does, which covers the releases made in the destructor's body, as members
    // are destroyed only after it.
    auto locks = std::make_shared<BusLocks>(std::move(systemAddress), std::move(sessionAddress));
    return std::make_unique<DesktopToolsPowerAssertions>(
        [locks](std::string_view type) { return locks->create(type); },
        [locks](std::uint32_t identifier) { locks->release(identifier); });
}

} // namespace quarnvel
