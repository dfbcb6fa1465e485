/*
 * Decides one application's entry from a single source. check confirms that the bundle on disk
 * still matches the inventory, then tries the Homebrew record, the App Store receipt, the named
 * feed, the Electron feed and the catalog record, in that order. The first source that applies
 * settles the answer, and its failure is returned, not covered up by a later source. The methods
 * of Selection share one scanner, application and stop token; those that go to the network fetch
 * through body, parse the answer and fill in a basic entry.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/updates/check/AppsLinuxUpdateSources.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateScanner.h"
#include "apps/updates/check/AppsUpdateVersion.h"

#include <algorithm>
#include <ranges>
#include <utility>

namespace quarnvel {

namespace {

constexpr std::int64_t lookupCap = 2'097'152;
constexpr std::int64_t pageCap = 4'194'304;
constexpr std::int64_t feedCap = 4'194'304;
constexpr std::int64_t releaseCap = 2'097'152;
constexpr const char *ownUpdater = "Continue with the app’s own updater.";

// Null when the key is missing or holds another type. The pointer reaches into info, so it is
// valid only while the dictionary lives.
const std::string *stringValue(const PlistValue::Dictionary &info, const char *key)
{
    const auto found = info.find(key);
    return found == info.end() ? nullptr : found->second.get<std::string>();
}

std::optional<std::string> optionalString(const PlistValue::Dictionary &info, const char *key)
{
    const std::string *text = stringValue(info, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool isPhoneApplication(const PlistValue::Dictionary &info)
{
    if (const auto found = info.find("LSRequiresIPhoneOS"); found != info.end()) {
        const bool *flag = found->second.get<bool>();
        if (flag && *flag)
            return true;
    }
    const auto found = info.find("CFBundleSupportedPlatforms");
    if (found == info.end())
        return false;
    const auto *platforms = found->second.get<PlistValue::Array>();
    if (!platforms)
        return false;
    return std::ranges::any_of(*platforms, [](const PlistValue &platform) {
        const std::string *name = platform.get<std::string>();
        return name && *name == "iPhoneOS";
    });
}

// The region when it is two lower-case ASCII letters, else the store's default.
std::string storeRegion(const std::string &country)
{
    // The region becomes part of two addresses, so nothing but letters may pass: "de" stays, while
    // "DE" and "deu" become "us".
    const bool valid = country.size() == 2 && std::ranges::all_of(country, [](char c) { return c >= 'a' && c <= 'z'; });
    return valid ? country : "us";
}

// The text up to the first separator, empty pieces skipped: "1.9 (77)" → "1.9", "2.0,1234" → "2.0".
std::string firstPiece(const std::string &text, char separator)
{
    for (auto piece : text | std::views::split(separator)) {
        if (!piece.empty())
            return std::string(piece.begin(), piece.end());
    }
    return text;
}

AppsUpdateResult<AppsUpdateURL> address(const std::string &text)
{
    auto url = AppsUpdateURL::parse(text);
    if (!url)
        return std::unexpected(AppsUpdateError::invalid("The update address could not be formed."));
    return std::move(*url);
}

} // namespace

namespace {

// Lives for one call of check and borrows its arguments. appcast and catalog dereference the
// version, appStore and macPage the bundle identifier; check tests for them before it calls these
// methods, and a new caller would have to do the same.
struct Selection {
    const AppsUpdateScanner &scanner;
    const AppsApplication &application;
    std::stop_token stop;

    [[nodiscard]] AppsUpdateEntry entry(AppsUpdateChannel channel, AppsUpdateCheckStatus status) const
    {
        AppsUpdateEntry entry;
        entry.id = application.id;
        entry.application = application;
        entry.channel = channel;
        entry.status = status;
        entry.installedVersion = application.version;
        return entry;
    }
    [[nodiscard]] AppsUpdateEntry unknown(const char *message) const
    {
        AppsUpdateEntry result = entry(AppsUpdateChannel::unknown, AppsUpdateCheckStatus::unknown);
        result.message = message;
        return result;
    }
    [[nodiscard]] AppsUpdateSource source(AppsUpdateSourceKind kind) const
    {
        AppsUpdateSource source;
        source.kind = kind;
        source.appURL = application.url;
        return source;
    }
    [[nodiscard]] AppsUpdateCheckStatus newer(const std::string &offered) const
    {
        return AppsUpdateVersion::isNewer(offered, application.version.value_or("")) ? AppsUpdateCheckStatus::available
                                                                                     : AppsUpdateCheckStatus::upToDate;
    }

    // One request whose final address and status have passed the rules.
    [[nodiscard]] AppsUpdateResult<std::string> body(const AppsUpdateURL &url, std::int64_t cap) const
    {
        auto response = scanner.environment.fetch(url, cap, stop);
        if (!response)
            return std::unexpected(response.error());
        if (auto checked = AppsUpdateParsing::check(*response); !checked)
            return std::unexpected(checked.error());
        return std::move(response->data);
    }

    // Compares nothing and fetches nothing: the record carries an available version when Homebrew
    // has a newer one. Token and executable are kept together, as more than one Homebrew may have
    // been asked and the cask belongs to this one.
    [[nodiscard]] AppsUpdateResult<AppsUpdateEntry> homebrew(const AppsUpdateBrewRecord &record) const
    {
        AppsUpdateEntry result = entry(AppsUpdateChannel::homebrew,
            record.availableVersion ? AppsUpdateCheckStatus::available : AppsUpdateCheckStatus::upToDate);
        result.availableVersion = record.availableVersion;
        result.source = source(AppsUpdateSourceKind::homebrew);
        result.source->brewToken = record.token;
        result.source->brewPath = record.brewPath;
        return result;
    }

    [[nodiscard]] AppsUpdateResult<AppsUpdateEntry> appStore(const PlistValue::Dictionary &info) const
    {
        const std::string &bundleID = *application.bundleID;
        const std::string region = storeRegion(scanner.environment.country);
        // The identifier goes into the query as it stands; check has matched it against what
        // validBundleID accepted.
        auto lookup = address("https://" + scanner.hosts.appStoreLookup + "/lookup?bundleId=" + bundleID
            + "&country=" + region + "&entity=macSoftware");
        if (!lookup)
            return std::unexpected(lookup.error());
        auto answer = body(*lookup, lookupCap);
        if (!answer)
            return std::unexpected(answer.error());
        auto match = AppsUpdateParsing::appStore(*answer, bundleID);
        if (!match)
            return std::unexpected(match.error());
        // An error has already ended the method above, while an empty match means the store
        // answered without this application. That gives an unknown entry, not a failed one, so the
        // scan adds no issue for it.
        if (!*match) {
            AppsUpdateEntry result = entry(AppsUpdateChannel::appStore, AppsUpdateCheckStatus::unknown);
            result.message = "The app was not found in this App Store region.";
            result.source = source(AppsUpdateSourceKind::appStore);
            return result;
        }
        const AppsUpdateAppStoreMatch &found = **match;
        std::string version = found.version;
        std::optional<std::string> notes = found.notes;
        // When the lookup's answer needs the Mac page, version and notes are both replaced from
        // it, so they describe the same release. An iPhone application keeps the lookup's values.
        // A page that cannot be read fails the check; the lookup's version is not used in its
        // place.
        if (found.needsMacPage && !isPhoneApplication(info)) {
            auto page = macPage(found, region);
            if (!page)
                return std::unexpected(page.error());
            version = std::move(page->version);
            notes = std::move(page->notes);
        }
        AppsUpdateEntry result = entry(AppsUpdateChannel::appStore, newer(version));
        result.availableVersion = std::move(version);
        result.releaseNotes = std::move(notes);
        result.source = source(AppsUpdateSourceKind::appStore);
        result.source->appStoreID = found.id;
        result.source->homepage = found.url;
        return result;
    }

    [[nodiscard]] AppsUpdateResult<AppsUpdateMacPage> macPage(
        const AppsUpdateAppStoreMatch &found, const std::string &region) const
    {
        // The address from the lookup is preferred; without one it is built from region and id, so
        // "de" and 123 give the path /de/app/id123.
        auto page = found.url
            ? AppsUpdateResult<AppsUpdateURL>(*found.url)
            : address("https://" + scanner.hosts.appStoreWeb + "/" + region + "/app/id" + std::to_string(found.id));
        if (!page)
            return std::unexpected(page.error());
        // The address may come from the lookup's answer, so the page is requested only when the
        // host is the store's own.
        if (page->host() != scanner.hosts.appStoreWeb)
            return std::unexpected(AppsUpdateError::invalid("The App Store product destination is invalid."));
        auto macOnly = page->replacingQuery("platform=mac");
        if (!macOnly)
            return std::unexpected(AppsUpdateError::invalid("The App Store product destination is invalid."));
        auto answer = body(*macOnly, pageCap);
        if (!answer)
            return std::unexpected(answer.error());
        return AppsUpdateParsing::macAppStorePage(*answer, found.id, *application.bundleID);
    }

    // Nothing when the bundle names no feed (as the scan's probe reads it: a non-empty text);
    // a named feed that is no address at all fails the address rule.
    [[nodiscard]] std::optional<AppsUpdateResult<AppsUpdateURL>> feedAddress(const PlistValue::Dictionary &info) const
    {
        std::string text;
        if (application.bundleID == AppsUpdateScanner::builtInFeedBundleID)
            text = scanner.builtInFeedAddress();
        else if (const std::string *named = stringValue(info, "SUFeedURL"))
            text = *named;
        // Empty and missing are treated alike: nullopt lets check go on to the Electron feed,
        // whereas the error below ends it.
        if (text.empty())
            return std::nullopt;
        if (auto url = AppsUpdateURL::parse(text))
            return std::move(*url);
        return AppsUpdateResult<AppsUpdateURL>(std::unexpected(AppsUpdateParsing::notPublicHTTPS()));
    }

    [[nodiscard]] AppsUpdateResult<AppsUpdateEntry> appcast(
        const AppsUpdateURL &feed, const PlistValue::Dictionary &info) const
    {
        // An address that parses can still break the HTTPS rule, so a feed named by the bundle is
        // tested before any request goes out.
        if (auto valid = AppsUpdateParsing::validateHTTPS(feed); !valid)
            return std::unexpected(valid.error());
        auto answer = body(feed, feedCap);
        if (!answer)
            return std::unexpected(answer.error());
        const std::optional<std::string> build = optionalString(info, "CFBundleVersion");
        const AppsUpdateEnvironment &environment = scanner.environment;
        auto item = AppsUpdateParsing::appcast(
            *answer, *application.version, build, environment.systemVersion, environment.architecture);
        if (!item)
            return std::unexpected(item.error());
        // The parser was given the installed version and build and has done the comparing: an
        // empty item means it found nothing to offer, so newer is not called here.
        AppsUpdateEntry result = entry(
            AppsUpdateChannel::sparkle, *item ? AppsUpdateCheckStatus::available : AppsUpdateCheckStatus::upToDate);
        result.source = source(AppsUpdateSourceKind::sparkle);
        result.source->feedURL = feed;
        result.source->installedBuildVersion = build;
        if (*item) {
            result.availableVersion = (*item)->version;
            result.releaseNotes = (*item)->notes;
            result.message = ownUpdater;
            result.source->downloadURL = (*item)->downloadURL;
            result.source->availableBuildVersion = (*item)->buildVersion;
        }
        return result;
    }

    [[nodiscard]] AppsUpdateResult<AppsUpdateEntry> electron(const AppsUpdateURL &feed) const
    {
        auto answer = body(feed, releaseCap);
        if (!answer)
            return std::unexpected(answer.error());
        auto release = AppsUpdateParsing::electronRelease(*answer, feed);
        if (!release)
            return std::unexpected(release.error());
        AppsUpdateEntry result = entry(AppsUpdateChannel::electron, newer(release->version));
        result.availableVersion = release->version;
        result.releaseNotes = release->notes;
        result.message = ownUpdater; // up to date or not: only the app's updater knows its channel
        result.source = source(AppsUpdateSourceKind::electron);
        result.source->feedURL = feed;
        result.source->downloadURL = release->downloadURL;
        return result;
    }

    [[nodiscard]] AppsUpdateEntry catalog(const AppsUpdateCatalogRecord &record) const
    {
        // Drops suffixes for the comparison: installed "1.9 (77)" and listed "2.0,1234" compare as
        // 1.9 and 2.0, and the entry shows the full "2.0,1234". With a listed "1.9,80" both sides
        // would be 1.9 and the result unknown, not up to date, because the catalog cannot speak
        // for the application's own updater.
        const std::string installed = firstPiece(*application.version, ' ');
        if (!AppsUpdateVersion::isNewer(firstPiece(record.version, ','), installed))
            return unknown("No newer version is listed for this app. Its own updater wasn’t checked.");
        AppsUpdateEntry result = entry(AppsUpdateChannel::website, AppsUpdateCheckStatus::available);
        result.availableVersion = record.version;
        result.message = "Download the official installer to finish this update.";
        result.source = source(AppsUpdateSourceKind::homebrewCatalog);
        result.source->downloadURL = record.downloadURL;
        result.source->homepage = record.homepage;
        result.source->artifactSHA256 = record.sha256;
        return result;
    }

    // A cask counts only for a bundle directly in the system applications folder (in a
    // fixture, the namespace's own folder of that name).
    [[nodiscard]] bool inHomebrewFolder() const
    {
        const AppsConfiguration &configuration = scanner.configuration;
        // Just the direct parent counts, so a bundle in a subfolder does not match and check moves
        // on to the other sources. Without a fixture root the prefix is empty.
        const std::string folder = configuration.fixtureRoot.value_or("") + appsSystemApplicationsFolder;
        return deletingLastPathComponent(application.url) == folder;
    }
};

} // namespace

AppsUpdateResult<AppsUpdateEntry> AppsUpdateScanner::check(const AppsApplication &application,
    const std::optional<AppsUpdateBrewRecord> &brew, const std::optional<AppsUpdateCatalogRecord> &catalog,
    std::stop_token stop) const
{
    const Selection selection {*this, application, std::move(stop)};
    // Must come first: without a version there is nothing to compare, and appcast and catalog
    // dereference it.
    if (!application.metadataIsComplete || !application.version || application.version->empty())
        return selection.unknown("The installed version could not be read.");

    auto info = AppsUpdateParsing::info(application.url);
    if (!info)
        return std::unexpected(info.error());
    // Info.plist is read again here, after the inventory was made. A bundle replaced by another
    // application in the meantime would otherwise get an entry under the old one's identity.
    if (AppsFS::validBundleID(optionalString(*info, "CFBundleIdentifier")) != application.bundleID)
        return std::unexpected(AppsUpdateError::refused("The application changed since its inventory scan."));

    if (brew && selection.inHomebrewFolder())
        return selection.homebrew(*brew);
    if (application.bundleID && AppsUpdateParsing::hasReceipt(application.url))
        return selection.appStore(*info);
    // The outer optional says whether a feed is named, the inner result whether its address can be
    // used. A named but unusable feed fails the check and does not fall through.
    if (auto feed = selection.feedAddress(*info)) {
        if (!*feed)
            return std::unexpected(feed->error());
        return selection.appcast(**feed, *info);
    }

    auto release = AppsUpdateParsing::electronFeed(application.url, hosts.codeHosting);
    if (!release)
        return std::unexpected(release.error());
    if (*release)
        return selection.electron(**release);
    // Reached when no other source applied. It can offer a newer version but cannot confirm that
    // the installed one is current.
    if (catalog)
        return selection.catalog(*catalog);
    return selection.unknown("No supported update source was found.");
}

// Called for a check that failed, whose error names no channel. It follows the order of check
// without any request, so a change to that order belongs here too. Homebrew and Electron are not
// told apart: such an application is listed by its receipt or feed, else as unknown.
AppsUpdateChannel AppsUpdateScanner::channel(const AppsApplication &application) const
{
    if (application.origin)
        return AppsLinuxUpdateSources::channel(*application.origin);
    if (AppsUpdateParsing::hasReceipt(application.url))
        return AppsUpdateChannel::appStore;
    if (AppsUpdateParsing::hasFeed(application.url) || application.bundleID == builtInFeedBundleID)
        return AppsUpdateChannel::sparkle;
    return AppsUpdateChannel::unknown;
}

// The scan both fetches this address and names it as the place of a catalog issue, so the two
// agree.
std::string AppsUpdateScanner::catalogAddress() const
{
    return "https://" + hosts.caskCatalog + "/api/cask.json";
}

std::string AppsUpdateScanner::builtInFeedAddress() const
{
    return "https://" + hosts.builtInFeed + "/codex-app-prod/appcast.xml";
}

} // namespace quarnvel
