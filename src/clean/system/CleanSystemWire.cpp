/*
 * Encodes and decodes the framed messages exchanged with the helper. On the way out, encode builds
 * a JSON object and frame puts the marker and length in front; on the way in, unframe checks the
 * envelope and the decoders then read typed fields from the object. Bad input comes back as a
 * refused error. The decoders check only the form of a message: whether a request is allowed is
 * decided by validate, which they do not call, so the receiver has to.
 */
#include "clean/system/CleanSystemWire.h"

#include "foundation/EnumNames.h"
#include "foundation/Utf8.h"
#include "foundation/WireText.h"

#include <nlohmann/json.hpp>

namespace quarnvel::CleanSystemWire {

namespace {

using json = nlohmann::json;

const char *const oversizeSentence = "Administrator protocol payload exceeds its bounded size.";
const char *const frameSentence = "Invalid administrator protocol frame.";
const char *const lengthSentence = "Administrator protocol length does not match its payload.";
const char *const recordSentence = "Administrator protocol payload is not a valid record.";

// The payload {"version":1} is 13 bytes long, so its frame is the marker, "13", a newline and
// those 13 bytes.
CleanSystemResult<std::string> frame(const json &object)
{
    std::string payload;
    try {
        // Indent -1 writes compact text. The strict handler throws on a string that is not UTF-8,
        // and the catch turns that into a refusal.
        payload = object.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception &error) {
        return std::unexpected(CleanSystemError::refused(error.what()));
    }
    if (payload.empty() || payload.size() > maximumPayloadBytes)
        return std::unexpected(CleanSystemError::refused(oversizeSentence));
    return std::string(marker) + std::to_string(payload.size()) + "\n" + payload;
}

CleanSystemResult<json> unframe(std::string_view bytes)
{
    // The bounds fit together: a header of at most 128 bytes and a payload of at most 67,108,736
    // make 67,108,864.
    if (bytes.size() > maximumFrameBytes)
        return std::unexpected(CleanSystemError::refused(frameSentence));
    // Only the first 128 bytes are searched, so a large input without a newline is turned away
    // without reading all of it.
    const std::size_t newline = bytes.substr(0, maximumHeaderBytes).find('\n');
    if (newline == std::string_view::npos)
        return std::unexpected(CleanSystemError::refused(frameSentence));
    const std::string_view header = bytes.substr(0, newline);
    if (!isValidUtf8(header) || !header.starts_with(marker))
        return std::unexpected(CleanSystemError::refused(frameSentence));
    const auto length = frameLength(header.substr(marker.size()), LengthForm::canonical);
    const std::string_view payload = bytes.substr(newline + 1);
    // Both a truncated payload and extra bytes after it are refused. The length is tested before
    // it is dereferenced, as it is empty for malformed digits.
    if (!length || payload.size() != *length)
        return std::unexpected(CleanSystemError::refused(lengthSentence));
    auto parsed = parseCleanSystemJson(payload);
    if (!parsed || !parsed->is_object())
        return std::unexpected(CleanSystemError::refused(recordSentence));
    return std::move(*parsed);
}

// A null value counts as absent.
const json *field(const json &object, const char *key)
{
    // The pointer refers into the object and is valid only as long as that object is.
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Refuses fractions, text and values that do not fit T; a null pointer, which is what field gives
// for an absent key, counts as no value. For uint32_t, 4294967295 passes, while 4294967296 and -1
// do not.
template <typename T> std::optional<T> integer(const json *value)
{
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        // Only the upper end is tested. That is enough for int64_t, the one signed type used here,
        // since a negative JSON integer is stored as int64_t already; a narrower signed type would
        // need a lower bound too.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<T>::max()))
            return std::nullopt;
        return value->get<T>();
    } else {
        if (!value->is_number_unsigned() || value->get<std::uint64_t>() > std::numeric_limits<T>::max())
            return std::nullopt;
        return static_cast<T>(value->get<std::uint64_t>());
    }
}

std::optional<CleanSystemSourceID> source(const json *value)
{
    return value && value->is_string() ? cleanSystemSourceFromString(value->get<std::string>()) : std::nullopt;
}

} // namespace

std::string_view toString(Operation operation)
{
    // Anything but inspect comes out as "remove", so a new operation needs a case here as well as
    // in the list of operationFromString.
    return operation == Operation::inspect ? "inspect" : "remove";
}

std::optional<Operation> operationFromString(std::string_view text)
{
    return caseNamed({Operation::inspect, Operation::remove}, text);
}

std::optional<std::size_t> frameLength(std::string_view text, LengthForm form)
{
    // Eight digits are enough for the largest payload and cap the sum at 99,999,999, so the
    // multiplication below cannot overflow.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    // Zero is refused to match frame, which never sends an empty payload.
    if (value < 1 || value > maximumPayloadBytes)
        return std::nullopt;
    // "007" is 7 in the digitsOnly form and refused in the canonical one, which leaves a single
    // spelling for each length.
    if (form == LengthForm::canonical && text.front() == '0')
        return std::nullopt;
    return value;
}

CleanSystemResult<std::string> encode(const Request &request)
{
    json object = {
        {"version", request.version},
        {"uid", request.uid},
        {"operation", toString(request.operation)},
        {"source", toString(request.source)},
    };
    // An absent snapshot leaves the key out; the decoder takes a missing key and a null alike.
    if (request.expected)
        object["expected"] = request.expected->toJson();
    return frame(object);
}

CleanSystemResult<std::string> encode(const Response &response)
{
    json object = {{"version", response.version}};
    if (response.source)
        object["source"] = toString(*response.source);
    if (response.snapshot)
        object["snapshot"] = response.snapshot->toJson();
    if (response.receipt)
        object["receipt"] = response.receipt->toJson();
    // Error text may hold bytes that are not UTF-8, which the strict dump in frame would refuse.
    if (response.error)
        putWireText(object, "error", *response.error);
    return frame(object);
}

CleanSystemResult<Request> decodeRequest(std::string_view bytes)
{
    auto object = unframe(bytes);
    if (!object)
        return std::unexpected(object.error());
    const auto version = integer<std::int64_t>(field(*object, "version"));
    const auto uid = integer<std::uint32_t>(field(*object, "uid"));
    const json *operationText = field(*object, "operation");
    const auto operation = operationText && operationText->is_string()
        ? operationFromString(operationText->get<std::string>())
        : std::nullopt;
    const auto requested = source(field(*object, "source"));
    if (!version || !uid || !operation || !requested)
        return std::unexpected(CleanSystemError::refused(recordSentence));
    Request request {*version, *uid, *operation, *requested, std::nullopt};
    if (const json *expected = field(*object, "expected")) {
        request.expected = CleanSystemSnapshot::fromJson(*expected);
        // An expected snapshot that is present but unreadable is an error of its own and is not
        // passed on as absent.
        if (!request.expected)
            return std::unexpected(CleanSystemError::refused(recordSentence));
    }
    return request;
}

// Only the version is required. Each other part may be missing, but one that is present and cannot
// be read refuses the whole response. Which parts belong together is not checked here.
CleanSystemResult<Response> decodeResponse(std::string_view bytes)
{
    auto object = unframe(bytes);
    if (!object)
        return std::unexpected(object.error());
    const auto version = integer<std::int64_t>(field(*object, "version"));
    if (!version)
        return std::unexpected(CleanSystemError::refused(recordSentence));
    Response response {*version, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    if (const json *named = field(*object, "source")) {
        response.source = source(named);
        if (!response.source)
            return std::unexpected(CleanSystemError::refused(recordSentence));
    }
    if (const json *snapshot = field(*object, "snapshot")) {
        response.snapshot = CleanSystemSnapshot::fromJson(*snapshot);
        if (!response.snapshot)
            return std::unexpected(CleanSystemError::refused(recordSentence));
    }
    if (const json *receipt = field(*object, "receipt")) {
        response.receipt = CleanSystemMutationReceipt::fromJson(*receipt);
        if (!response.receipt)
            return std::unexpected(CleanSystemError::refused(recordSentence));
    }
    if (field(*object, "error")) {
        response.error = wireText(*object, "error");
        if (!response.error)
            return std::unexpected(CleanSystemError::refused(recordSentence));
    }
    return response;
}

CleanSystemResult<void> validate(const Request &request)
{
    // Uid 0 is root, which is not an account a request may be made for; it is also the default of
    // Request, so a uid that was never set fails here too.
    if (request.version != 1 || request.uid == 0)
        return std::unexpected(CleanSystemError::refused("Invalid administrator request context."));
    if (request.operation == Operation::inspect) {
        if (request.expected)
            return std::unexpected(CleanSystemError::refused("Inspection must not carry a removal manifest."));
        return {};
    }
    // The presence test comes first because the rest dereferences the snapshot. The root has to
    // equal the folder listed for the source, so a request cannot name a folder of its own, and a
    // snapshot of one source cannot be sent for another. 200,000 records pass, 200,001 do not.
    const bool fixed = request.expected && request.expected->source == request.source
        && request.expected->root == cleanSystemSource(request.source).folder
        && request.expected->eligibleRecords.size() <= maximumEligibleRecords;
    if (!fixed)
        return std::unexpected(CleanSystemError::refused("Removal request is not a fixed supported system source."));
    return {};
}

} // namespace quarnvel::CleanSystemWire
