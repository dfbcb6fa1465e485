/*
 * Exercises the hardware control client from the bottom up: the 80-byte request and response
 * frames, the number formats, then whole reads and confirmed writes. The client tests share one
 * simulated state with the transport, so a test plants keys or faults in it, runs the client, and
 * reads the keys and the call and write counters back from the same object. Waiting runs on
 * simulated clocks, which lets the one-second readback limit be tested without delay.
 */
#include "SimulatedSmc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel {
namespace {

using test::FakeClock;
using test::SimulatedSmcState;
using test::floatValue;
using Bytes = std::vector<std::uint8_t>;

// One fan under automatic control (F0Md 0), with limits of 1200 and 6000 and a target of 2500,
// plus a charging control at zero. Tests change the returned state to set up their own case, and
// the client sees those changes because the pointer is shared.
std::shared_ptr<SimulatedSmcState> fanStore()
{
    auto state = std::make_shared<SimulatedSmcState>();
    state->set("FNum", "ui8 ", {1});
    state->set("F0Md", "ui8 ", {0});
    state->setFloat("F0Mn", 1200);
    state->setFloat("F0Mx", 6000);
    state->setFloat("F0Ac", 2500);
    state->setFloat("F0Tg", 2500);
    state->set("CHTE", "ui32", {0, 0, 0, 0});
    return state;
}

TEST(DesktopSMCClient, ControlKeysAreTheFixedSet)
{
    // The refused keys are near misses: fan digits 8 and 9 lie past the last accepted 7, F0Ac and
    // FNum can be read but are not controls, and ftst and "F0Tg " show that case and length must
    // match exactly.
    const std::pair<const char *, bool> cases[] = {{"F7Tg", true}, {"F0Md", true}, {"Ftst", true}, {"CH0B", true},
        {"CH0C", true}, {"CHTE", true}, {"F8Tg", false}, {"F0Ac", false}, {"FNum", false}, {"ftst", false},
        {"CH0A", false}, {"F0Tg ", false}, {"F9Md", false}};
    for (const auto &[key, control] : cases)
        EXPECT_EQ(DesktopSMCClient::isControlKey(key), control) << key;
}

TEST(DesktopSMCWire, RequestsAreBuiltOrRefused)
{
    const Bytes value {1, 2};
    const auto frame = DesktopSMCWire::request("FNum", 6, 2, value);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), 80u);
    // The key travels as a little-endian word, so its characters appear in reverse order in the
    // frame.
    EXPECT_EQ(Bytes(frame->begin(), frame->begin() + 4), (Bytes {'m', 'u', 'N', 'F'}));
    // Byte 28 carries the data length, byte 42 the selector, and the payload starts at byte 48.
    EXPECT_EQ((*frame)[28], 2);
    EXPECT_EQ((*frame)[42], 6);
    EXPECT_EQ((*frame)[48], 1);
    EXPECT_EQ((*frame)[49], 2);

    // One byte too many: an 80-byte frame with its payload at 48 has room for 32.
    const Bytes tooMany(33, 0);
    struct Case {
        std::string key;
        std::uint8_t selector;
        std::size_t length;
        Bytes bytes;
    };
    // Each row breaks one rule: a two-character key, a selector outside the accepted ones, a
    // length of 33 with and without matching bytes, two bytes announced as one, and a control
    // character in the key.
    const Case refused[] = {{"FN", 5, 0, {}}, {"FNum", 8, 0, {}}, {"FNum", 6, 33, tooMany}, {"FNum", 5, 33, {}},
        {"FNum", 6, 1, {1, 2}}, {"F\x01um", 5, 0, {}}};
    for (const Case &c : refused) {
        const auto result = DesktopSMCWire::request(c.key, c.selector, c.length, c.bytes);
        ASSERT_FALSE(result) << c.key;
        EXPECT_EQ(result.error(), DesktopToolsError::refused("Invalid hardware control request."));
    }
}

TEST(DesktopSMCWire, ResponsesAreRead)
{
    // Looking up a key by index uses selector 8, which request() refuses, and puts the index at
    // byte 44 with its lowest byte first.
    const SmcFrame index = DesktopSMCWire::keyAtIndex(0x01020304);
    EXPECT_EQ(index[42], 8);
    EXPECT_EQ(Bytes(index.begin() + 44, index.begin() + 48), (Bytes {4, 3, 2, 1}));

    SmcFrame response(80, 0);
    DesktopSMCWire::putFourCharacters(response, 0, "TC0P");
    EXPECT_EQ(DesktopSMCWire::key(response), "TC0P");
    // With the characters reversed, byte 1 holds the third one, the 0 of TC0P. 0x7F is not
    // printable, so the whole key is rejected.
    response[1] = 0x7F;
    EXPECT_EQ(DesktopSMCWire::key(response), std::nullopt);
    // Every byte is a printable A, which leaves the missing 80th byte as the reason for rejection.
    EXPECT_EQ(DesktopSMCWire::key(SmcFrame(79, 'A')), std::nullopt);

    SmcFrame info(80, 0);
    DesktopSMCWire::putWord(info, 28, 4);
    DesktopSMCWire::putFourCharacters(info, 32, "flt ");
    EXPECT_EQ(DesktopSMCWire::metadata(info), (DesktopSMCWire::Metadata {4, "flt "}));
    // The bad frames are copies of the valid one with a single field changed, so each error can be
    // traced to that field. A nonzero result at byte 40 means unavailable or denied, as does a
    // frame too short to hold that byte; a length of 0 or 33, or a type with a non-ASCII
    // character, is a format error.
    SmcFrame refused = info;
    refused[40] = 0x84;
    SmcFrame empty = info;
    DesktopSMCWire::putWord(empty, 28, 0);
    SmcFrame large = info;
    DesktopSMCWire::putWord(large, 28, 33);
    SmcFrame binaryType = info;
    binaryType[33] = 0xC3;
    EXPECT_EQ(DesktopSMCWire::metadata(refused).error().message(), "The hardware control is unavailable or denied.");
    EXPECT_EQ(DesktopSMCWire::metadata(SmcFrame(40, 0)).error().message(), "The hardware control is unavailable or denied.");
    for (const SmcFrame &frame : {empty, large, binaryType})
        EXPECT_EQ(DesktopSMCWire::metadata(frame).error().message(), "The hardware control format is invalid.");
}

TEST(DesktopSMCValue, NumbersDecodeByTypeAndSize)
{
    const std::uint32_t nan = 0x7FC00000;
    const Bytes nanBytes {static_cast<std::uint8_t>(nan), static_cast<std::uint8_t>(nan >> 8),
        static_cast<std::uint8_t>(nan >> 16), static_cast<std::uint8_t>(nan >> 24)};
    // Integers and fixed-point values are read high byte first, floats low byte first. For sp78,
    // 0xFF80 is -128, and over 256 that gives -0.5; for fpe2, 0x1F40 is 8000, and over 4 that
    // gives 2000. The ui16 bytes 1, 2 give 258. A size that does not fit the type, a type that is
    // not numeric, and a NaN yield no number.
    const std::pair<DesktopSMCValue, std::optional<double>> cases[] = {
        {{"TC0P", "sp78", {0xFF, 0x80}}, -0.5},
        {{"F0Tg", "fpe2", {0x1F, 0x40}}, 2000},
        {{"F0Tg", "flt ", nanBytes}, std::nullopt},
        {{"F0Tg", "flt ", {0x00, 0x00, 0xFA, 0x44}}, 2000},
        {{"XXXX", "ui16", {1}}, std::nullopt},
        {{"XXXX", "ui16", {1, 2}}, 258},
        {{"CHTE", "ui32", {1, 0, 0, 0}}, 16777216},
        {{"CH0B", "flag", {2}}, 2},
        {{"CH0B", "hex_", {2, 0}}, std::nullopt},
        {{"XXXX", "ch8*", {65}}, std::nullopt},
        {{"XXXX", "ui8 ", {}}, std::nullopt},
    };
    for (const auto &[value, number] : cases)
        EXPECT_EQ(value.number(), number) << value.type;
}

TEST(DesktopSMCValue, NumbersEncodeWithinTheirFormat)
{
    struct Case {
        DesktopSMCValue value;
        double number;
        // Exactly one of bytes and error is set in each row; the loop dereferences error whenever
        // bytes is absent.
        std::optional<Bytes> bytes;
        std::optional<DesktopToolsError> error;
    };
    const DesktopSMCValue fpe2 {"F0Tg", "fpe2", {0, 0}};
    const DesktopSMCValue byte {"F0Md", "ui8 ", {0}};
    const DesktopSMCValue single {"F0Tg", "flt ", Bytes(4)};
    // The range is checked before rounding. fpe2 stores quarters: 2000.1 becomes 8000.4 and is
    // stored as 8000, 16383.75 becomes 65535 and just fits, while 16383.8 becomes 65535.2 and is
    // refused although it would round to 65535. In the same way 255.5 is refused for a byte.
    // Negative zero counts as zero, and a value whose current bytes have the wrong size for its
    // type cannot be re-encoded.
    const Case cases[] = {
        {fpe2, 2000.1, Bytes {0x1F, 0x40}, {}},
        {fpe2, 16383.75, Bytes {0xFF, 0xFF}, {}},
        {fpe2, 16383.8, {}, DesktopToolsError::refused("Fan speed exceeds the firmware format.")},
        {byte, 255.5, {}, DesktopToolsError::refused("Hardware byte exceeds its range.")},
        {byte, 256, {}, DesktopToolsError::refused("Hardware byte exceeds its range.")},
        {byte, -0.0, Bytes {0}, {}},
        {byte, -1, {}, DesktopToolsError::refused("Invalid hardware value.")},
        {single, INFINITY, {}, DesktopToolsError::refused("Invalid hardware value.")},
        {single, NAN, {}, DesktopToolsError::refused("Invalid hardware value.")},
        {single, 2000, Bytes {0x00, 0x00, 0xFA, 0x44}, {}},
        {single, 20001, {}, DesktopToolsError::refused("Fan speed exceeds the supported range.")},
        {{"TC0P", "sp78", {0, 0}}, 1, {}, DesktopToolsError::unavailable("The hardware control format is unsupported.")},
        {{"F0Tg", "fpe2", {0}}, 1, {}, DesktopToolsError::unavailable("The hardware control format is unsupported.")},
    };
    for (const Case &c : cases) {
        const auto result = c.value.replacingNumber(c.number);
        if (c.bytes) {
            ASSERT_TRUE(result) << c.value.type << " " << c.number;
            EXPECT_EQ(result->bytes, *c.bytes);
            EXPECT_EQ(result->key, c.value.key);
        } else {
            ASSERT_FALSE(result) << c.value.type << " " << c.number;
            EXPECT_EQ(result.error(), *c.error);
        }
    }
}

TEST(DesktopSMCClient, DiagnosticTextShowsRawBytes)
{
    EXPECT_EQ(DesktopSMCClient::diagnosticValue(floatValue("F0Tg", 2000)), "F0Tg type=\"flt \" raw=[00 00 FA 44]");
    EXPECT_EQ(DesktopSMCClient::diagnosticValue({"CH0B", "ui8 ", {}}), "CH0B type=\"ui8 \" raw=[]");
}

TEST(DesktopSMCClient, OpenFailuresBecomeSentences)
{
    auto state = std::make_shared<SimulatedSmcState>();
    state->openFailure = SmcTransport::OpenFailure {true, 0};
    auto missing = DesktopSMCClient::open(std::make_unique<test::SimulatedSmc>(state));
    EXPECT_EQ(missing.error(), DesktopToolsError::unavailable("The fan and battery controls of this computer could not be opened."));
    // The next transport sees this change through the shared state. This kind of failure carries
    // its code into the sentence as eight hex digits, while the one above leaves the code out.
    state->openFailure = SmcTransport::OpenFailure {false, 0xE00002C1};
    auto denied = DesktopSMCClient::open(std::make_unique<test::SimulatedSmc>(state));
    EXPECT_EQ(denied.error(), DesktopToolsError::unavailable("The fan and battery controls could not be reached (0xe00002c1)."));
}

TEST(DesktopSMCClient, ReadsKeysAndFoldsModeThree)
{
    auto state = fanStore();
    // Mode 3 is reported as 0, the automatic mode. FNum holds the same byte and must come back as
    // 3, which shows that the folding depends on the key and not on the value.
    state->set("F0Md", "ui8 ", {3});
    state->set("FNum", "ui8 ", {3});
    FakeClock clock;
    auto client = test::simulatedClient(state, clock);
    EXPECT_EQ(client.read("F0Md"), (DesktopSMCValue {"F0Md", "ui8 ", {0}}));
    EXPECT_EQ(client.read("FNum"), (DesktopSMCValue {"FNum", "ui8 ", {3}}));
    EXPECT_EQ(client.read("F0Tg"), floatValue("F0Tg", 2500));
    // Ftst is not among the keys of fanStore, so the simulated firmware answers 132, the 0x84 of
    // the frame test above.
    EXPECT_EQ(client.read("Ftst").error(),
        DesktopToolsError::unavailable("The fan or battery control refused the request (0x00000000, firmware 132)."));
    EXPECT_EQ(client.read("F0").error(), DesktopToolsError::refused("Invalid hardware control request."));

    // A frame of the wrong size has to be turned away before the transport is called, hence the
    // unchanged counter.
    const int before = state->calls;
    EXPECT_EQ(client.call(SmcFrame(79, 0)).error(), DesktopToolsError::refused("Invalid hardware control wire size."));
    EXPECT_EQ(state->calls, before);
}

TEST(DesktopSMCClient, WritesNeedRootAndAControlKey)
{
    auto state = fanStore();
    FakeClock clock;
    // User 1000 may not write even a valid control. No calls at all means that the check comes
    // before the key is looked up.
    auto user = test::simulatedClient(state, clock, 1000);
    const DesktopToolsError refused = DesktopToolsError::refused("Only the authorized fixed hardware controls can be written.");
    EXPECT_EQ(user.writeControl({"F0Md", "ui8 ", {1}}).error(), refused);
    EXPECT_EQ(state->calls, 0);

    auto root = test::simulatedClient(state, clock);
    // Being root is not enough: F0Ac is no control key, and 33 bytes exceed the payload of a
    // frame.
    EXPECT_EQ(root.writeControl(floatValue("F0Ac", 3000)).error(), refused);
    EXPECT_EQ(root.writeControl({"F0Md", "ui8 ", Bytes(33)}).error(), refused);
    EXPECT_EQ(state->calls, 0);
}

TEST(DesktopSMCClient, WritesAreCheckedBeforeTheyAreSent)
{
    struct Case {
        std::string name;
        DesktopSMCValue value;
        std::uint8_t mode;
        std::string reason;
    };
    // Every value is judged against what the controller holds at that moment: the stored type of
    // the key, the fan's limits of 1200 and 6000, and its mode. 6001 and 1000 fall outside the
    // limits, and a target of 0 is refused because mode 1 is forced.
    const Case cases[] = {
        {"type changed", {"F0Tg", "fpe2", {0x1F, 0x40}}, 1, "The hardware control format changed."},
        {"undecodable", {"F0Tg", "flt ", {0x00, 0x00, 0xC0, 0x7F}}, 1, "The hardware value could not be decoded."},
        {"mode 2", {"F0Md", "ui8 ", {2}}, 1, "Invalid fan-control mode."},
        {"charging raw", {"CHTE", "ui32", {2, 0, 0, 0}}, 1, "Invalid charging-control format or raw state."},
        {"above maximum", floatValue("F0Tg", 6001), 1, "Fan speed exceeds the verified hardware limits."},
        {"below minimum", floatValue("F0Tg", 1000), 1, "Fan speed exceeds the verified hardware limits."},
        {"stop while forced", floatValue("F0Tg", 0), 1, "Fan speed exceeds the verified hardware limits."},
    };
    for (const Case &c : cases) {
        auto state = fanStore();
        state->set("F0Md", "ui8 ", {c.mode});
        FakeClock clock;
        auto client = test::simulatedClient(state, clock);
        const auto result = client.writeControl(c.value);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), DesktopToolsError::refused("Hardware control " + DesktopSMCClient::diagnosticValue(c.value)
                                      + " failed: " + c.reason))
            << c.name;
        // A refused value must not reach the hardware, not even briefly.
        EXPECT_EQ(state->writes, 0) << c.name;
    }

    // A stop request is a fan target of 0 under automatic control, below the minimum.
    auto state = fanStore();
    FakeClock clock;
    auto client = test::simulatedClient(state, clock);
    EXPECT_TRUE(client.writeControl(floatValue("F0Tg", 0)));
    EXPECT_EQ(state->keys["F0Tg"], floatValue("F0Tg", 0));
}

TEST(DesktopSMCClient, WritesConfirmOnlyASteadyExactReadback)
{
    const DesktopSMCValue boost = floatValue("F0Tg", 4200);
    {
        auto state = fanStore();
        state->set("F0Md", "ui8 ", {1});
        // The new value shows up late, and the write must keep polling instead of failing on the
        // first old readback. The line below measures the time from 100, where the fake clock
        // starts.
        state->settleAfterReads = 3;
        FakeClock clock;
        auto client = test::simulatedClient(state, clock);
        EXPECT_TRUE(client.writeControl(boost));
        EXPECT_EQ(state->keys["F0Tg"], boost);
        EXPECT_LE(clock.now - 100, 1.0);
    }
    {
        auto state = fanStore();
        state->set("F0Md", "ui8 ", {1});
        // A value that keeps changing never counts as confirmed, even if some reads match. The
        // error kind is failed, not refused, because the write was already sent.
        state->flapping = true;
        FakeClock clock;
        auto client = test::simulatedClient(state, clock);
        const auto result = client.writeControl(boost);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, DesktopToolsError::Kind::failed);
        EXPECT_NE(result.error().message().find("did not reach a stable exact readback within one second"), std::string::npos);
    }
    {
        auto state = fanStore();
        state->set("F0Md", "ui8 ", {1});
        // Another writer sets its own target. The error names both values, 4200 as requested and
        // 3000 as observed, so that the conflict can be seen in the message.
        state->foreignWriter = floatValue("F0Tg", 3000);
        FakeClock clock;
        auto client = test::simulatedClient(state, clock);
        const auto result = client.writeControl(boost);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), DesktopToolsError::failed("Hardware control " + DesktopSMCClient::diagnosticValue(boost)
            + " failed: The hardware control did not reach a stable exact readback within one second. Requested "
            + DesktopSMCClient::diagnosticValue(boost) + "; observed "
            + DesktopSMCClient::diagnosticValue(floatValue("F0Tg", 3000)) + "."));
    }
    {
        auto state = fanStore();
        // A write the firmware rejects is unavailable and carries the firmware's own result, with
        // no wait for a readback mentioned.
        state->refusedWrites = {"F0Md"};
        FakeClock clock;
        auto client = test::simulatedClient(state, clock);
        const DesktopSMCValue forced {"F0Md", "ui8 ", {1}};
        EXPECT_EQ(client.writeControl(forced).error(),
            DesktopToolsError::unavailable("Hardware control " + DesktopSMCClient::diagnosticValue(forced)
                + " failed: The fan or battery control refused the request (0x00000000, firmware 133)."));
    }
}

TEST(DesktopSMCClient, ReadbackThatSettlesTooLateFails)
{
    const DesktopSMCValue requested {"F0Md", "ui8 ", {1}};
    const DesktopSMCValue old {"F0Md", "ui8 ", {0}};
    // The value must arrive and then stay steady within the one second. Settling at 0.5 leaves
    // enough time for that; settling at 0.95 leaves 0.05, which is too short, so the wait fails
    // although the last observed value equals the requested one.
    for (const auto &[settlesAt, succeeds] : {std::pair {0.5, true}, std::pair {0.95, false}}) {
        double now = 0;
        int reads = 0;
        const auto read = [&]() -> DesktopToolsResult<DesktopSMCValue> {
            ++reads;
            return now >= settlesAt ? requested : old;
        };
        // The sleep function advances the same variable the clock reads, so the wait ends without
        // real time passing. The bound of 64 reads guards against polling without pause.
        const auto result = DesktopSMCClient::waitForReadback(
            requested, read, [&] { return now; }, [&](double seconds) { now += seconds; });
        EXPECT_EQ(result.has_value(), succeeds) << settlesAt;
        EXPECT_LE(reads, 64);
        if (!succeeds) {
            EXPECT_EQ(result.error().message(),
                "The hardware control did not reach a stable exact readback within one second. Requested "
                "F0Md type=\"ui8 \" raw=[01]; observed F0Md type=\"ui8 \" raw=[01].");
        }
    }

    // A clock that goes back ends the wait at once.
    double now = 10;
    // Each clock call returns one less than the last: 9, 8 and so on. The reads match the request
    // from the start, so the failure can come only from the clock.
    const auto backwards = DesktopSMCClient::waitForReadback(
        requested, [&]() -> DesktopToolsResult<DesktopSMCValue> { return requested; },
        [&] { return now -= 1; }, [](double) {});
    EXPECT_FALSE(backwards);
}

} // namespace
} // namespace quarnvel
