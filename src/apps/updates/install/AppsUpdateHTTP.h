#pragma once

#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/check/AppsUpdateHTTPResponse.h"
#include "apps/updates/check/AppsUpdateURL.h"
#include "apps/updates/install/AppsUpdateLoaderConfiguration.h"

#include <cstdint>
#include <stop_token>

namespace quarnvel {

// Every network read of update checking: one bounded HTTPS GET. Blocking; any thread.
struct AppsUpdateHTTP {
    AppsUpdateHTTP() = delete;

    static constexpr std::int64_t largestCap = 33'554'432;
    static constexpr const char *userAgent = "Quarnvel/0.10 Updates";

    // The caller's cap clamped to 1 byte ... 32 MiB.
    [[nodiscard]] static std::int64_t clampedCap(std::int64_t maximumBytes);
    // 40 s for a cap up to 4 MiB, else 120 s (the configuration's values).
    [[nodiscard]] static double resourceSeconds(std::int64_t cap, const AppsUpdateLoaderConfiguration &configuration);

    // Every status is returned, 4xx and 5xx included; the caller judges it.
    [[nodiscard]] static AppsUpdateResult<AppsUpdateHTTPResponse> fetch(const AppsUpdateURL &url,
        std::int64_t maximumBytes, std::stop_token stop,
        const AppsUpdateLoaderConfiguration &configuration = AppsUpdateLoaderConfiguration::production());
};

} // namespace quarnvel
