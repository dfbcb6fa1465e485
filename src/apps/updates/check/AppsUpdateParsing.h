#pragma once

#include "apps/updates/check/AppsFormulaUpdate.h"
#include "apps/updates/check/AppsUpdateAppcastItem.h"
#include "apps/updates/check/AppsUpdateBrewRecord.h"
#include "apps/updates/check/AppsUpdateCatalogRecord.h"
#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/check/AppsUpdateHTTPResponse.h"
#include "apps/updates/check/AppsUpdateURL.h"
#include "platform/PropertyList.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

struct AppsUpdateBrewOutdated {
    std::map<std::string, std::string> casks; // token to the version offered
    std::vector<AppsFormulaUpdate> formulas; // report order
};

struct AppsUpdateAppStoreMatch {
    std::int64_t id = 0;
    std::string version;
    std::optional<AppsUpdateURL> url; // the product page, only a public HTTPS address
    std::optional<std::string> notes;
    bool needsMacPage = false; // an iPhone and iPad record also offered for Mac
};

struct AppsUpdateMacPage {
    std::string version;
    std::optional<std::string> notes;
};

struct AppsUpdateElectronRelease {
    std::string version;
    std::optional<AppsUpdateURL> downloadURL;
    std::optional<std::string> notes;
};

// The rules every update address, answer, token and bundle is judged by, and the readers of
// every update source's answer. Pure: no state, any thread.
struct AppsUpdateParsing {
    AppsUpdateParsing() = delete;

    // Public HTTPS only: no user, port 443 or none, a dotted name that is not local (nor
    // localhost or under it, nor ending in a dot) and not a numeric address, at most 8,192 bytes.
    [[nodiscard]] static std::expected<void, AppsUpdateError> validateHTTPS(const AppsUpdateURL &url);
    // The refusal of validateHTTPS, also for a text that is no address at all.
    [[nodiscard]] static AppsUpdateError notPublicHTTPS();
    // The text parsed and accepted by validateHTTPS, else nothing.
    [[nodiscard]] static std::optional<AppsUpdateURL> publicHTTPS(std::string_view text);
    // The final address first, then a 2xx status.
    [[nodiscard]] static std::expected<void, AppsUpdateError> check(const AppsUpdateHTTPResponse &response);
    // A Homebrew cask or formula name that is safe on a command line.
    [[nodiscard]] static bool safeToken(std::string_view text);

    // An installed bundle's Info.plist, read without following links.
    [[nodiscard]] static AppsUpdateResult<PlistValue::Dictionary> info(const std::string &bundle);
    [[nodiscard]] static bool hasReceipt(const std::string &bundle);
    [[nodiscard]] static bool hasFeed(const std::string &bundle);

    [[nodiscard]] static AppsUpdateResult<AppsUpdateBrewOutdated> brewOutdated(
        std::string_view bytes, const std::string &brew);
    [[nodiscard]] static AppsUpdateResult<std::vector<AppsUpdateBrewRecord>> brewInstalled(
        std::string_view bytes, const std::string &brew, const std::map<std::string, std::string> &outdated);
    // The bundle file names one cask object installs.
    [[nodiscard]] static std::vector<std::string> appArtifacts(const nlohmann::json &cask);

    [[nodiscard]] static AppsUpdateResult<std::optional<AppsUpdateAppStoreMatch>> appStore(
        std::string_view bytes, std::string_view bundleID);
    [[nodiscard]] static AppsUpdateResult<AppsUpdateMacPage> macAppStorePage(
        std::string_view bytes, std::int64_t id, std::string_view bundleID);

    // The release this system should be offered, if any.
    [[nodiscard]] static AppsUpdateResult<std::optional<AppsUpdateAppcastItem>> appcast(std::string_view bytes,
        std::string_view currentVersion, const std::optional<std::string> &currentBuild, std::string_view systemVersion,
        std::string_view architecture);

    // The release file an Electron updater names, or nothing when the bundle has no usable one.
    [[nodiscard]] static AppsUpdateResult<std::optional<AppsUpdateURL>> electronFeed(
        const std::string &bundle, std::string_view codeHostingHost);
    [[nodiscard]] static AppsUpdateResult<AppsUpdateElectronRelease> electronRelease(
        std::string_view bytes, const AppsUpdateURL &feed);
    // Top-level "key: value" lines of the flat YAML the updater files use.
    [[nodiscard]] static std::map<std::string, std::string> yamlScalars(std::string_view text);
    [[nodiscard]] static bool safeGitHubSegment(std::string_view text);

    // Bundle file name to the one usable cask that installs it.
    [[nodiscard]] static AppsUpdateResult<std::map<std::string, AppsUpdateCatalogRecord>> catalog(
        std::string_view bytes, std::string_view architecture, std::string_view systemVersion);

    // A read that found no file (errno 2 or 20): the bundle simply lacks it.
    [[nodiscard]] static bool isAbsent(const AppsError &error);
    // What the JSON and property-list readers say of malformed bytes.
    [[nodiscard]] static AppsUpdateSyntaxError unreadableData();
};

} // namespace quarnvel
