/*
 * Converts a helper's reply to one line of JSON and back. On the way out, replyText() wraps
 * encode() with checks on the numbers and the length. On the way in, decode() limits the nesting,
 * parses, and builds the receipt through small readers that throw Malformed at the first field
 * that does not fit. decode() turns that into an empty result, so the readers must be called
 * inside its try block. Optional fields without a value are left out of the text.
 */
#include "desktoptools/helper/DesktopToolsReceipt.h"

#include "desktoptools/helper/DesktopToolsError.h"
#include "desktoptools/helper/DesktopToolsJsonFields.h"
#include "foundation/JsonNesting.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quarnvel {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The reply nests three levels; anything much deeper is not a reply.
constexpr int maximumNesting = 8;

using namespace DesktopToolsJsonFields;

std::int64_t integer(const json &value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX)
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    // A number written with a fraction, even 2.0, is parsed as floating point and ends here.
    throw Malformed {};
}

// A text parse does not know throws, so an unfamiliar mode such as "turbo" refuses the whole
// receipt instead of leaving the field empty.
template <typename T, typename Parse> T enumeration(const json &value, Parse parse)
{
    const auto parsed = parse(text(value));
    if (!parsed)
        throw Malformed {};
    return *parsed;
}

// Only a key that present() does not find gives nothing; a value of the wrong type still throws
// from read.
template <typename T, typename Read> std::optional<T> optional(const json &object, const char *key, Read read)
{
    const json *value = present(object, key);
    return value ? std::optional<T>(read(*value)) : std::nullopt;
}

DesktopFanCapability fanFromJson(const json &object)
{
    if (!object.is_object())
        throw Malformed {};
    return {integer(required(object, "index")), number(required(object, "minimumRPM")),
        number(required(object, "maximumRPM")), optional<double>(object, "currentRPM", number<json>)};
}

DesktopToolsCapabilities capabilitiesFromJson(const json &object)
{
    if (!object.is_object())
        throw Malformed {};
    DesktopToolsCapabilities capabilities;
    capabilities.hardwareAccess = enumeration<DesktopToolsCapabilities::HardwareAccess>(
        required(object, "hardwareAccess"), hardwareAccessFromString);
    // The key must be there even for a computer without fans, as an empty array.
    const json &fans = required(object, "fans");
    if (!fans.is_array())
        throw Malformed {};
    for (const json &fan : fans)
        capabilities.fans.push_back(fanFromJson(fan));
    capabilities.hasInternalBattery = boolean(required(object, "hasInternalBattery"));
    capabilities.batteryPercent = optional<std::int64_t>(object, "batteryPercent", integer);
    capabilities.onACPower = optional<bool>(object, "onACPower", boolean<json>);
    capabilities.chargingControlAvailable = boolean(required(object, "chargingControlAvailable"));
    capabilities.awdlAvailable = boolean(required(object, "awdlAvailable"));
    capabilities.detail = text(required(object, "detail"));
    return capabilities;
}

// ordered_json keeps keys in the order they are added, so the optional ones are inserted between
// the others at their place in the text.
ordered_json toJson(const DesktopToolsCapabilities &capabilities)
{
    ordered_json fans = ordered_json::array();
    for (const DesktopFanCapability &fan : capabilities.fans) {
        // The JSON library makes an object, not an array, of a braced list whose elements are all
        // pairs starting with a string.
        ordered_json entry {{"index", fan.index}, {"minimumRPM", fan.minimumRPM}, {"maximumRPM", fan.maximumRPM}};
        if (fan.currentRPM)
            entry["currentRPM"] = *fan.currentRPM;
        fans.push_back(std::move(entry));
    }
    ordered_json object {{"hardwareAccess", toString(capabilities.hardwareAccess)}, {"fans", std::move(fans)},
        {"hasInternalBattery", capabilities.hasInternalBattery}};
    if (capabilities.batteryPercent)
        object["batteryPercent"] = *capabilities.batteryPercent;
    if (capabilities.onACPower)
        object["onACPower"] = *capabilities.onACPower;
    object["chargingControlAvailable"] = capabilities.chargingControlAvailable;
    object["awdlAvailable"] = capabilities.awdlAvailable;
    object["detail"] = capabilities.detail;
    return object;
}

// The JSON library writes NaN and infinity as null without an error, so they have to be found
// before encoding. A new floating-point field in the capabilities needs a test here too.
bool finiteNumbers(const DesktopToolsCapabilities &capabilities)
{
    for (const DesktopFanCapability &fan : capabilities.fans) {
        if (!std::isfinite(fan.minimumRPM) || !std::isfinite(fan.maximumRPM)
            || (fan.currentRPM && !std::isfinite(*fan.currentRPM)))
            return false;
    }
    return true;
}

} // namespace

DesktopToolsReceipt DesktopToolsReceipt::failure(const DesktopToolsError &error)
{
    return failure(error.message());
}

// Only the message is set, so a failure relies on succeeded being false by default.
DesktopToolsReceipt DesktopToolsReceipt::failure(std::string message)
{
    DesktopToolsReceipt receipt;
    receipt.message = std::move(message);
    return receipt;
}

// Checks neither numbers nor length; replyText() does both.
std::string DesktopToolsReceipt::encode() const
{
    ordered_json object {{"succeeded", succeeded}, {"message", message}};
    if (capabilities)
        object["capabilities"] = toJson(*capabilities);
    if (awakeActive)
        object["awakeActive"] = *awakeActive;
    if (wifiLowLatency)
        object["wifiLowLatency"] = *wifiLowLatency;
    if (fanMode)
        object["fanMode"] = toString(*fanMode);
    if (batteryMode)
        object["batteryMode"] = toString(*batteryMode);
    // Invalid UTF-8 in a sentence is replaced rather than failing the whole reply.
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// An empty string means there is no reply to send; a real one has at least its closing newline.
std::string DesktopToolsReceipt::replyText() const
{
    // JSON has no form for an infinite or missing number: such a reply is not written.
    if (capabilities && !finiteNumbers(*capabilities))
        return {};
    std::string text = encode();
    // The limit counts the JSON alone, so with the newline a reply can be maximumReplySize + 1
    // bytes long.
    if (text.size() > maximumReplySize)
        return {};
    // encode() writes without indentation and JSON escapes line breaks inside strings, so this is
    // the only newline in the reply and marks its end.
    text.push_back('\n');
    return text;
}

std::optional<DesktopToolsReceipt> DesktopToolsReceipt::decode(std::string_view bytes)
{
    // Tested on the raw bytes, before the parser builds a tree from them.
    if (!jsonNestingWithin(bytes, maximumNesting))
        return std::nullopt;
    // With exceptions turned off, bad text gives a discarded value. The newline replyText() adds
    // is whitespace to the parser.
    const json object = json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    try {
        DesktopToolsReceipt receipt;
        // Keys not asked for are ignored, so a writer may add one. Making a further key required
        // would refuse replies from a writer that does not send it.
        receipt.succeeded = boolean(required(object, "succeeded"));
        receipt.message = text(required(object, "message"));
        receipt.capabilities = optional<DesktopToolsCapabilities>(object, "capabilities", capabilitiesFromJson);
        receipt.awakeActive = optional<bool>(object, "awakeActive", boolean<json>);
        receipt.wifiLowLatency = optional<bool>(object, "wifiLowLatency", boolean<json>);
        receipt.fanMode = optional<DesktopFanMode>(object, "fanMode", [](const json &value) {
            return enumeration<DesktopFanMode>(value, desktopFanModeFromString);
        });
        receipt.batteryMode = optional<DesktopBatteryMode>(object, "batteryMode", [](const json &value) {
            return enumeration<DesktopBatteryMode>(value, desktopBatteryModeFromString);
        });
        return receipt;
    } catch (const Malformed &) {
        return std::nullopt;
    } catch (const json::exception &) {
        // Covers what the library throws by itself, such as reading a value as the wrong type.
        return std::nullopt;
    }
}

} // namespace quarnvel
