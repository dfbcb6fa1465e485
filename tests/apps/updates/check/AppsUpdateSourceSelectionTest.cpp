/*
 * Checks one installed application at a time through the scanner and pins which update source
 * answers: a cask record, a store receipt, a feed, an Electron descriptor or a catalogue record.
 * Each table row builds its bundle in a fresh fixture, replaces the network with canned replies,
 * and compares the resulting entry or the error sentence. The requested addresses are compared as
 * well, so a row also shows which sources were left alone. A second test reads the URLs, build
 * versions and checksum that an entry carries.
 */
#include "apps/updates/check/AppsUpdateCheckFixture.h"
#include "apps/updates/check/AppsUpdateScanner.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

namespace quarnvel::test {
namespace {

using nlohmann::json;

// Routes and request lists compare this text as a whole, parameter order included. The test sets
// the country to "US" while the address holds "us", so the lower-casing is pinned here too.
const std::string lookupAddress
    = "https://lookup.test/lookup?bundleId=com.example.viewer&country=us&entity=macSoftware";
// The apostrophe is the typographic one. A plain ' gives different bytes and fails the message
// comparison.
const std::string ownUpdater = "Continue with the app’s own updater.";

// Keys in the record replace those of the base record and the rest stay: lookup({{"kind",
// "software"}}) still answers with trackId 42 and version 2.1.
std::string lookup(json record)
{
    json base = {{"bundleId", "com.example.viewer"}, {"trackId", 42}, {"version", "2.1"}, {"kind", "mac-software"}};
    // lookup({}) passes a null value rather than an empty object, and update() throws for anything
    // that is not an object.
    if (record.is_object())
        base.update(record);
    return json {{"resultCount", 1}, {"results", {base}}}.dump();
}

// The defaults describe an entry without a source: unknown channel, unknown status, no version.
// Rows where no source applies therefore name only the message.
struct Expected {
    AppsUpdateChannel channel = AppsUpdateChannel::unknown;
    AppsUpdateCheckStatus status = AppsUpdateCheckStatus::unknown;
    std::optional<std::string> available {};
    std::optional<std::string> message {};
    // Without a value, the entry must carry no source at all.
    std::optional<AppsUpdateSourceKind> kind {};
};

// Rows use designated initializers, so they must name the members in the order declared here.
// Members left out keep their defaults.
struct Case {
    std::string name;
    std::string bundle = "Applications/Viewer.app"; // inside the fixture namespace
    PlistValue::Dictionary info {};
    // Runs once the bundle exists and before the inventory record is taken. It gets the path
    // relative to the fixture, not the absolute one.
    std::function<void(const AppsFixture &, const std::string &bundle)> extra {};
    // Edits the record after it was taken from the bundle, which makes the two disagree. This is
    // how a row imitates an application that changed after its scan.
    std::function<void(AppsApplication &)> record {};
    std::optional<AppsUpdateBrewRecord> brew {};
    std::optional<AppsUpdateCatalogRecord> catalog {};
    std::map<std::string, FakeFetch::Reply> routes {};
    std::variant<Expected, std::string> outcome {}; // the entry, or the error's sentence
    // The exact addresses in the order they were asked for. An empty list means that the check
    // must not touch the network.
    std::vector<std::string> requests {};
    // Compared only when the row expects an error: the channel the scanner names for an
    // application whose check failed.
    AppsUpdateChannel failedChannel = AppsUpdateChannel::unknown;
};

PlistValue::Dictionary viewer(PlistValue::Dictionary more = {})
{
    PlistValue::Dictionary info = std::move(more); // the given keys win
    // merge() inserts only missing keys. viewer({{"CFBundleIdentifier", "com.example.other"}})
    // keeps that identifier and gains version 1.0 and build 100.
    info.merge(PlistValue::Dictionary {{"CFBundleIdentifier", "com.example.viewer"},
        {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "100"}});
    return info;
}

// The content is just a word, so the store rows depend on a file at this path and not on a genuine
// receipt.
void receipt(const AppsFixture &fixture, const std::string &bundle)
{
    fixture.writeFile(bundle + "/Contents/_MASReceipt/receipt", "receipt");
}

// Rows that offer two sources at once pin the precedence: cask before feed, receipt before feed,
// feed before catalogue, Electron descriptor before catalogue. Incomplete metadata and a changed
// identity come before the cask. A source that applies but fails ends the check: the http feed
// yields its error although the catalogue lists 2.0.
TEST(AppsUpdateSourceSelectionTest, FirstApplyingSourceDecides)
{
    // Version 1.0 equals the installed one, yet the row that uses this cask expects "available".
    // The record alone decides, without a comparison.
    const AppsUpdateBrewRecord cask {"viewer", "/opt/homebrew/bin/brew", {"Viewer.app"}, "1.0"};
    // Only the part before the comma is compared. Installed "1.9 (77)" counts as 1.9, which is
    // below 2.0, so the entry is available and shows "2.0,1234" whole. Installed "2.0" matches and
    // gives the message that no newer version is listed.
    const AppsUpdateCatalogRecord listed {
        "2.0,1234", AppsUpdateURL::parse("https://downloads.test/viewer.dmg"), std::nullopt, std::string(64, 'a')};
    // An empty address still writes the key, which separates "an empty feed address" from a bundle
    // without SUFeedURL.
    const auto feedOf = [](const std::string &address) { return viewer({{"SUFeedURL", address}}); };
    const Case cases[] = {
        {.name = "incomplete metadata wins over a cask",
            .info = viewer(),
            .record = [](AppsApplication &a) { a.metadataIsComplete = false; },
            .brew = cask,
            .outcome = Expected {.message = "The installed version could not be read."}},
        {.name = "identity changed since the inventory",
            .info = viewer({{"CFBundleIdentifier", "com.example.other"}}),
            .record = [](AppsApplication &a) { a.bundleID = "com.example.viewer"; },
            .brew = cask,
            .outcome = std::string("The application changed since its inventory scan.")},
        {.name = "an identifier appeared",
            .info = viewer(),
            .record = [](AppsApplication &a) { a.bundleID.reset(); },
            .outcome = std::string("The application changed since its inventory scan.")},
        {.name = "a cask in the applications folder decides without comparing",
            .info = feedOf("https://feeds.test/viewer.xml"),
            .brew = cask,
            .outcome = Expected {AppsUpdateChannel::homebrew, AppsUpdateCheckStatus::available, "1.0", std::nullopt,
                AppsUpdateSourceKind::homebrew}},
        {.name = "a cask record elsewhere is ignored",
            .bundle = "home/Applications/Viewer.app",
            .info = viewer(),
            .brew = cask,
            .outcome = Expected {.message = "No supported update source was found."}},
        {.name = "receipt and feed: the store only",
            .info = feedOf("https://feeds.test/viewer.xml"),
            .extra = receipt,
            .routes = {{lookupAddress, {200, lookup({})}}},
            .outcome = Expected {AppsUpdateChannel::appStore, AppsUpdateCheckStatus::available, "2.1", std::nullopt,
                AppsUpdateSourceKind::appStore},
            .requests = {lookupAddress},
            .failedChannel = AppsUpdateChannel::appStore},
        {.name = "not in this store region",
            .info = viewer(),
            .extra = receipt,
            .routes = {{lookupAddress, {200, json {{"resultCount", 0}, {"results", json::array()}}.dump()}}},
            .outcome = Expected {AppsUpdateChannel::appStore, AppsUpdateCheckStatus::unknown, std::nullopt,
                "The app was not found in this App Store region.", AppsUpdateSourceKind::appStore},
            .requests = {lookupAddress},
            .failedChannel = AppsUpdateChannel::appStore},
        {.name = "a foreign product page fails when the Mac page is needed",
            .info = viewer(),
            .extra = receipt,
            .routes = {{lookupAddress,
                {200,
                    lookup({{"kind", "software"}, {"supportedDevices", {"MacDesktop-MacDesktop"}},
                        {"trackViewUrl", "https://elsewhere.test/app/id42"}})}}},
            .outcome = std::string("The App Store product destination is invalid."),
            .requests = {lookupAddress},
            .failedChannel = AppsUpdateChannel::appStore},
        {.name = "a foreign product page is only stored when not needed",
            .info = viewer(),
            .extra = receipt,
            .routes = {{lookupAddress, {200, lookup({{"trackViewUrl", "https://elsewhere.test/app/id42"}})}}},
            .outcome = Expected {AppsUpdateChannel::appStore, AppsUpdateCheckStatus::available, "2.1", std::nullopt,
                AppsUpdateSourceKind::appStore},
            .requests = {lookupAddress},
            .failedChannel = AppsUpdateChannel::appStore},
        {.name = "a store answering 404",
            .info = viewer(),
            .extra = receipt,
            .routes = {{lookupAddress, {404, ""}}},
            .outcome = std::string("The update server returned HTTP 404."),
            .requests = {lookupAddress},
            .failedChannel = AppsUpdateChannel::appStore},
        {.name = "an http feed fails before any request",
            .info = feedOf("http://feeds.test/viewer.xml"),
            .catalog = listed,
            .outcome = std::string("The update source must be a public HTTPS URL."),
            .failedChannel = AppsUpdateChannel::sparkle},
        {.name = "a feed address without a scheme fails as the scan counted it: a feed",
            .info = feedOf("feeds.test/viewer.xml"),
            .catalog = listed,
            .outcome = std::string("The update source must be a public HTTPS URL."),
            .failedChannel = AppsUpdateChannel::sparkle},
        {.name = "an empty feed address is no feed",
            .info = feedOf(""),
            .outcome = Expected {.message = "No supported update source was found."}},
        {.name = "a newer appcast release",
            .info = feedOf("https://feeds.test/viewer.xml"),
            .routes = {{"https://feeds.test/viewer.xml", {200, appcastFeed("2.0", "200")}}},
            .outcome = Expected {AppsUpdateChannel::sparkle, AppsUpdateCheckStatus::available, "2.0", ownUpdater,
                AppsUpdateSourceKind::sparkle},
            .requests = {"https://feeds.test/viewer.xml"},
            .failedChannel = AppsUpdateChannel::sparkle},
        {.name = "the built-in feed wins over the bundle's own",
            .info = viewer({{"CFBundleIdentifier", "com.openai.codex"}, {"SUFeedURL", "https://feeds.test/x.xml"}}),
            .record = [](AppsApplication &a) { a.bundleID = "com.openai.codex"; },
            .routes = {{"https://static.test/codex-app-prod/appcast.xml", {200, appcastFeed("1.0", "100")}}},
            .outcome = Expected {AppsUpdateChannel::sparkle, AppsUpdateCheckStatus::upToDate, std::nullopt,
                std::nullopt, AppsUpdateSourceKind::sparkle},
            .requests = {"https://static.test/codex-app-prod/appcast.xml"},
            .failedChannel = AppsUpdateChannel::sparkle},
        {.name = "an Electron release that is not newer still points to the app",
            .info = viewer(),
            .extra =
                [](const AppsFixture &fixture, const std::string &bundle) {
                    // The descriptor holds a base URL, and latest-mac.yml is appended to it for
                    // the request. The reply offers 1.0 against the installed 1.0, so the status
                    // is up to date, yet the version and the hint about the app's own updater are
                    // still expected.
                    fixture.writeFile(bundle + "/Contents/Resources/app-update.yml",
                        "provider: generic\nurl: https://feeds.test/viewer/\n");
                },
            .catalog = listed,
            .routes = {{"https://feeds.test/viewer/latest-mac.yml", {200, "version: 1.0\npath: Viewer-1.0.zip\n"}}},
            .outcome = Expected {AppsUpdateChannel::electron, AppsUpdateCheckStatus::upToDate, "1.0", ownUpdater,
                AppsUpdateSourceKind::electron},
            .requests = {"https://feeds.test/viewer/latest-mac.yml"}},
        {.name = "the catalogue compares the leading keys and shows whole texts",
            .info = viewer({{"CFBundleShortVersionString", "1.9 (77)"}}),
            .catalog = listed,
            .outcome = Expected {AppsUpdateChannel::website, AppsUpdateCheckStatus::available, "2.0,1234",
                "Download the official installer to finish this update.", AppsUpdateSourceKind::homebrewCatalog}},
        {.name = "the catalogue lists the installed version",
            .info = viewer({{"CFBundleShortVersionString", "2.0"}}),
            .catalog = listed,
            .outcome
            = Expected {.message = "No newer version is listed for this app. Its own updater wasn’t checked."}},
    };

    for (const Case &c : cases) {
        // Names the row in every failure below. A failing ASSERT leaves the whole test, so the
        // rows after it do not run.
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps receipts and descriptors from reaching the next one.
        AppsFixture fixture;
        fixture.makeBundle(c.bundle, c.info);
        const std::string bundle = fixture / c.bundle;
        if (c.extra)
            c.extra(fixture, c.bundle);
        AppsUpdateScanner scanner {fixture.configuration(), {}, testHosts()};
        scanner.environment.country = "US";
        FakeFetch fetch;
        for (const auto &[address, reply] : c.routes)
            fetch.route(address, reply);
        scanner.environment.fetch = fetch.function();
        // Taken from the bundle on disk, so it has to follow makeBundle and the extra step.
        AppsApplication application = inventoried(bundle, scanner.configuration);
        if (c.record)
            c.record(application);

        const auto entry = scanner.check(application, c.brew, c.catalog);
        if (const auto *sentence = std::get_if<std::string>(&c.outcome)) {
            ASSERT_FALSE(entry);
            EXPECT_EQ(entry.error().message(), *sentence);
            // A failed check returns no entry to read a channel from, so the scanner is asked
            // separately. The http feed still counts as sparkle although no request was made.
            EXPECT_EQ(scanner.channel(application), c.failedChannel);
        } else {
            ASSERT_TRUE(entry) << entry.error().message();
            const Expected &expected = std::get<Expected>(c.outcome);
            EXPECT_EQ(entry->id, application.id);
            EXPECT_EQ(entry->application, application);
            // The installed version is kept as the whole text, even where only its leading part
            // took part in the comparison.
            EXPECT_EQ(entry->installedVersion, application.version);
            EXPECT_EQ(entry->channel, expected.channel);
            EXPECT_EQ(entry->status, expected.status);
            EXPECT_EQ(entry->availableVersion, expected.available);
            EXPECT_EQ(entry->message, expected.message);
            // A missing source becomes an empty optional, so a source too many, one too few and a
            // wrong kind all fail in this one comparison.
            EXPECT_EQ(entry->source ? std::optional(entry->source->kind) : std::nullopt, expected.kind);
            if (entry->source) {
                EXPECT_EQ(entry->source->appURL, bundle);
            }
        }
        // Stands outside both branches because failed checks have to match their requests too: the
        // 404 row made one, the http feed row none.
        EXPECT_EQ(fetch.requests(), c.requests);
    }
}

// Both bundles share an identifier and differ in what decides for them: the first has a feed in
// its plist, the second only the catalogue record passed to check().
TEST(AppsUpdateSourceSelectionTest, SourcesCarryWhatInstallingNeeds)
{
    AppsFixture fixture;
    fixture.makeBundle("Applications/Viewer.app", viewer({{"SUFeedURL", "https://feeds.test/viewer.xml"}}));
    fixture.makeBundle("Applications/Listed.app", viewer({{"CFBundleShortVersionString", "1.9 (77)"}}));
    AppsUpdateScanner scanner {fixture.configuration(), {}, testHosts()};
    FakeFetch fetch;
    fetch.route("https://feeds.test/viewer.xml", {200, appcastFeed("2.0", "200")});
    scanner.environment.fetch = fetch.function();

    // The two empty arguments mean no cask and no catalogue record, which leaves the feed as the
    // source.
    const auto sparkle = scanner.check(inventoried(fixture / "Applications/Viewer.app", scanner.configuration), {}, {});
    ASSERT_TRUE(sparkle) << sparkle.error().message();
    ASSERT_TRUE(sparkle->source);
    EXPECT_EQ(sparkle->source->feedURL->text(), "https://feeds.test/viewer.xml");
    // The test passes only a version and a build to appcastFeed, so this address has to come from
    // the appcast body itself.
    EXPECT_EQ(sparkle->source->downloadURL->text(), "https://downloads.test/v.zip");
    // The CFBundleVersion that viewer() fills in. The build on offer, 200, is the second argument
    // of appcastFeed.
    EXPECT_EQ(sparkle->source->installedBuildVersion, "100");
    EXPECT_EQ(sparkle->source->availableBuildVersion, "200");

    // Unlike the record in the table, this one has a homepage, so its way into the source can be
    // checked.
    const AppsUpdateCatalogRecord listed {"2.0,1234", AppsUpdateURL::parse("https://downloads.test/viewer.dmg"),
        AppsUpdateURL::parse("https://viewer.test/"), std::string(64, 'a')};
    const auto catalog
        = scanner.check(inventoried(fixture / "Applications/Listed.app", scanner.configuration), {}, listed);
    ASSERT_TRUE(catalog) << catalog.error().message();
    EXPECT_EQ(catalog->installedVersion, "1.9 (77)");
    EXPECT_EQ(catalog->source->downloadURL, listed.downloadURL);
    EXPECT_EQ(catalog->source->homepage, listed.homepage);
    EXPECT_EQ(catalog->source->artifactSHA256, listed.sha256);
}

} // namespace
} // namespace quarnvel::test
