/*
 * Checks the reply text the helper produces and how it is read back. encode gives the bare JSON,
 * replyText adds the line feed and the size bound, and decode turns text into a receipt or
 * nothing. Writing is strict about field order and leaves out empty optionals, while reading goes
 * by key, ignores unknown keys and treats null in an optional field as absent.
 */
#include "desktoptools/helper/DesktopToolsReceipt.h"

#include "desktoptools/helper/DesktopToolsError.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel {
namespace {

// Fills the optional fields but leaves the second fan without a current speed, so one receipt
// shows both a written and an omitted value. awdlAvailable is not set and appears as false in the
// expected text.
DesktopToolsReceipt fullReceipt()
{
    DesktopToolsCapabilities capabilities;
    capabilities.hardwareAccess = DesktopToolsCapabilities::HardwareAccess::available;
    capabilities.fans = {{0, 1200, 6000, 2500.5}, {1, 1200, 6000, std::nullopt}};
    capabilities.hasInternalBattery = true;
    capabilities.batteryPercent = 81;
    capabilities.onACPower = true;
    capabilities.chargingControlAvailable = true;
    capabilities.detail = "Fan and battery controls are ready.";
    return {true, "Desktop Tools state was inspected and confirmed.", capabilities, false, false,
        DesktopFanMode::automatic, DesktopBatteryMode::off};
}

TEST(DesktopToolsReceipt, EncodesCompactlyInFieldOrder)
{
    // Whole speeds are written as 1200.0, so they stay recognisable as floating-point numbers,
    // while index and percentage are plain integers.
    EXPECT_EQ(fullReceipt().encode(),
        R"({"succeeded":true,"message":"Desktop Tools state was inspected and confirmed.","capabilities":)"
        R"({"hardwareAccess":"available","fans":[{"index":0,"minimumRPM":1200.0,"maximumRPM":6000.0,"currentRPM":2500.5},)"
        R"({"index":1,"minimumRPM":1200.0,"maximumRPM":6000.0}],"hasInternalBattery":true,"batteryPercent":81,)"
        R"("onACPower":true,"chargingControlAvailable":true,"awdlAvailable":false,)"
        R"("detail":"Fan and battery controls are ready."},"awakeActive":false,"wifiLowLatency":false,)"
        R"("fanMode":"auto","batteryMode":"off"})");
    EXPECT_EQ(DesktopToolsReceipt::decode(fullReceipt().encode()), fullReceipt());
}

TEST(DesktopToolsReceipt, FailureReplyHoldsTwoKeys)
{
    // capabilities, modes and the other optionals are empty in a failure and must not appear, not
    // even as null. The line feed at the end belongs to the reply and not to the JSON.
    const DesktopToolsReceipt failure = DesktopToolsReceipt::failure(
        DesktopToolsError::refused("The fixed helper request or invoking account is invalid."));
    EXPECT_EQ(failure.replyText(),
        "{\"succeeded\":false,\"message\":\"The fixed helper request or invoking account is invalid.\"}\n");
}

TEST(DesktopToolsReceipt, OversizedOrUnencodableRepliesAreNotWritten)
{
    // The message alone exceeds the bound. The result is an empty string and not a shortened
    // reply, which would be broken JSON.
    EXPECT_EQ(DesktopToolsReceipt::failure(std::string(70000, 'x')).replyText(), "");
    DesktopToolsReceipt infinite = fullReceipt();
    // JSON has no number for infinity, so one such speed makes the whole receipt impossible to
    // encode, and replyText answers with the same empty string.
    infinite.capabilities->fans[0].maximumRPM = INFINITY;
    EXPECT_EQ(infinite.replyText(), "");
    // Just inside the bound: the line feed comes on top.
    const std::string frame = R"({"succeeded":false,"message":""})";
    // Each x takes one byte and needs no escaping, so filling the bound minus the frame makes the
    // JSON exactly maximumReplySize long. One more character would exceed it.
    const std::string fits = DesktopToolsReceipt::failure(std::string(DesktopToolsReceipt::maximumReplySize - frame.size(), 'x')).replyText();
    EXPECT_EQ(fits.size(), DesktopToolsReceipt::maximumReplySize + 1);
}

TEST(DesktopToolsReceipt, DecodesByKeyAndRefusesWhatBreaksTheContract)
{
    // A complete object with the required keys and no optional ones. Cases that add a key cut off
    // its last character, the closing brace, and append the rest themselves.
    const std::string capabilities = R"({"hardwareAccess":"permissionRequired","fans":[],"hasInternalBattery":false,)"
                                     R"("chargingControlAvailable":false,"awdlAvailable":false,"detail":"d"})";
    DesktopToolsReceipt minimal = DesktopToolsReceipt::failure("No.");
    DesktopToolsReceipt withCapabilities = minimal;
    withCapabilities.capabilities = DesktopToolsCapabilities {DesktopToolsCapabilities::HardwareAccess::permissionRequired,
        {}, false, std::nullopt, std::nullopt, false, false, "d"};
    struct Case {
        const char *name;
        std::string json;
        std::optional<DesktopToolsReceipt> receipt;
    };
    // The accepted cases differ from the expected receipt just in unknown keys or nulls. The
    // refused ones show that null does not stand in for a required field, that mode names match by
    // letter case, that a percentage must be whole, and that a flaw inside capabilities or a fan
    // rejects the whole reply, not just that part.
    const Case cases[] = {
        {"extra key", R"({"message":"No.","succeeded":false,"future":[1,2]})", minimal},
        {"null optional", R"({"succeeded":false,"message":"No.","fanMode":null,"capabilities":null})", minimal},
        {"nested nulls", R"({"succeeded":false,"message":"No.","capabilities":)" + capabilities.substr(0, capabilities.size() - 1)
                + R"(,"batteryPercent":null,"onACPower":null}})",
            withCapabilities},
        {"missing succeeded", R"({"message":"No."})", std::nullopt},
        {"missing message", R"({"succeeded":false})", std::nullopt},
        {"null message", R"({"succeeded":false,"message":null})", std::nullopt},
        {"succeeded as number", R"({"succeeded":0,"message":"No."})", std::nullopt},
        {"unknown fanMode", R"({"succeeded":false,"message":"No.","fanMode":"turbo"})", std::nullopt},
        {"fanMode letter case", R"({"succeeded":false,"message":"No.","fanMode":"Auto"})", std::nullopt},
        {"unknown batteryMode", R"({"succeeded":false,"message":"No.","batteryMode":"limit90"})", std::nullopt},
        {"capabilities missing detail", R"({"succeeded":false,"message":"No.","capabilities":{"hardwareAccess":"available",)"
                R"("fans":[],"hasInternalBattery":false,"chargingControlAvailable":false,"awdlAvailable":false}})",
            std::nullopt},
        {"fan missing maximum", R"({"succeeded":false,"message":"No.","capabilities":{"hardwareAccess":"available",)"
                R"("fans":[{"index":0,"minimumRPM":1}],"hasInternalBattery":false,"chargingControlAvailable":false,)"
                R"("awdlAvailable":false,"detail":"d"}})",
            std::nullopt},
        {"fractional percent", R"({"succeeded":false,"message":"No.","capabilities":)" + capabilities.substr(0, capabilities.size() - 1)
                + R"(,"batteryPercent":50.5}})",
            std::nullopt},
        {"not an object", R"([{"succeeded":false,"message":"No."}])", std::nullopt},
        {"truncated", R"({"succeeded":false,"message":"No.")", std::nullopt},
        {"deep nesting", R"({"succeeded":false,"message":"No.","x":)" + std::string(100, '[') + std::string(100, ']') + "}",
            std::nullopt},
        {"empty", "", std::nullopt},
    };
    // Compares the complete optional, so an accepted text must also give the right field values,
    // and a refused one must give no receipt at all.
    for (const Case &c : cases)
        EXPECT_EQ(DesktopToolsReceipt::decode(c.json), c.receipt) << c.name;
}

} // namespace
} // namespace quarnvel
