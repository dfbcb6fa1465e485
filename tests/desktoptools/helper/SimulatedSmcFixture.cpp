/*
 * Answers the client's wire frames from a key store in memory, and builds float values and clients
 * for tests. A frame names a command and, except when listing by index, a key that must exist. A
 * write either changes the shared store at once or waits in the transport until reads of that key
 * bring it out. The test holds the same store, so it can change settings and read the counters
 * while the client is open.
 */
#include "SimulatedSmc.h"

#include <bit>
#include <gtest/gtest.h>

namespace quarnvel::test {

using namespace DesktopSMCWire;

void SimulatedSmcState::setFloat(const std::string &key, double number)
{
    // Raw bytes, so a store can hold values the client would refuse to write.
    const auto raw = std::bit_cast<std::uint32_t>(static_cast<float>(number));
    // The lowest byte goes first: 1.0 is 0x3F800000 and is stored as 00 00 80 3F.
    keys[key] = {key, "flt ",
        {static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw >> 16),
            static_cast<std::uint8_t>(raw >> 24)}};
}

DesktopSMCValue floatValue(const std::string &key, double number)
{
    return *DesktopSMCValue {key, "flt ", std::vector<std::uint8_t>(4)}.replacingNumber(number);
}

SmcTransport::Reply SimulatedSmc::call(const SmcFrame &input)
{
    ++m_state->calls;
    SmcFrame output(frameSize, 0);
    // The lambda refers to output, so a field must be put into the frame before answer copies it
    // into the reply.
    const auto answer = [&](std::uint8_t result) { output[resultOffset] = result; return Reply {0, output}; };
    if (input[commandOffset] == keyAtIndexCommand) {
        const std::uint32_t index = word(input, indexOffset);
        // Indexes count from 0 in the map's name order, so with three keys index 3 is already
        // refused.
        if (index >= m_state->keys.size())
            return answer(0x84);
        putFourCharacters(output, keyOffset, std::next(m_state->keys.begin(), index)->first);
        return answer(0);
    }
    const std::string key = fourCharacters(input, keyOffset);
    const auto found = m_state->keys.find(key);
    if (found == m_state->keys.end())
        return answer(0x84);
    DesktopSMCValue &value = found->second;
    switch (input[commandOffset]) {
    case keyInformation:
        putWord(output, sizeOffset, static_cast<std::uint32_t>(value.bytes.size()));
        putFourCharacters(output, typeOffset, value.type);
        return answer(0);
    case readValue: {
        if (m_pending.contains(key)) {
            const int reads = ++m_readsSinceWrite[key];
            if (m_state->flapping) {
                // Odd reads show the new value and even reads the old one; the pending entry
                // stays, so the value never settles.
                value = reads % 2 ? m_pending[key] : m_before[key];
            } else if (reads > m_state->settleAfterReads) {
                // With settleAfterReads at 2, the first two reads still show the old value and the
                // third shows the new one.
                value = m_pending[key];
                m_pending.erase(key);
            }
        }
        std::ranges::copy(value.bytes, output.begin() + valueOffset);
        return answer(0);
    }
    case writeValue: {
        // Counted before the refusal check, so refused writes are included.
        ++m_state->writes;
        if (m_state->refusedWrites.contains(key))
            return answer(0x85);
        DesktopSMCValue written {key, value.type, {input.begin() + valueOffset, input.begin() + valueOffset + input[sizeOffset]}};
        if (m_state->foreignWriter && m_state->foreignWriter->key == key) {
            value = *m_state->foreignWriter;
        } else if (m_state->settleAfterReads == 0 && !m_state->flapping) {
            value = written;
        } else {
            m_before[key] = value;
            m_pending[key] = written;
            m_readsSinceWrite[key] = 0;
        }
        return answer(0);
    }
    default: return answer(0x86);
    }
}

DesktopSMCClient simulatedClient(const std::shared_ptr<SimulatedSmcState> &state, FakeClock &clock, uid_t effectiveUser)
{
    // The timing functions point back at clock, which must therefore outlive the client.
    auto client = DesktopSMCClient::open(std::make_unique<SimulatedSmc>(state), clock.timing(), effectiveUser);
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

} // namespace quarnvel::test
