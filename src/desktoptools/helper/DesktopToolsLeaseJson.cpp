/*
 * Turns leases and whole journals into JSON text and back. Each type has a toJson overload and a
 * matching reader, nested the same way: lease, effect, state, SMC value. The readers throw
 * Malformed as soon as a field has the wrong type or range, and parsed turns that into an empty
 * optional, so callers get either a complete value or nothing. A new field has to be added to both
 * directions, or it is lost when a journal is loaded and saved again.
 */
#include "desktoptools/helper/DesktopToolsLeaseJson.h"

#include "desktoptools/helper/DesktopToolsJsonFields.h"
#include "foundation/JsonNesting.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace quarnvel::DesktopToolsLeaseJson {

namespace {

using Json = nlohmann::ordered_json;

// Journal array, lease, effects, effect, state, SMC value, bytes.
constexpr int maximumNesting = 8;

using namespace DesktopToolsJsonFields;

// Reads a whole number into T without wrapping or rounding; 1.0 is a floating-point value in JSON
// terms and is refused. The parser stores non-negative integers as unsigned, so parsed negatives
// are what reach the second half. For std::uint8_t, 255 passes, while 256 fails in the first
// branch and -1 in the second.
template <typename T> T integer(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            throw Malformed {};
        return static_cast<T>(number);
    }
    if (!value.is_number_integer())
        throw Malformed {};
    const auto number = value.get<std::int64_t>();
    // The sign is tested before the cast, because -1 cast to std::uint64_t would become a huge
    // positive number. The signed branch compares within std::int64_t instead.
    if constexpr (std::is_unsigned_v<T>) {
        if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max())
            throw Malformed {};
    } else if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) {
        throw Malformed {};
    }
    return static_cast<T>(number);
}

const Json &object(const Json &value)
{
    if (!value.is_object())
        throw Malformed {};
    return value;
}

const Json &array(const Json &value)
{
    if (!value.is_array())
        throw Malformed {};
    return value;
}

Json toJson(const DesktopSMCValue &value)
{
    // A list of pairs that each begin with a string becomes a JSON object, and ordered_json keeps
    // the keys in the order written here. The bytes become an array of numbers.
    return Json {{"key", value.key}, {"type", value.type}, {"bytes", value.bytes}};
}

DesktopSMCValue smcValue(const Json &value)
{
    // Braced initializers run left to right, so object() has checked the value before the second
    // lookup relies on it.
    DesktopSMCValue result {text(required(object(value), "key")), text(required(value, "type")), {}};
    for (const Json &byte : array(required(value, "bytes")))
        result.bytes.push_back(integer<std::uint8_t>(byte));
    return result;
}

Json toJson(const DesktopToolsState &state)
{
    Json result {{"kind", toString(state.kind)}};
    if (state.integer)
        result["integer"] = *state.integer;
    if (state.smc)
        result["smc"] = toJson(*state.smc);
    return result;
}

DesktopToolsState state(const Json &value)
{
    const auto kind = desktopToolsStateKindFromString(text(required(object(value), "kind")));
    // An unknown kind rejects the whole document instead of dropping one state, since a lease
    // without that state could not be put back.
    if (!kind)
        throw Malformed {};
    DesktopToolsState result {*kind, std::nullopt, std::nullopt};
    if (const Json *found = present(value, "integer"))
        result.integer = integer<std::int64_t>(*found);
    if (const Json *found = present(value, "smc"))
        result.smc = smcValue(*found);
    return result;
}

std::optional<DesktopToolsState> optionalState(const Json &value, const char *key)
{
    const Json *found = present(value, key);
    return found ? std::optional(state(*found)) : std::nullopt;
}

Json toJson(const DesktopToolsEffect &effect)
{
    Json result {{"previous", toJson(effect.previous)}, {"applied", toJson(effect.applied)}};
    const std::pair<const char *, const std::optional<DesktopToolsState> *> optionals[] = {
        {"earlierApplied", &effect.earlierApplied}, {"lastWrite", &effect.lastWrite},
        {"unconfirmedWrite", &effect.unconfirmedWrite}, {"observedWrite", &effect.observedWrite}};
    // The four write-tracking fields appear just when set. Their absence carries meaning: without
    // lastWrite, for example, restoration treats the control as not written.
    for (const auto &[key, value] : optionals) {
        if (*value)
            result[key] = toJson(**value);
    }
    return result;
}

DesktopToolsEffect effect(const Json &value)
{
    // The order of these initializers must follow the field order of DesktopToolsEffect. Four of
    // them share one type, so a swap would compile and mix up the write history.
    return {state(required(object(value), "previous")), state(required(value, "applied")),
        optionalState(value, "earlierApplied"), optionalState(value, "lastWrite"),
        optionalState(value, "unconfirmedWrite"), optionalState(value, "observedWrite")};
}

Json toJson(const DesktopToolsLease &lease)
{
    Json effects = Json::array();
    for (const auto &item : lease.effects)
        effects.push_back(toJson(item));
    Json result {{"id", lease.id.toString()}, {"ownerUID", lease.ownerUID}, {"clientPID", lease.clientPID},
        {"clientStartMicroseconds", lease.clientStartMicroseconds}, {"expiresAt", lease.expiresAt},
        {"action", toString(lease.action)}, {"effects", std::move(effects)}, {"restoring", lease.restoring}};
    if (lease.coolSince)
        result["coolSince"] = *lease.coolSince;
    result["endAfterCooling"] = lease.endAfterCooling;
    if (lease.writeTrackingVersion)
        result["writeTrackingVersion"] = *lease.writeTrackingVersion;
    return result;
}

DesktopToolsLease lease(const Json &value)
{
    DesktopToolsLease result;
    const auto id = Uuid::fromString(text(required(object(value), "id")));
    const auto action = desktopToolsActionFromString(text(required(value, "action")));
    // Both conversions return optionals, so they are checked together before either is
    // dereferenced.
    if (!id || !action)
        throw Malformed {};
    result.id = *id;
    result.ownerUID = integer<std::uint32_t>(required(value, "ownerUID"));
    result.clientPID = integer<std::int32_t>(required(value, "clientPID"));
    result.clientStartMicroseconds = integer<std::uint64_t>(required(value, "clientStartMicroseconds"));
    result.expiresAt = number(required(value, "expiresAt"));
    result.action = *action;
    for (const Json &item : array(required(value, "effects")))
        result.effects.push_back(effect(item));
    result.restoring = boolean(required(value, "restoring"));
    if (const Json *found = present(value, "coolSince"))
        result.coolSince = number(*found);
    result.endAfterCooling = boolean(required(value, "endAfterCooling"));
    // Another version, such as 2, still decodes here; DesktopToolsLease::isValid is what refuses
    // it.
    if (const Json *found = present(value, "writeTrackingVersion"))
        result.writeTrackingVersion = integer<int>(*found);
    return result;
}

// Shared frame of both decoders: check the depth, parse, then let read build the value. Bad
// syntax, a failed field check and a library type error all end as an empty optional, so callers
// need no try block.
template <typename T, typename Read> std::optional<T> parsed(std::string_view bytes, Read read)
{
    // Depth is checked on the raw text, before a tree is built from it.
    if (!jsonNestingWithin(bytes, maximumNesting))
        return std::nullopt;
    // With exceptions switched off, a syntax error yields a discarded value instead of a throw.
    // Empty input ends the same way.
    const Json value = Json::parse(bytes, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    try {
        return read(value);
    } catch (const Malformed &) {
        return std::nullopt;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

std::string dumped(const Json &value)
{
    // An indent of -1 gives a single line. Bytes that are not valid UTF-8 become the replacement
    // character, where the default handler would throw, so such text does not come back unchanged.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string encode(const DesktopToolsLease &value)
{
    return dumped(toJson(value));
}

std::optional<DesktopToolsLease> decodeLease(std::string_view bytes)
{
    return parsed<DesktopToolsLease>(bytes, lease);
}

std::string encode(const std::vector<DesktopToolsLease> &leases)
{
    Json result = Json::array();
    for (const auto &item : leases)
        result.push_back(toJson(item));
    return dumped(result);
}

std::optional<std::vector<DesktopToolsLease>> decodeJournal(std::string_view bytes)
{
    // One malformed lease throws out of the loop and fails the whole journal, so a partial list is
    // not mistaken for the full one. The text "[]" gives an empty vector, which differs from an
    // empty optional.
    return parsed<std::vector<DesktopToolsLease>>(bytes, [](const Json &value) {
        std::vector<DesktopToolsLease> leases;
        for (const Json &item : array(value))
            leases.push_back(lease(item));
        return leases;
    });
}

} // namespace quarnvel::DesktopToolsLeaseJson
