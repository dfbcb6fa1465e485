#pragma once

#include "clean/engine/CleanSystemError.h"
#include "clean/engine/CleanSystemSource.h"
#include "clean/system/CleanSystemSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one request and one response of a helper run: a fixed marker, the payload length in
// canonical decimal, a newline, then compact JSON with sorted keys.
namespace quarnvel::CleanSystemWire {

inline constexpr std::string_view marker = "QUARNVEL-CLEAN1 ";
inline constexpr std::size_t maximumPayloadBytes = 67'108'736;
inline constexpr std::size_t maximumFrameBytes = 67'108'864;
inline constexpr std::size_t maximumHeaderBytes = 128;
inline constexpr std::size_t maximumEligibleRecords = 200'000;

enum class Operation { inspect, remove };
[[nodiscard]] std::string_view toString(Operation operation);
[[nodiscard]] std::optional<Operation> operationFromString(std::string_view text);

struct Request {
    std::int64_t version = 1;
    std::uint32_t uid = 0;
    Operation operation = Operation::inspect;
    CleanSystemSourceID source = CleanSystemSourceID::diagnosticPipeline;
    std::optional<CleanSystemSnapshot> expected; // the reviewed snapshot of a removal

    bool operator==(const Request &) const = default;
};

struct Response {
    std::int64_t version = 1;
    std::optional<CleanSystemSourceID> source;
    std::optional<CleanSystemSnapshot> snapshot;
    std::optional<CleanSystemMutationReceipt> receipt;
    std::optional<std::string> error;

    bool operator==(const Response &) const = default;
};

[[nodiscard]] CleanSystemResult<std::string> encode(const Request &request);
[[nodiscard]] CleanSystemResult<std::string> encode(const Response &response);
// The bytes must be exactly one frame.
[[nodiscard]] CleanSystemResult<Request> decodeRequest(std::string_view frame);
[[nodiscard]] CleanSystemResult<Response> decodeResponse(std::string_view frame);

// The value of a length text of 1 to 8 digits within the payload bound; canonical also
// refuses a leading zero.
enum class LengthForm { canonical, digitsOnly };
[[nodiscard]] std::optional<std::size_t> frameLength(std::string_view text, LengthForm form);

// Only a fixed source's reviewed removal, or a plain inspection, for a real account.
[[nodiscard]] CleanSystemResult<void> validate(const Request &request);

} // namespace quarnvel::CleanSystemWire
