/*
 * Answers inhibit calls on a bus with sd-bus handlers and records what callers asked for. The
 * constructor connects, registers the objects and their names for the chosen mode, then starts a
 * thread that dispatches messages until the destructor stops it. The static handlers get the
 * object back through the self pointer and run on that thread while it holds m_mutex, so they take
 * no lock themselves; the getters that copy records lock the same mutex. A test should see ready()
 * true before it relies on any answer.
 */
#include "support/logind/FakeLogindBus.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace quarnvel::test {

namespace {

// Must equal the starting value of m_nextCookie in the header, because screenInhibits() counts by
// the difference.
constexpr std::uint32_t firstCookie = 41;

} // namespace

FakeLogindBus::FakeLogindBus(const std::string &address, Serves serves)
{
    // The tables are static because sd-bus keeps pointing at them after registration instead of
    // copying them.
    static constexpr sd_bus_vtable loginTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ListInhibitors", "", "a(ssssuu)", list, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    static constexpr sd_bus_vtable screenTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ss", "u", screenInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnInhibit", "u", "", screenUninhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus *raw = nullptr;
    sd_bus_new(&raw);
    m_bus = raw;
    sd_bus_set_address(raw, address.c_str());
    // Makes the connection greet the bus daemon when it starts, which it needs before it can own a
    // name.
    sd_bus_set_bus_client(raw, 1);
    static constexpr sd_bus_vtable portalTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "sua{sv}", "o", portalInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    static constexpr sd_bus_vtable requestTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Close", "", "", portalClose, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    m_ready = sd_bus_start(raw) >= 0;
    // Each step runs only if those before it succeeded, so one failure leaves m_ready false. The
    // names come last: a client that sees a name can already call its objects. The request table
    // is a fallback for a whole path prefix, since the request paths are made up only as
    // inhibitions arrive.
    if (serves == Serves::portalOnly) {
        m_ready = m_ready
            && sd_bus_add_object_vtable(
                   raw, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit", portalTable, this)
                >= 0
            && sd_bus_add_fallback_vtable(raw, nullptr, "/org/freedesktop/portal/desktop/request",
                   "org.freedesktop.portal.Request", requestTable, nullptr, this)
                >= 0
            && sd_bus_request_name(raw, "org.freedesktop.portal.Desktop", 0) >= 0;
    } else {
        m_ready = m_ready
            && sd_bus_add_object_vtable(
                   raw, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", loginTable, this)
                >= 0
            && sd_bus_add_object_vtable(
                   raw, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", screenTable, this)
                >= 0
            && sd_bus_request_name(raw, "org.freedesktop.login1", 0) >= 0
            && sd_bus_request_name(raw, "org.freedesktop.ScreenSaver", 0) >= 0;
    }
    m_thread = std::thread([this] {
        while (!m_stop) {
            // Dispatches everything pending under the lock, then gives the lock up while waiting
            // so that the getters can run. The wait lasts at most 20,000 microseconds, so a stop
            // is noticed within about 20 ms even on a silent bus. The mutex has to be locked again
            // before the round ends, because the scoped_lock unlocks it once more.
            const std::scoped_lock lock(m_mutex);
            while (sd_bus_process(m_bus, nullptr) > 0) { }
            m_mutex.unlock();
            sd_bus_wait(m_bus, 20'000);
            m_mutex.lock();
        }
    });
}

FakeLogindBus::~FakeLogindBus()
{
    m_stop = true;
    // The thread uses m_bus until it ends, so the bus may be closed only after the join.
    m_thread.join();
    sd_bus_flush_close_unref(m_bus);
}

std::vector<LogindInhibitor> FakeLogindBus::rows() const
{
    const std::scoped_lock lock(m_mutex);
    return m_rows;
}

std::vector<std::uint32_t> FakeLogindBus::uninhibited() const
{
    const std::scoped_lock lock(m_mutex);
    return m_uninhibited;
}

std::uint32_t FakeLogindBus::screenInhibits() const
{
    const std::scoped_lock lock(m_mutex);
    // Two Inhibit calls hand out 41 and 42 and leave m_nextCookie at 43, so the answer is 43 - 41
    // = 2.
    return m_nextCookie - firstCookie;
}

bool FakeLogindBus::firstLockClosed() const
{
    // The kept read end of the pipe reports POLLHUP once no write end is open in any process. The
    // poll waits up to two seconds for that and answers false on a timeout; at(0) throws when no
    // lock was ever given out.
    pollfd entry {m_lockEnds.at(0).get(), POLLIN, 0};
    return ::poll(&entry, 1, 2000) == 1 && (entry.revents & POLLHUP) != 0;
}

int FakeLogindBus::inhibit(sd_bus_message *message, void *self, sd_bus_error *)
{
    auto &fake = *static_cast<FakeLogindBus *>(self);
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    if (const int status = sd_bus_message_read(message, "ssss", &what, &who, &why, &mode); status < 0)
        return status;
    // The lock is a pipe: the caller gets the write end and the read end stays here, to show when
    // the caller lets go.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -errno;
    fake.m_rows.push_back({what, who, why, mode, static_cast<std::uint32_t>(::getuid()), 0});
    fake.m_lockEnds.emplace_back(ends[0]);
    // The message carries its own duplicate of the descriptor, so the local write end must be
    // closed here; left open, it would keep firstLockClosed() from ever seeing the hang-up.
    const int status = sd_bus_reply_method_return(message, "h", ends[1]);
    ::close(ends[1]);
    return status;
}

int FakeLogindBus::list(sd_bus_message *message, void *self, sd_bus_error *)
{
    auto &fake = *static_cast<FakeLogindBus *>(self);
    sd_bus_message *reply = nullptr;
    int status = sd_bus_message_new_method_return(message, &reply);
    if (status >= 0)
        status = sd_bus_message_open_container(reply, 'a', "(ssssuu)");
    // After a failed step the remaining ones are skipped and the first error is returned, while
    // the reply is still released at the end.
    for (const auto &row : fake.m_rows) {
        if (status >= 0)
            status = sd_bus_message_append(reply, "(ssssuu)", row.what.c_str(), row.who.c_str(), row.why.c_str(),
                row.mode.c_str(), row.uid, row.pid);
    }
    if (status >= 0)
        status = sd_bus_message_close_container(reply);
    if (status >= 0)
        status = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return status;
}

int FakeLogindBus::screenInhibit(sd_bus_message *message, void *self, sd_bus_error *)
{
    auto &fake = *static_cast<FakeLogindBus *>(self);
    // Cookies go up by one for each call, so each caller gets a different one to hand back to
    // UnInhibit.
    return sd_bus_reply_method_return(message, "u", fake.m_nextCookie++);
}

int FakeLogindBus::screenUninhibit(sd_bus_message *message, void *self, sd_bus_error *)
{
    auto &fake = *static_cast<FakeLogindBus *>(self);
    std::uint32_t cookie = 0;
    if (const int status = sd_bus_message_read(message, "u", &cookie); status < 0)
        return status;
    // The cookie is recorded as received, without checking that it was ever handed out, so a test
    // can see a wrong one.
    fake.m_uninhibited.push_back(cookie);
    return sd_bus_reply_method_return(message, "");
}

std::vector<std::uint32_t> FakeLogindBus::portalFlags() const
{
    const std::scoped_lock lock(m_mutex);
    return m_portalFlags;
}

std::vector<std::string> FakeLogindBus::portalClosed() const
{
    const std::scoped_lock lock(m_mutex);
    return m_portalClosed;
}

int FakeLogindBus::portalInhibit(sd_bus_message *message, void *self, sd_bus_error *)
{
    auto &fake = *static_cast<FakeLogindBus *>(self);
    const char *window = nullptr;
    std::uint32_t flags = 0;
    // Only the window and the flags are read; the options that follow in the message are left
    // alone.
    if (const int status = sd_bus_message_read(message, "su", &window, &flags); status < 0)
        return status;
    fake.m_portalFlags.push_back(flags);
    // The size is taken after the push, so the first handle ends in qv1 and the second in qv2. The
    // path lies below the prefix of the fallback table, which is how a Close on it reaches
    // portalClose().
    const std::string handle
        = "/org/freedesktop/portal/desktop/request/1_1/qv" + std::to_string(fake.m_portalFlags.size());
    return sd_bus_reply_method_return(message, "o", handle.c_str());
}

int FakeLogindBus::portalClose(sd_bus_message *message, void *self, sd_bus_error *)
{
    auto &fake = *static_cast<FakeLogindBus *>(self);
    // One handler serves every request path, so the path in the message tells which inhibition was
    // closed.
    fake.m_portalClosed.emplace_back(sd_bus_message_get_path(message));
    return sd_bus_reply_method_return(message, "");
}

} // namespace quarnvel::test
