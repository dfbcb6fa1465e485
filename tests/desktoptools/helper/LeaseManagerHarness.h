#pragma once

#include "desktoptools/helper/DesktopToolsLeaseManager.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quarnvel::test {

// A clock that moves only when the manager pauses or a reading takes time.
struct ManualTime {
    double now = 1000;
    double pauseScale = 1; // below 1: pauses end early, so more readings fit in a window
    std::function<void()> onPause = [] {};
    [[nodiscard]] DesktopToolsLeaseManager::Timing timing()
    {
        return {[this] { return now; },
            [this](double seconds) {
                now += seconds * pauseScale;
                onPause();
            }};
    }
};

// Settings held in memory, with the faults a back-end shows: readings scripted per
// setting, slow readings, writes that take effect only after some readings or flap,
// writes that throw before or after they apply, and another writer.
class ScriptedBackend final : public DesktopToolsStateAccessing {
public:
    explicit ScriptedBackend(ManualTime &time)
        : m_time(time)
    {
    }

    mutable std::map<std::string, DesktopToolsState> settings; // by identity
    mutable std::map<std::string, std::deque<DesktopToolsState>> readings; // answered first, one per reading
    mutable std::map<std::string, double> settleAfter; // seconds a write takes to show
    std::set<std::string> flapping; // after a write, readings alternate between old and new
    mutable std::set<std::string> throwBefore; // the next write is refused before anything changes
    mutable std::set<std::string> throwAfter; // the next write applies and then reports a failure
    std::map<std::string, DesktopToolsState> foreign; // a write lands as this value instead
    std::set<std::string> unreadable;
    double readSeconds = 0;
    std::function<void(const DesktopToolsState &)> beforeWrite = [](const DesktopToolsState &) {};
    mutable std::vector<DesktopToolsState> writes;
    mutable int reads = 0;

    void set(const DesktopToolsState &value) { settings[value.identity()] = value; }
    [[nodiscard]] DesktopToolsState at(const std::string &identity) const { return settings.at(identity); }
    // "F0Md=1", "sleepDisabled=0"; wider values by key alone.
    [[nodiscard]] std::vector<std::string> writtenKeys() const
    {
        std::vector<std::string> keys;
        for (const DesktopToolsState &value : writes)
            keys.push_back(!value.smc           ? value.identity() + "=" + std::to_string(*value.integer)
                    : value.smc->type == "ui8 " ? value.smc->key + "=" + std::to_string(value.smc->bytes.at(0))
                                                : value.smc->key);
        return keys;
    }

    [[nodiscard]] DesktopToolsResult<DesktopToolsState> read(const DesktopToolsState &state) const override
    {
        ++reads;
        m_time.now += readSeconds;
        const std::string identity = state.identity();
        if (unreadable.contains(identity))
            return std::unexpected(DesktopToolsError::unavailable("Unreadable."));
        if (auto &queued = readings[identity]; !queued.empty()) {
            DesktopToolsState value = queued.front();
            queued.pop_front();
            return value;
        }
        if (const auto pending = m_pending.find(identity); pending != m_pending.end()) {
            auto &[old, fresh, since, count] = pending->second;
            ++count;
            if (flapping.contains(identity))
                return count % 2 ? fresh : old;
            if (m_time.now - since < settleAfter[identity])
                return old;
            settings[identity] = fresh;
            m_pending.erase(pending);
        }
        const auto found = settings.find(identity);
        if (found == settings.end())
            return std::unexpected(DesktopToolsError::unavailable("No such setting."));
        return found->second;
    }

    [[nodiscard]] DesktopToolsResult<void> write(const DesktopToolsState &state) const override
    {
        beforeWrite(state);
        const std::string identity = state.identity();
        if (throwBefore.erase(identity))
            return std::unexpected(DesktopToolsError::failed("The write was refused."));
        writes.push_back(state);
        DesktopToolsState landed = foreign.contains(identity) ? foreign.at(identity) : state;
        if (flapping.contains(identity) || settleAfter[identity] > 0)
            m_pending[identity] = {settings[identity], landed, m_time.now, 0};
        else
            settings[identity] = landed;
        if (throwAfter.erase(identity))
            return std::unexpected(DesktopToolsError::failed("The write was not acknowledged."));
        return {};
    }

private:
    struct Pending {
        DesktopToolsState old;
        DesktopToolsState fresh;
        double since = 0;
        int count = 0;
    };
    ManualTime &m_time;
    mutable std::map<std::string, Pending> m_pending;
};

// The journal in memory; it refuses what the file store refuses, and fails the N-th save.
class MemoryStore final : public DesktopToolsLeaseStoring {
public:
    std::vector<DesktopToolsLease> leases;
    int saves = 0;
    int failingSave = 0; // 1 for the first; 0 for none
    std::function<void()> afterSave = [] {};

    [[nodiscard]] DesktopToolsResult<std::vector<DesktopToolsLease>> load() override { return leases; }
    [[nodiscard]] DesktopToolsResult<void> save(const std::vector<DesktopToolsLease> &next) override
    {
        if (++saves == failingSave)
            return std::unexpected(DesktopToolsError::failed("The desktop-tool lease journal could not be saved."));
        if (next.size() > 8 || !std::ranges::all_of(next, &DesktopToolsLease::isValid))
            return std::unexpected(DesktopToolsError::refused("Too many or invalid desktop-tool leases."));
        leases = next;
        afterSave();
        return {};
    }
};

} // namespace quarnvel::test
