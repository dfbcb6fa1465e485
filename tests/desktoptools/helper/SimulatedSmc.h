#pragma once

#include "desktoptools/helper/DesktopSMCClient.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quarnvel::test {

// A controller key store in memory that answers the real wire, with the misbehaviours
// the client must survive: writes that settle only after some reads, a read-back that
// flaps, refused writes, fans reported in mode 3, and another writer.
struct SimulatedSmcState {
    std::map<std::string, DesktopSMCValue> keys;
    std::optional<SmcTransport::OpenFailure> openFailure;
    std::set<std::string> refusedWrites;
    int settleAfterReads = 0; // a written value shows only after this many reads of its key
    bool flapping = false; // after a write, reads alternate between the old and new value
    std::optional<DesktopSMCValue> foreignWriter; // replaces a written key's value at once
    int calls = 0;
    int writes = 0;

    void set(const std::string &key, const std::string &type, std::vector<std::uint8_t> bytes)
    {
        keys[key] = {key, type, std::move(bytes)};
    }
    void setFloat(const std::string &key, double number);
};

class SimulatedSmc final : public SmcTransport {
public:
    explicit SimulatedSmc(std::shared_ptr<SimulatedSmcState> state) : m_state(std::move(state)) { }

    std::optional<OpenFailure> open() override { return m_state->openFailure; }
    Reply call(const SmcFrame &input) override;

private:
    std::shared_ptr<SimulatedSmcState> m_state;
    std::map<std::string, DesktopSMCValue> m_pending; // written, not yet settled
    std::map<std::string, DesktopSMCValue> m_before;
    std::map<std::string, int> m_readsSinceWrite;
};

// A clock that moves only when the client pauses, or by a fixed step per reading.
struct FakeClock {
    double now = 100;
    double stepPerReading = 0;
    [[nodiscard]] DesktopSMCClient::Timing timing()
    {
        return {[this] { const double t = now; now += stepPerReading; return t; }, [this](double seconds) { now += seconds; }};
    }
};

// A float key as the client encodes one.
[[nodiscard]] DesktopSMCValue floatValue(const std::string &key, double number);

// A client over a simulated store, as root unless told otherwise.
[[nodiscard]] DesktopSMCClient simulatedClient(
    const std::shared_ptr<SimulatedSmcState> &state, FakeClock &clock, uid_t effectiveUser = 0);

} // namespace quarnvel::test
