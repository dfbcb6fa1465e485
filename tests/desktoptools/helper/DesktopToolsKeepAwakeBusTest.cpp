#include "desktoptools/helper/DesktopToolsPowerAssertions.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"
#include "desktoptools/helper/LogindBusInhibitors.h"
#include "platform/UniqueFd.h"

#include "support/ServerProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace quarnvel {
namespace {

// Logind's inhibitor calls and the session's screen saver, served on a private bus.
class FakeServices {
public:
    explicit FakeServices(const std::string &address)
    {
        sd_bus *raw = nullptr;
        sd_bus_new(&raw);
        m_bus = raw;
        sd_bus_set_address(raw, address.c_str());
        sd_bus_set_bus_client(raw, 1);
        m_ready = sd_bus_start(raw) >= 0
            && sd_bus_add_object_vtable(raw, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                   loginTable, this) >= 0
            && sd_bus_add_object_vtable(raw, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                   screenTable, this) >= 0
            && sd_bus_request_name(raw, "org.freedesktop.login1", 0) >= 0
            && sd_bus_request_name(raw, "org.freedesktop.ScreenSaver", 0) >= 0;
        m_thread = std::thread([this] {
            while (!m_stop) {
                const std::scoped_lock lock(m_mutex);
                while (sd_bus_process(m_bus, nullptr) > 0) { }
                m_mutex.unlock();
                sd_bus_wait(m_bus, 20'000);
                m_mutex.lock();
            }
        });
    }
    ~FakeServices()
    {
        m_stop = true;
        m_thread.join();
        sd_bus_flush_close_unref(m_bus);
    }

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] std::vector<LogindInhibitor> rows() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_rows;
    }
    [[nodiscard]] std::vector<std::uint32_t> uninhibited() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_uninhibited;
    }
    [[nodiscard]] std::uint32_t screenInhibits() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_nextCookie - 41;
    }
    // Whether every holder of the first lock's descriptor has closed it.
    [[nodiscard]] bool firstLockClosed() const
    {
        pollfd entry {m_lockEnds.at(0).get(), POLLIN, 0};
        return ::poll(&entry, 1, 2000) == 1 && (entry.revents & POLLHUP) != 0;
    }

private:
    static int inhibit(sd_bus_message *message, void *self, sd_bus_error *)
    {
        auto &fake = *static_cast<FakeServices *>(self);
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        if (const int status = sd_bus_message_read(message, "ssss", &what, &who, &why, &mode); status < 0)
            return status;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -errno;
        fake.m_rows.push_back({what, who, why, mode, static_cast<std::uint32_t>(::getuid()), 0});
        fake.m_lockEnds.emplace_back(ends[0]);
        const int status = sd_bus_reply_method_return(message, "h", ends[1]);
        ::close(ends[1]);
        return status;
    }
    static int list(sd_bus_message *message, void *self, sd_bus_error *)
    {
        auto &fake = *static_cast<FakeServices *>(self);
        sd_bus_message *reply = nullptr;
        int status = sd_bus_message_new_method_return(message, &reply);
        if (status >= 0)
            status = sd_bus_message_open_container(reply, 'a', "(ssssuu)");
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
    static int screenInhibit(sd_bus_message *message, void *self, sd_bus_error *)
    {
        auto &fake = *static_cast<FakeServices *>(self);
        return sd_bus_reply_method_return(message, "u", fake.m_nextCookie++);
    }
    static int screenUninhibit(sd_bus_message *message, void *self, sd_bus_error *)
    {
        auto &fake = *static_cast<FakeServices *>(self);
        std::uint32_t cookie = 0;
        if (const int status = sd_bus_message_read(message, "u", &cookie); status < 0)
            return status;
        fake.m_uninhibited.push_back(cookie);
        return sd_bus_reply_method_return(message, "");
    }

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

    sd_bus *m_bus = nullptr;
    bool m_ready = false;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    std::vector<LogindInhibitor> m_rows;
    std::vector<UniqueFd> m_lockEnds;
    std::vector<std::uint32_t> m_uninhibited;
    std::uint32_t m_nextCookie = 41;
    std::thread m_thread;
};

TEST(DesktopToolsKeepAwakeBus, LocksAreTakenAndGivenBackOnThePrivateBus)
{
    test::ServerProcess daemon {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}};
    std::string address = daemon.report();
    while (!address.empty() && address.back() == '\n')
        address.pop_back();
    ASSERT_FALSE(address.empty());
    FakeServices fake(address);
    ASSERT_TRUE(fake.ready());

    auto assertions = DesktopToolsPowerAssertions::overBuses(address, address);
    ASSERT_TRUE(assertions->set(KeepAwakeMode::screenAndTasks));
    EXPECT_EQ(fake.screenInhibits(), 1u);
    const LogindInhibitor idle {"idle", "Quarnvel", "Quarnvel Stay Awake", "block",
        static_cast<std::uint32_t>(::getuid()), 0};
    EXPECT_EQ(fake.rows(), std::vector {idle});

    // The helper's read sees the application's lock, which is not the lid lock.
    const auto rows = LogindBusInhibitors(address).listInhibitors();
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, std::vector {idle});
    EXPECT_EQ(DesktopToolsSystemBackend::parseSleepDisabled(*rows), 0);

    ASSERT_TRUE(assertions->set(std::nullopt));
    EXPECT_EQ(fake.uninhibited(), std::vector<std::uint32_t> {41});
    EXPECT_TRUE(fake.firstLockClosed());
}

TEST(DesktopToolsKeepAwakeBus, AMissingBusOrServiceFailsWithTheCallsError)
{
    test::ServerProcess daemon {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}};
    std::string address = daemon.report();
    while (!address.empty() && address.back() == '\n')
        address.pop_back();
    ASSERT_FALSE(address.empty());

    const auto noBus = DesktopToolsPowerAssertions::overBuses("unix:path=/nonexistent/bus", address)
                           ->set(KeepAwakeMode::tasksOnly);
    ASSERT_FALSE(noBus);
    EXPECT_EQ(noBus.error(), DesktopToolsError::failed("The system could not create the keep-awake assertion (-2)."));

    // A bus without a screen saver: the service is unknown.
    const auto noService = DesktopToolsPowerAssertions::overBuses(address, address)->set(KeepAwakeMode::screenOnly);
    ASSERT_FALSE(noService);
    EXPECT_TRUE(noService.error().sentence.starts_with("The system could not create the keep-awake assertion (-"))
        << noService.error().sentence;
    EXPECT_FALSE(LogindBusInhibitors("unix:path=/nonexistent/bus").listInhibitors());
}

} // namespace
} // namespace quarnvel
