#pragma once

#include "apps/updates/check/AppsFlatpakUpdates.h"
#include "apps/updates/check/AppsUpdateCommand.h"
#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/check/AppsUpdateHTTPResponse.h"
#include "apps/updates/check/AppsUpdateOpen.h"
#include "apps/updates/check/AppsUpdateURL.h"
#include "foundation/Date.h"
#include "platform/SystemVersion.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

using AppsUpdateFetch
    = std::function<AppsUpdateResult<AppsUpdateHTTPResponse>(const AppsUpdateURL &, std::int64_t, std::stop_token)>;
using AppsUpdateRun
    = std::function<AppsUpdateResult<AppsUpdateCommandResult>(const AppsUpdateCommand &, std::stop_token)>;

// The outside world of update checking and installation. Every field can be replaced;
// fetch, run and open may be called from any thread.
struct AppsUpdateEnvironment {
    Clock now = systemNow;
    std::string systemVersion = versionText(runningSystemVersion);
    std::string architecture = "arm64";
    std::string country = localeCountry();
    std::vector<std::string> brewPaths = defaultBrewPaths();
    std::string flatpakPath = std::string(AppsFlatpakUpdates::program);
    // Where dpkg's database and apt's downloaded lists are read below: "" for this system.
    std::string packageRoot {};
    AppsUpdateFetch fetch = unavailableFetch;
    AppsUpdateRun run = unavailableRun;
    // Filled by the application's wiring, which opens on the main thread; this value takes nothing.
    AppsUpdateOpen open;

    // The live world: the HTTPS loader, the command launcher, the platform's system version.
    // Defined with the loader and the launcher.
    [[nodiscard]] static AppsUpdateEnvironment production();

    // "14.5.0": every number in decimal, the patch always written.
    [[nodiscard]] static std::string versionText(SystemVersionNumbers version);
    // The locale's region, lower-cased; "us" when it names none.
    [[nodiscard]] static std::string countryOfRegion(std::string_view region);
    [[nodiscard]] static std::string localeCountry();
    [[nodiscard]] static std::vector<std::string> defaultBrewPaths();

    // Defaults that refuse: a bare environment reaches nothing outside.
    [[nodiscard]] static AppsUpdateResult<AppsUpdateHTTPResponse> unavailableFetch(
        const AppsUpdateURL &url, std::int64_t maximumBytes, std::stop_token stop);
    [[nodiscard]] static AppsUpdateResult<AppsUpdateCommandResult> unavailableRun(
        const AppsUpdateCommand &command, std::stop_token stop);
};

} // namespace quarnvel
