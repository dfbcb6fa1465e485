#pragma once

#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/check/AppsUpdateURL.h"
#include "apps/updates/install/AppsUpdateLoaderConfiguration.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quarnvel {

// One GET whose redirects this code follows itself, each hop judged by the HTTPS rule
// before anything connects to it.
struct AppsUpdateTransferRequest {
    AppsUpdateURL url;
    std::optional<std::string> userAgent; // the only header set; none at all when absent
    double resourceSeconds = 0;
    AppsUpdateError redirectRefusal;
    AppsUpdateError noResponse; // the transfer ended without a response head
    // The final response head (redirects followed are never shown); an error stops the transfer.
    std::function<std::optional<AppsUpdateFailure>(long status, std::int64_t announcedLength)> head;
    std::function<std::optional<AppsUpdateFailure>(std::string_view chunk)> body;
};

struct AppsUpdateTransferOutcome {
    long status = 0;
    AppsUpdateURL url; // the final address
};

// Cancellation wins over every other outcome, then a refusal recorded by the rules or the
// callbacks, then the transport's own error.
[[nodiscard]] AppsUpdateResult<AppsUpdateTransferOutcome> appsUpdateTransfer(
    const AppsUpdateTransferRequest &request, const AppsUpdateLoaderConfiguration &configuration, std::stop_token stop);

} // namespace quarnvel
