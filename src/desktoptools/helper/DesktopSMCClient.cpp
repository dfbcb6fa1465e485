/*
 * Reads fan and battery hardware keys and writes a fixed set of them, as fixed-size frames passed
 * through a transport. A read takes two calls, one for the key's type and length and one for its
 * bytes. A write must pass the user and key check, match the format the hardware reports now and
 * stay within the limits for its kind of key; it then counts as done once the same bytes have been
 * read back steadily for a while. Failures are returned as results, with the key and raw bytes
 * added to write errors.
 */
#include "desktoptools/helper/DesktopSMCClient.h"

#include "desktoptools/helper/DesktopToolsChargingPolicy.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/SysfsSmcTransport.h"
#include "foundation/FlowWarnings.h"
#include "platform/SysError.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace quarnvel {

namespace {

using namespace DesktopSMCWire;

// Times are in seconds. Polling every 0.02 s fills the 1 s window in about 50 rounds, so the cap
// of 64 leaves room for a normal wait and still ends the loop if the clock stands still.
constexpr double readbackWindow = 1.0;
constexpr double stableFor = 0.1;
constexpr double pollInterval = 0.02;
constexpr int maximumReadbacks = 64;

std::string hex32(std::uint32_t value)
{
    // Room for "0x", eight hex digits and the terminating null.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Accepts fan digits 0 to 7: with suffix "Md", "F0Md" matches and "F8Md" does not.
bool isFanKey(std::string_view key, std::string_view suffix)
{
    return key.size() == 4 && key[0] == 'F' && key[1] >= '0' && key[1] <= '7' && key.substr(2) == suffix;
}

} // namespace

DesktopSMCClient::Timing DesktopSMCClient::Timing::production()
{
    // A steady clock is used because waitForReadback works with differences, which a change of the
    // wall clock would distort.
    return {[] {
                const auto since = std::chrono::steady_clock::now().time_since_epoch();
                return std::chrono::duration<double>(since).count();
            },
        [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
}

DesktopSMCClient::DesktopSMCClient(std::unique_ptr<SmcTransport> transport, Timing timing, uid_t effectiveUser)
    : m_transport(std::move(transport))
    , m_timing(std::move(timing))
    , m_effectiveUser(effectiveUser)
{
}

DesktopToolsResult<DesktopSMCClient> DesktopSMCClient::open(
    std::unique_ptr<SmcTransport> transport, Timing timing, uid_t effectiveUser)
{
    // The client is built after the transport has opened, so a client returned from here has an
    // open connection behind it.
    if (const auto failure = transport->open()) {
        if (failure->serviceMissing)
            return std::unexpected(DesktopToolsError::unavailable("The fan and battery controls of this computer could not be opened."));
        return std::unexpected(
            DesktopToolsError::unavailable("The fan and battery controls could not be reached (" + hex32(failure->code) + ")."));
    }
    return DesktopSMCClient(std::move(transport), std::move(timing), effectiveUser);
}

DesktopToolsResult<DesktopSMCClient> DesktopSMCClient::production()
{
    return forLayout(DesktopToolsLayout::production());
}

DesktopToolsResult<DesktopSMCClient> DesktopSMCClient::forLayout(const DesktopToolsLayout &layout)
{
    return open(std::make_unique<SysfsSmcTransport>(layout));
}

DesktopToolsResult<SmcFrame> DesktopSMCClient::call(const SmcFrame &request)
{
    if (request.size() != frameSize)
        return std::unexpected(DesktopToolsError::refused("Invalid hardware control wire size."));
    SmcTransport::Reply reply = m_transport->call(request);
    const bool whole = reply.output.size() == frameSize;
    // Three things can fail: the transport's result, the reply size and the firmware's own result
    // byte. The size test comes before the index so that a short reply is not read past its end;
    // such a reply is reported as firmware 0.
    if (reply.result != 0 || !whole || reply.output[resultOffset] != 0) {
        const unsigned firmware = whole ? reply.output[resultOffset] : 0;
        return std::unexpected(DesktopToolsError::unavailable("The fan or battery control refused the request (" + hex32(reply.result)
            + ", firmware " + std::to_string(firmware) + ")."));
    }
    return std::move(reply.output);
}

DesktopToolsResult<DesktopSMCValue> DesktopSMCClient::read(std::string_view key)
{
    const SmcFrame infoRequest = QV_TRY(request(key, keyInformation, 0, {}));
    const SmcFrame infoReply = QV_TRY(call(infoRequest));
    const Metadata info = QV_TRY(metadata(infoReply));
    // The length from the first reply sets both how many bytes are asked for and how many are cut
    // out of the second reply.
    const SmcFrame valueRequest = QV_TRY(request(key, readValue, info.length, {}));
    const SmcFrame valueReply = QV_TRY(call(valueRequest));
    DesktopSMCValue value {std::string(key), info.type,
        {valueReply.begin() + valueOffset, valueReply.begin() + valueOffset + info.length}};
    // Some firmware reports a fan it drives itself as mode 3: for us that is automatic.
    if (isControlKey(key) && key.ends_with("Md") && value.bytes == std::vector<std::uint8_t> {3})
        value.bytes = {0};
    return value;
}

// Gates writes and also decides which mode keys read normalizes. In writeAndConfirm, a key
// accepted here that is neither a mode nor a charging key is treated as a fan target, so a new
// kind of key needs its own branch there.
bool DesktopSMCClient::isControlKey(std::string_view key)
{
    return key == "Ftst" || key == "CH0B" || key == "CH0C" || key == "CHTE" || isFanKey(key, "Md")
        || isFanKey(key, "Tg");
}

DesktopToolsResult<void> DesktopSMCClient::writeControl(const DesktopSMCValue &value)
{
    // Tested before any call to the hardware, so a refused request leaves it untouched.
    if (m_effectiveUser != 0 || !isControlKey(value.key) || value.bytes.size() > maximumValueSize)
        return std::unexpected(DesktopToolsError::refused("Only the authorized fixed hardware controls can be written."));
    auto written = writeAndConfirm(value);
    if (written)
        return {};
    // The kind is carried over so that callers can still tell a refusal from an unavailable
    // control; other kinds become failed.
    const std::string sentence = "Hardware control " + diagnosticValue(value) + " failed: " + written.error().message();
    switch (written.error().kind) {
    case DesktopToolsError::Kind::refused: return std::unexpected(DesktopToolsError::refused(sentence));
    case DesktopToolsError::Kind::unavailable: return std::unexpected(DesktopToolsError::unavailable(sentence));
    default: return std::unexpected(DesktopToolsError::failed(sentence));
    }
}

DesktopToolsResult<void> DesktopSMCClient::writeAndConfirm(const DesktopSMCValue &value)
{
    // Type and byte count are compared with what the hardware reports now, so a value prepared for
    // another layout is refused before it is written.
    const DesktopSMCValue current = QV_TRY(read(value.key));
    if (current.type != value.type || current.bytes.size() != value.bytes.size())
        return std::unexpected(DesktopToolsError::refused("The hardware control format changed."));
    const auto number = value.number();
    if (!number)
        return std::unexpected(DesktopToolsError::refused("The hardware value could not be decoded."));
    // Mode keys take one byte holding 0 or 1. The charging keys are left to their policy, and what
    // remains is a fan target, which needs the limits of its own fan.
    if (value.key == "Ftst" || value.key.ends_with("Md")) {
        if (value.bytes.size() != 1 || (*number != 0 && *number != 1))
            return std::unexpected(DesktopToolsError::refused("Invalid fan-control mode."));
    } else if (value.key == "CH0B" || value.key == "CH0C" || value.key == "CHTE") {
        if (!DesktopToolsChargingPolicy::held(value))
            return std::unexpected(DesktopToolsError::refused("Invalid charging-control format or raw state."));
    } else if (auto limits = checkTarget(value, *number); !limits) {
        return limits;
    }
    const SmcFrame writeRequest = QV_TRY(request(value.key, writeValue, value.bytes.size(), value.bytes));
    if (auto written = call(writeRequest); !written)
        return std::unexpected(written.error());
    // The readback goes through read, so a fan that answers mode 3 after a write of 0 counts as a
    // match.
    return waitForReadback(value, [&] { return read(value.key); }, m_timing.now, m_timing.pause);
}

DesktopToolsResult<void> DesktopSMCClient::checkTarget(const DesktopSMCValue &value, double target)
{
    // The digit ties the target to its fan: "F2Tg" is checked against "F2Md", "F2Mx" and "F2Mn".
    const char fan = value.key[1];
    const DesktopSMCValue mode = QV_TRY(read(std::string {'F', fan, 'M', 'd'}));
    const DesktopSMCValue maximum = QV_TRY(read(std::string {'F', fan, 'M', 'x'}));
    const DesktopSMCValue minimum = QV_TRY(read(std::string {'F', fan, 'M', 'n'}));
    const auto high = maximum.number();
    const auto low = minimum.number();
    // Zero may lie below the minimum only while the fan is in automatic mode. With limits of 1200
    // and 5000, a target of 5000 passes, 1199 is refused, and 0 passes in mode 0 but not in mode
    // 1.
    const bool automaticStop = target == 0 && mode.number() == 0.0;
    if (!high || !low || *low < 0 || *high > fastestFanRPM || *low > *high || target > *high
        || (target < *low && !automaticStop))
        return std::unexpected(DesktopToolsError::refused("Fan speed exceeds the verified hardware limits."));
    return {};
}

// stableSince is read only once set.
QV_BEGIN_GUARDED_OPTIONAL_READS
DesktopToolsResult<void> DesktopSMCClient::waitForReadback(const DesktopSMCValue &requested, const Reader &read,
    const std::function<double()> &now, const std::function<void(double)> &pause)
{
    // Succeeds once matching reads span 0.1 s with no mismatch between them. A match first seen at
    // 0.30 s can be confirmed from 0.40 s on; one first seen at 0.95 s cannot, because the window
    // closes at 1 s.
    const double start = now();
    const double deadline = start + readbackWindow;
    std::optional<double> stableSince;
    std::optional<DesktopSMCValue> last;
    for (int round = 0; round < maximumReadbacks; ++round) {
        last = QV_TRY(read());
        const double t = now();
        // A clock that runs backwards or gives no finite time cannot measure stability, so the
        // wait ends as a failure.
        if (!std::isfinite(t) || t < start)
            break;
        if (*last == requested) {
            if (!stableSince)
                stableSince = t;
            if (t - *stableSince >= stableFor && t <= deadline)
                return {};
        } else {
            // One differing read starts the stable period over, so a value that flickers is not
            // accepted.
            stableSince.reset();
        }
        if (t >= deadline)
            break;
        // The last pause is shortened to end at the deadline: at 0.99 s it lasts 0.01 s.
        pause(std::min(deadline - t, pollInterval));
    }
    return std::unexpected(DesktopToolsError::failed(
        "The hardware control did not reach a stable exact readback within one second. Requested "
        + diagnosticValue(requested) + "; observed " + (last ? diagnosticValue(*last) : std::string("unavailable"))
        + "."));
}
QV_END_GUARDED_OPTIONAL_READS

std::string DesktopSMCClient::diagnosticValue(const DesktopSMCValue &value)
{
    // The bytes 1 and 171 come out as "01 AB", and a value with no bytes as "raw=[]".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = value.key + " type=\"" + value.type + "\" raw=[";
    for (std::size_t i = 0; i < value.bytes.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += digits[value.bytes[i] >> 4];
        text += digits[value.bytes[i] & 0xF];
    }
    return text + "]";
}

} // namespace quarnvel
