/*
 * Performs one size-limited download into memory. fetch checks the address, turns the cap into a
 * time limit and gives the transfer two callbacks, which can end it by returning a failure. The
 * callbacks refer to local variables, so the transfer must be over before fetch returns.
 */
#include "apps/updates/install/AppsUpdateHTTP.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/install/AppsUpdateTransfer.h"

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::int64_t smallCap = 4'194'304;

AppsUpdateError sizeRefusal()
{
    return AppsUpdateError::network("The update response exceeded its size limit.");
}

} // namespace

std::int64_t AppsUpdateHTTP::clampedCap(std::int64_t maximumBytes)
{
    // Zero and negative requests become 1, and 50,000,000 becomes 33,554,432.
    return std::clamp<std::int64_t>(maximumBytes, 1, largestCap);
}

double AppsUpdateHTTP::resourceSeconds(std::int64_t cap, const AppsUpdateLoaderConfiguration &configuration)
{
    return cap <= smallCap ? configuration.smallResourceSeconds : configuration.largeResourceSeconds;
}

AppsUpdateResult<AppsUpdateHTTPResponse> AppsUpdateHTTP::fetch(const AppsUpdateURL &url, std::int64_t maximumBytes,
    std::stop_token stop, const AppsUpdateLoaderConfiguration &configuration)
{
    if (auto valid = AppsUpdateParsing::validateHTTPS(url); !valid)
        return std::unexpected(valid.error());
    const std::int64_t cap = clampedCap(maximumBytes);

    std::string data;
    AppsUpdateTransferRequest request {url, std::string(userAgent), resourceSeconds(cap, configuration),
        AppsUpdateError::refused("The update server redirected to an unsupported address."),
        AppsUpdateError::network("The update server did not return a response."),
        [&](long, std::int64_t announced) -> std::optional<AppsUpdateFailure> {
            // Refuses an oversized body by its announced length, before its bytes are collected.
            if (announced > cap)
                return sizeRefusal();
            // Starts empty for each response, so bytes from an earlier one are neither kept nor
            // counted.
            data.clear();
            return std::nullopt;
        },
        [&](std::string_view chunk) -> std::optional<AppsUpdateFailure> {
            // Tested before appending, so data stays within the cap whatever length was announced.
            // With a cap of 10 and 8 bytes held, a chunk of 2 fits and one of 3 ends the transfer.
            if (static_cast<std::int64_t>(data.size() + chunk.size()) > cap)
                return sizeRefusal();
            data.append(chunk);
            return std::nullopt;
        }};
    auto outcome = appsUpdateTransfer(request, configuration, stop);
    if (!outcome)
        return std::unexpected(outcome.error());
    return AppsUpdateHTTPResponse {std::move(data), static_cast<int>(outcome->status), std::move(outcome->url)};
}

} // namespace quarnvel
