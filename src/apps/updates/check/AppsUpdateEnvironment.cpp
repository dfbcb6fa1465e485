/*
 * Supplies defaults for the update environment: version text, a country code, Homebrew's paths,
 * and placeholders for fetch and run that return errors without doing any work.
 */
#include "apps/updates/check/AppsUpdateEnvironment.h"

#include <algorithm>
#include <cctype>
#include <unicode/locid.h>

namespace quarnvel {

std::string AppsUpdateEnvironment::versionText(SystemVersionNumbers version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

// "DE" gives "de"; a locale without a region gives an empty string and so "us".
std::string AppsUpdateEnvironment::countryOfRegion(std::string_view region)
{
    if (region.empty())
        return "us";
    std::string lower(region);
    // std::tolower is undefined for most negative values, so bytes are taken as unsigned char.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string AppsUpdateEnvironment::localeCountry()
{
    return countryOfRegion(icu::Locale::getDefault().getCountry());
}

std::vector<std::string> AppsUpdateEnvironment::defaultBrewPaths()
{
    // The first is Homebrew's default place on Apple silicon, the second on Intel Macs.
    return {"/opt/homebrew/bin/brew", "/usr/local/bin/brew"};
}

AppsUpdateResult<AppsUpdateHTTPResponse> AppsUpdateEnvironment::unavailableFetch(
    const AppsUpdateURL &, std::int64_t, std::stop_token)
{
    return std::unexpected(AppsUpdateError::network("The update server did not return a response."));
}

AppsUpdateResult<AppsUpdateCommandResult> AppsUpdateEnvironment::unavailableRun(
    const AppsUpdateCommand &, std::stop_token)
{
    return std::unexpected(AppsUpdateError::refused("Unsupported update executable."));
}

} // namespace quarnvel
