#include "apps/updates/check/AppsUpdateHosts.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/check/AppsUpdateScanResult.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

AppsUpdateURL address(const char *text)
{
    return *AppsUpdateURL::parse(text);
}

AppsApplication application(const std::string &url, std::uint32_t owner = getuid())
{
    AppsApplication app;
    app.id = url;
    app.url = url;
    app.displayName = url.substr(url.rfind('/') + 1, url.size() - url.rfind('/') - 5);
    AppsFileRecord root;
    root.uid = owner;
    app.snapshot.records.push_back(root);
    return app;
}

AppsUpdateEntry entry(const AppsApplication &app, AppsUpdateCheckStatus status, std::optional<AppsUpdateSource> source,
    AppsUpdateChannel channel = AppsUpdateChannel::website)
{
    AppsUpdateEntry result;
    result.id = app.id;
    result.application = app;
    result.channel = channel;
    result.status = status;
    result.source = std::move(source);
    return result;
}

AppsUpdateSource direct(AppsUpdateSourceKind kind, const std::string &appURL, const char *download)
{
    AppsUpdateSource source;
    source.kind = kind;
    source.appURL = appURL;
    source.downloadURL = address(download);
    return source;
}

TEST(AppsUpdateModelTest, ActionsAndHandOffs)
{
    const std::string lookup = AppsUpdateHosts::production().appStoreLookup;
    const AppsApplication app = application("/Applications/Viewer.app");
    const std::string bundle = "file:///Applications/Viewer.app/";

    AppsUpdateSource brew;
    brew.kind = AppsUpdateSourceKind::homebrew;
    brew.appURL = app.url;
    AppsUpdateSource store;
    store.kind = AppsUpdateSourceKind::appStore;
    store.appURL = app.url;
    store.appStoreID = 497799835;
    store.homepage = address("https://apps.example.com/app/id497799835");
    AppsUpdateSource storeUnknown;
    storeUnknown.kind = AppsUpdateSourceKind::appStore;
    storeUnknown.appURL = app.url;
    AppsUpdateSource storeZero = store;
    storeZero.appStoreID = 0;
    // The download is a package, which the installer does not take.
    AppsUpdateSource catalog = direct(AppsUpdateSourceKind::homebrewCatalog, app.url, "https://example.com/v.pkg");
    catalog.homepage = address("https://example.com/");

    struct Case {
        const char *name;
        AppsUpdateEntry entry;
        bool canUpdate;
        const char *title;
        std::optional<std::string> handoff;
    };
    const Case cases[] = {
        {"brew available", entry(app, AppsUpdateCheckStatus::available, brew), true, "Update", bundle},
        {"brew current", entry(app, AppsUpdateCheckStatus::upToDate, brew), false, "Open", bundle},
        {"store available", entry(app, AppsUpdateCheckStatus::available, store), false, "Open in App Store",
            "macappstore://" + lookup + "/app/id497799835"},
        {"store current", entry(app, AppsUpdateCheckStatus::upToDate, store), false, "Open in App Store",
            "macappstore://" + lookup + "/app/id497799835"},
        {"store not found", entry(app, AppsUpdateCheckStatus::unknown, storeUnknown), false, "Open in App Store",
            bundle},
        {"store id 0", entry(app, AppsUpdateCheckStatus::available, storeZero), false, "Open in App Store",
            "https://apps.example.com/app/id497799835"},
        {"catalog package", entry(app, AppsUpdateCheckStatus::available, catalog), false, "Download",
            "https://example.com/"},
        {"no source", entry(app, AppsUpdateCheckStatus::unknown, std::nullopt), false, "Open", std::nullopt},
        {"failed", entry(app, AppsUpdateCheckStatus::failed, std::nullopt), false, "Open", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.entry.canUpdateInApp(), c.canUpdate) << c.name;
        EXPECT_EQ(c.entry.primaryActionTitle(), c.title) << c.name;
        const auto handoff = c.entry.source ? c.entry.source->handoffURL(lookup) : std::nullopt;
        EXPECT_EQ(handoff, c.handoff) << c.name;
    }
}

TEST(AppsUpdateModelTest, InstallerSupport)
{
    TemporaryFolder folder;
    folder.makeFolder("Applications/Viewer.app/Contents");
    folder.makeFolder("Locked/Viewer.app/Contents");
    const std::string path = folder / "Applications/Viewer.app";
    const AppsApplication app = application(path);
    const auto available = [&](AppsUpdateSource source, const AppsApplication &which) {
        return entry(which, AppsUpdateCheckStatus::available, std::move(source));
    };
    const auto sparkle = [&](const char *download) {
        return direct(AppsUpdateSourceKind::sparkle, path, download);
    };

    const AppsUpdateInstaller::Abilities able {true, true};
    EXPECT_TRUE(AppsUpdateInstaller::supports(available(sparkle("https://example.com/Viewer.DMG"), app), able));
    EXPECT_TRUE(AppsUpdateInstaller::supports(available(sparkle("https://example.com/Viewer.Zip?x=1"), app), able));
    EXPECT_TRUE(AppsUpdateInstaller::supports(
        available(direct(AppsUpdateSourceKind::electron, path, "https://example.com/v.zip"), app), able));
    EXPECT_TRUE(AppsUpdateInstaller::supports(
        available(direct(AppsUpdateSourceKind::homebrewCatalog, path, "https://example.com/v.dmg"), app), able));

    // Without a signature check nothing can pass verification; without the image tool no
    // disk image can be staged. Linux has neither, so its rows offer the hand-off instead.
    struct Ability {
        const char *download;
        AppsUpdateInstaller::Abilities abilities;
        bool supported;
    };
    const Ability abilities[] = {
        {"https://example.com/v.zip", {true, false}, true},
        {"https://example.com/v.dmg", {true, false}, false},
        {"https://example.com/v.zip", {false, true}, false},
        {"https://example.com/v.dmg", {false, true}, false},
    };
    for (const Ability &a : abilities)
        EXPECT_EQ(AppsUpdateInstaller::supports(available(sparkle(a.download), app), a.abilities), a.supported)
            << a.download << a.abilities.verifiesSignatures << a.abilities.mountsDiskImages;
    EXPECT_FALSE(AppsUpdateInstaller::Abilities::platform().verifiesSignatures);
    EXPECT_FALSE(AppsUpdateInstaller::Abilities::platform().mountsDiskImages);
    for (const char *download : {"https://example.com/v.zip", "https://example.com/v.dmg"}) {
        AppsUpdateEntry handedOff = available(sparkle(download), app);
        EXPECT_FALSE(AppsUpdateInstaller::supports(handedOff)) << download;
        EXPECT_FALSE(handedOff.canUpdateInApp()) << download;
        EXPECT_EQ(handedOff.primaryActionTitle(), "Open") << download;
        handedOff.source->homepage = AppsUpdateURL::parse("https://example.com/viewer");
        EXPECT_EQ(handedOff.primaryActionTitle(), "Download") << download;
    }

    struct Refusal {
        const char *name;
        AppsUpdateEntry entry;
    };
    AppsUpdateEntry current = available(sparkle("https://example.com/v.dmg"), app);
    current.status = AppsUpdateCheckStatus::upToDate;
    AppsUpdateSource noDownload = sparkle("https://example.com/v.dmg");
    noDownload.downloadURL.reset();
    AppsUpdateSource otherBundle = direct(AppsUpdateSourceKind::sparkle, folder / "Other.app", "https://example.com/v.dmg");
    const Refusal refusals[] = {
        {"package", available(sparkle("https://example.com/v.pkg"), app)},
        {"dmg only in the query", available(sparkle("https://example.com/get?file=v.dmg"), app)},
        {"homebrew", available(direct(AppsUpdateSourceKind::homebrew, path, "https://example.com/v.dmg"), app)},
        {"app store", available(direct(AppsUpdateSourceKind::appStore, path, "https://example.com/v.dmg"), app)},
        {"not available", current},
        {"no download", available(noDownload, app)},
        {"another bundle", available(otherBundle, app)},
        {"foreign owner", available(sparkle("https://example.com/v.dmg"), application(path, getuid() + 1))},
        {"no snapshot root", available(sparkle("https://example.com/v.dmg"), [&] {
             AppsApplication bare = app;
             bare.snapshot.records.clear();
             return bare;
         }())},
        {"no source", entry(app, AppsUpdateCheckStatus::available, std::nullopt)},
    };
    for (const Refusal &r : refusals) {
        EXPECT_FALSE(AppsUpdateInstaller::supports(r.entry, able)) << r.name;
        EXPECT_FALSE(r.entry.canUpdateInApp() && r.entry.source->kind != AppsUpdateSourceKind::homebrew) << r.name;
    }

    // A folder the user cannot write, as the unprivileged user tests run as.
    const std::string locked = folder / "Locked/Viewer.app";
    ASSERT_EQ(chmod((folder / "Locked").c_str(), 0555), 0);
    if (access((folder / "Locked").c_str(), W_OK) == 0) {
        ASSERT_EQ(chmod((folder / "Locked").c_str(), 0755), 0);
        GTEST_SKIP() << "the account writes read-only folders (root)";
    }
    EXPECT_FALSE(AppsUpdateInstaller::supports(
        available(direct(AppsUpdateSourceKind::sparkle, locked, "https://example.com/v.dmg"), application(locked)),
        able));
    ASSERT_EQ(chmod((folder / "Locked").c_str(), 0755), 0);
    EXPECT_TRUE(AppsUpdateInstaller::supports(
        available(direct(AppsUpdateSourceKind::sparkle, locked, "https://example.com/v.dmg"), application(locked)),
        able));
}

TEST(AppsUpdateModelTest, FilteredAndRemoving)
{
    AppsApplication cafe = application("/Applications/Café Viewer.app");
    cafe.bundleID = "com.example.viewer";
    AppsApplication brewApp = application("/Applications/Brewed.app");
    brewApp.searchNames = {"Kettle"};
    AppsApplication failed = application("/Applications/Broken.app");
    AppsApplication unknown = application("/Applications/Mystery.app");
    AppsApplication external = application("/Applications/Outside.app");

    AppsUpdateSource brew;
    brew.kind = AppsUpdateSourceKind::homebrew;
    AppsUpdateSource package = direct(AppsUpdateSourceKind::homebrewCatalog, external.url, "https://example.com/o.pkg");

    AppsUpdateScanResult result;
    result.entries = {
        entry(cafe, AppsUpdateCheckStatus::upToDate, std::nullopt, AppsUpdateChannel::sparkle),
        entry(brewApp, AppsUpdateCheckStatus::upToDate, brew, AppsUpdateChannel::homebrew),
        entry(failed, AppsUpdateCheckStatus::failed, std::nullopt, AppsUpdateChannel::unknown),
        entry(unknown, AppsUpdateCheckStatus::unknown, std::nullopt, AppsUpdateChannel::unknown),
        entry(external, AppsUpdateCheckStatus::available, package, AppsUpdateChannel::website),
    };
    result.issues = {{"/x", "A problem."}};
    result.isComplete = false;
    result.brewFormulaUpdates = {{"wget", "1.0", "1.1", "/opt/homebrew/bin/brew"}};

    const auto names = [](const std::vector<AppsUpdateEntry> &entries) {
        std::vector<std::string> out;
        for (const AppsUpdateEntry &e : entries)
            out.push_back(e.application.displayName);
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(result.filtered("cafe", AppsUpdateFilter::all)), Names {"Café Viewer"});
    EXPECT_EQ(names(result.filtered("CAFÉ", AppsUpdateFilter::all)), Names {"Café Viewer"});
    EXPECT_EQ(names(result.filtered("example.viewer", AppsUpdateFilter::all)), Names {"Café Viewer"});
    EXPECT_EQ(names(result.filtered("kettle", AppsUpdateFilter::all)), Names {"Brewed"});
    EXPECT_EQ(names(result.filtered(" cafe", AppsUpdateFilter::all)), Names {}); // not trimmed
    EXPECT_EQ(names(result.filtered("", AppsUpdateFilter::all)),
        (Names {"Café Viewer", "Brewed", "Broken", "Mystery", "Outside"}));
    EXPECT_EQ(names(result.filtered("", AppsUpdateFilter::outdated)), Names {"Outside"});
    EXPECT_EQ(names(result.filtered("", AppsUpdateFilter::upToDate)), (Names {"Café Viewer", "Brewed"}));
    EXPECT_EQ(names(result.filtered("", AppsUpdateFilter::homebrew)), Names {"Brewed"});
    EXPECT_EQ(names(result.filtered("", AppsUpdateFilter::external)), Names {"Outside"});
    EXPECT_EQ(names(result.filtered("", AppsUpdateFilter::unknown)), (Names {"Broken", "Mystery"}));
    EXPECT_EQ(names(result.filtered("cafe", AppsUpdateFilter::outdated)), Names {});

    EXPECT_EQ(result.removing({}), result);
    const AppsUpdateScanResult without = result.removing({"/Applications/Broken.app"});
    EXPECT_EQ(names(without.entries), (Names {"Café Viewer", "Brewed", "Mystery", "Outside"}));
    EXPECT_EQ(without.id, result.id);
    EXPECT_EQ(without.issues, result.issues);
    EXPECT_EQ(without.isComplete, result.isComplete);
    EXPECT_EQ(without.brewFormulaUpdates, result.brewFormulaUpdates);
    // An entry's own path is standardized before the comparison.
    AppsUpdateScanResult dotted = result;
    dotted.entries[2].application.url = "/Applications/./Broken.app";
    EXPECT_EQ(dotted.removing({"/Applications/Broken.app"}).entries.size(), 4U);
}

TEST(AppsUpdateModelTest, FormulaIdentityAndCaseNames)
{
    const AppsFormulaUpdate arm {"wget", "1.0", "1.1", "/opt/homebrew/bin/brew"};
    const AppsFormulaUpdate intel {"wget", "1.0", "1.1", "/usr/local/bin/brew"};
    EXPECT_NE(arm.id(), intel.id());
    EXPECT_EQ(arm.id(), std::string("/opt/homebrew/bin/brew\0wget", 27));

    for (const AppsUpdateChannel channel : allAppsUpdateChannels())
        EXPECT_EQ(fromString<AppsUpdateChannel>(toString(channel)), channel);
    for (const AppsUpdateFilter filter : allAppsUpdateFilters())
        EXPECT_EQ(fromString<AppsUpdateFilter>(toString(filter)), filter);
    EXPECT_EQ(fromString<AppsUpdateSourceKind>("homebrewCatalog"), AppsUpdateSourceKind::homebrewCatalog);
    EXPECT_EQ(fromString<AppsUpdateExecutionStatus>("stillPending"), AppsUpdateExecutionStatus::stillPending);
    EXPECT_EQ(fromString<AppsUpdateCheckStatus>("UpToDate"), std::nullopt);
    EXPECT_EQ(fromString<AppsUpdateSourceKind>("website"), std::nullopt);
}

} // namespace
} // namespace quarnvel::test
