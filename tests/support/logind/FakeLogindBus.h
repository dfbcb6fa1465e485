#pragma once

#include "desktoptools/helper/LogindInhibitors.h"
#include "platform/UniqueFd.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarnvel::test {

// Logind's inhibitor calls and the session's screen saver, or only the desktop portal's
// inhibition, served on a private bus.
class FakeLogindBus {
public:
    enum class Serves { logindAndScreenSaver, portalOnly };

    explicit FakeLogindBus(const std::string &address, Serves serves = Serves::logindAndScreenSaver);
    FakeLogindBus(const FakeLogindBus &) = delete;
    FakeLogindBus &operator=(const FakeLogindBus &) = delete;
    ~FakeLogindBus();

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] std::vector<LogindInhibitor> rows() const;
    [[nodiscard]] std::vector<std::uint32_t> uninhibited() const;
    [[nodiscard]] std::uint32_t screenInhibits() const;
    // Whether every holder of the first lock's descriptor has closed it.
    [[nodiscard]] bool firstLockClosed() const;
    // The flags of each portal inhibition, and the requests closed since.
    [[nodiscard]] std::vector<std::uint32_t> portalFlags() const;
    [[nodiscard]] std::vector<std::string> portalClosed() const;

private:
    static int inhibit(sd_bus_message *message, void *self, sd_bus_error *);
    static int list(sd_bus_message *message, void *self, sd_bus_error *);
    static int screenInhibit(sd_bus_message *message, void *self, sd_bus_error *);
    static int screenUninhibit(sd_bus_message *message, void *self, sd_bus_error *);
    static int portalInhibit(sd_bus_message *message, void *self, sd_bus_error *);
    static int portalClose(sd_bus_message *message, void *self, sd_bus_error *);

    sd_bus *m_bus = nullptr;
    bool m_ready = false;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    std::vector<LogindInhibitor> m_rows;
    std::vector<UniqueFd> m_lockEnds;
    std::vector<std::uint32_t> m_uninhibited;
    std::uint32_t m_nextCookie = 41;
    std::vector<std::uint32_t> m_portalFlags;
    std::vector<std::string> m_portalClosed;
    std::thread m_thread;
};

} // namespace quarnvel::test
