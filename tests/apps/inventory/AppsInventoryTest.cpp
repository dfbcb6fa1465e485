/*
 * Builds application bundles in a fixture's own folder tree, scans it and compares the found apps,
 * restrictions, sizes, notes and progress reports with fixed expectations. Each scanning test
 * fills the fixture first, then takes a configuration from it, adjusts that copy where needed and
 * hands it to an AppsInventory, which gets its roots, limits and environment from there. Apps are
 * looked up by absolute path, which serves as their id. The last test scans nothing: it gives the
 * removal policy hand-made snapshots and signature checkers.
 */
#include "apps/inventory/AppsBinaryRemovalPolicy.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsInventory.h"

#include "AppsFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

// Progress reports, which may arrive from several threads at once.
struct Reports {
    std::mutex mutex;
    std::vector<AppsScanProgress> all;

    AppsProgress sink()
    {
        return [this](const AppsScanProgress &report) {
            std::lock_guard lock(mutex);
            all.push_back(report);
        };
    }
};

// The pointer leads into result.apps, so it is valid only while that result lives unchanged; it is
// null when no app has the id.
const AppsApplication *find(const AppsInventoryResult &result, const std::string &id)
{
    for (const AppsApplication &app : result.apps) {
        if (app.id == id)
            return &app;
    }
    return nullptr;
}

// Cuts prefix.size() characters off each id without comparing them, so the prefix has to be a true
// start of each path; substr throws std::out_of_range for an id shorter than it. The scan's order
// is kept, so comparing the list also checks the sorting.
std::vector<std::string> ids(const AppsInventoryResult &result, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const AppsApplication &app : result.apps)
        out.push_back(app.id.substr(prefix.size()));
    return out;
}

// Each bundle stands for a discovery rule. With a depth of 2, A/B/Two.app is found and
// A/B/C/Three.app is not. Utilities/Sub/Deeper/Util.app is found three folders down, so Utilities
// does not use up depth there, yet four nested Utilities folders are too deep. A hidden bundle is
// listed while the inside of a hidden folder is not, and a bundle's contents are not searched for
// more apps.
TEST(AppsInventoryTest, DiscoveryFollowsRootsDepthsLinksAndHiddenNames)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    fixture.makeBundle("Applications/Xml.app", "com.example.xml");
    fixture.makeBundle("Applications/Binary.app", {{"CFBundleIdentifier", "com.example.binary"}}, PropertyListFormat::binary);
    fixture.makeBundle("Applications/Setapp/Set.app", "com.example.set");
    fixture.makeBundle("Applications/Utilities/Sub/Deeper/Util.app", "com.example.util");
    fixture.makeBundle("Applications/A/B/Two.app", "com.example.two");
    fixture.makeBundle("Applications/A/B/C/Three.app", "com.example.three");
    fixture.makeBundle("Applications/Utilities/Utilities/Utilities/Utilities/Chain.app", "com.example.chain");
    fixture.makeBundle("Applications/.Hidden.app", "com.example.hidden");
    fixture.makeBundle("Applications/.hidden/Inside.app", "com.example.inside");
    fixture.makeBundle("Applications/Outer.app", "com.example.outer");
    fixture.makeBundle("Applications/Outer.app/Contents/Nested.app", "com.example.nested");
    fixture.makeBundle("Elsewhere/Target.app", "com.example.target");
    fixture.makeSymlink(fixture / "Elsewhere/Target.app", "Applications/Linked.app");
    fixture.makeSymlink("/System/Applications/Safari.app", "Applications/Safari.app");
    fixture.writeFile("Applications/Plain.app", "not a bundle");
    fixture.writeFile("Applications/readme.txt", "");

    // Setapp lies inside the Applications root, so Set.app is within reach of both roots. It must
    // be listed once and take its source from the more specific one. The folder Missing is never
    // created.
    AppsInventory inventory {fixture.configuration({{"Applications", AppsSource::applications, 2, true},
        {"Applications/Setapp", AppsSource::setapp, 2, true}, {"Missing", AppsSource::homebrew, 2, true}})};
    Reports reports;
    const auto result = inventory.scan({}, {}, reports.sink());
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const std::string base = fixture / "Applications";
    EXPECT_EQ(ids(*result, base), (std::vector<std::string> {"/.Hidden.app", "/A/B/Two.app", "/Binary.app",
                                      "/Outer.app", "/Setapp/Set.app", "/Utilities/Sub/Deeper/Util.app", "/Xml.app"}));
    EXPECT_EQ(find(*result, base + "/Setapp/Set.app")->source, AppsSource::setapp);
    EXPECT_EQ(find(*result, base + "/Binary.app")->bundleID, "com.example.binary");
    EXPECT_EQ(find(*result, base + "/Xml.app")->version, "1.0");
    // The regular file Plain.app gets the same wording as a link. The link to Safari in
    // /System/Applications leaves no note, nor does readme.txt, which lacks the .app ending.
    EXPECT_EQ(result->coverageNotes, (std::vector<std::string> {"Skipped a linked app: " + base + "/Linked.app",
                                         "Skipped a linked app: " + base + "/Plain.app"}));
    // The two completeness flags part here: a scan with coverage notes but no issues counts as
    // complete, while its inventory of owners does not.
    EXPECT_FALSE(result->ownerInventoryIsComplete);
    EXPECT_EQ(result->issues, std::vector<AppsIssue> {});
    EXPECT_TRUE(result->isComplete);
    // A second configuration is asked for the time, so this relies on the fixture's clock giving
    // the same instant on each call.
    EXPECT_EQ(result->completedAt, fixture.configuration().environment.now());

    // The missing root is reported once and yields nothing else.
    const auto missing = std::count_if(reports.all.begin(), reports.all.end(),
        [&](const AppsScanProgress &p) { return p.currentPath == fixture / "Missing"; });
    EXPECT_EQ(missing, 1);
}

TEST(AppsInventoryTest, EmptyCatalogueAndBudget)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    AppsConfiguration none = fixture.configuration();
    none.roots.clear();
    const auto empty = AppsInventory {none}.scan();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->apps.empty());
    EXPECT_TRUE(empty->isComplete);
    EXPECT_TRUE(empty->ownerInventoryIsComplete);

    // F1, F2 and the two folders in each make six entries, twice the limit of 3 set below.
    for (const char *name : {"Applications/F1/a", "Applications/F1/b", "Applications/F2/a", "Applications/F2/b"})
        fixture.makeFolder(name);
    AppsConfiguration small = fixture.configuration();
    small.maximumDiscoveryEntries = 3;
    const auto stopped = AppsInventory {small}.scan();
    ASSERT_TRUE(stopped.has_value());
    // Running out of budget is an issue on the root being walked, not an error of the scan. The
    // result is still returned, with both flags false to tell it from a full one.
    EXPECT_EQ(stopped->issues,
        (std::vector<AppsIssue> {{fixture / "Applications", "The application discovery entry limit was reached."}}));
    EXPECT_FALSE(stopped->isComplete);
    EXPECT_FALSE(stopped->ownerInventoryIsComplete);

    AppsConfiguration escaped = fixture.configuration();
    escaped.roots.push_back({"/Applications", AppsSource::applications, 2, true});
    EXPECT_EQ(AppsInventory {escaped}.scan().error(),
        AppsError::refused("The fixture configuration escaped its namespace."));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(AppsInventory {fixture.configuration()}.scan({}, {}, {}, stop.get_token()).error().isCancelled());
}

TEST(AppsInventoryTest, InspectionSetsRestrictionsInRuleOrder)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    fixture.makeBundle("Applications/Fine.app", "com.example.fine");
    fixture.makeBundle("Applications/Apple.app", "com.apple.Thing");
    fixture.makeBundle("Applications/Running.app", "com.example.running");
    fixture.makeBundle("Applications/Self.app", "com.example.self");
    fixture.makeBundle("Applications/NoID.app", {{"CFBundleName", "No ID"}});
    fixture.makeBundle("Applications/Deep/Er/Still.app", "com.example.still");
    fixture.makeBundle("Applications/Piped.app", "com.example.piped");
    // Opening a pipe for reading normally blocks until a writer comes, so a scan that opened
    // whatever it met would hang here. Instead the app is marked as not fully checked.
    ASSERT_EQ(::mkfifo((fixture / "Applications/Piped.app/Contents/pipe").c_str(), 0600), 0);
    fixture.setRunning({{std::nullopt, "com.example.running", 42}});

    // A narrower root than the one that found them: Still.app lies too deep to be approved.
    AppsConfiguration configuration = fixture.configuration({{"Applications", AppsSource::applications, 2, true}});
    // This path is a file deep inside the bundle, not the bundle itself, so comparing the two for
    // equality would not recognise Self.app.
    configuration.environment.selfApplicationURL = fixture / "Applications/Self.app/Contents/MacOS/main";
    AppsConfiguration narrow = configuration;
    // Still.app lies under Deep and Er, two folders down: a depth of 2 reaches it, a depth of 1
    // does not.
    narrow.roots[0].maximumDepth = 1;
    const auto result = AppsInventory {configuration}.scan();
    ASSERT_TRUE(result.has_value());
    const std::string base = fixture / "Applications/";
    struct Case {
        const char *bundle;
        std::optional<std::string> restriction;
    };
    const Case cases[] = {
        {"Fine.app", std::nullopt},
        {"Apple.app", "Apple and system apps can't be uninstalled."},
        {"Running.app", "Quit this app before uninstalling it."},
        {"Self.app", "Quarnvel can't uninstall itself."},
        {"NoID.app", "Couldn't fully check this app. Scan again."},
        {"Piped.app", "Couldn't fully check this app. Scan again."},
    };
    for (const Case &c : cases) {
        const AppsApplication *app = find(*result, base + c.bundle);
        ASSERT_NE(app, nullptr) << c.bundle;
        EXPECT_EQ(app->restriction, c.restriction) << c.bundle;
        EXPECT_EQ(app->allowsRemoval(), !c.restriction) << c.bundle;
    }
    const AppsApplication *fine = find(*result, base + "Fine.app");
    EXPECT_EQ(fine->searchNames, (std::vector<std::string> {"Fine", "Fine", "com.example.fine"}));
    EXPECT_EQ(fine->size.state, AppsMeasurementState::complete);
    EXPECT_EQ(fine->size.fileCount, 2);
    EXPECT_EQ(fine->size.folderCount, 3);
    // One record for each measured entry, the bundle folder included: 2 files and 3 folders make
    // 5.
    EXPECT_EQ(fine->snapshot.records.size(), 5u);
    EXPECT_EQ(fine->metadataDigest->size(), 64u);
    EXPECT_TRUE(find(*result, base + "Running.app")->isRunning);
    EXPECT_FALSE(result->isComplete); // the identifier and special-file issues
    EXPECT_EQ(find(*result, base + "NoID.app")->searchNames, (std::vector<std::string> {"NoID", "NoID", "", "No ID"}));

    const auto narrowed = AppsInventory {narrow}.scan({}, {});
    ASSERT_TRUE(narrowed.has_value());
    EXPECT_EQ(find(*narrowed, base + "Deep/Er/Still.app"), nullptr);
    AppsConfiguration approving = narrow;
    // Er is one folder below the new root, so its depth of 1 reaches Still.app while the first
    // root's still does not. The source must be that of the root which found the app.
    approving.roots.push_back({fixture / "Applications/Deep", AppsSource::homebrew, 1, false});
    const auto deeper = AppsInventory {approving}.scan();
    ASSERT_TRUE(deeper.has_value());
    ASSERT_NE(find(*deeper, base + "Deep/Er/Still.app"), nullptr);
    EXPECT_EQ(find(*deeper, base + "Deep/Er/Still.app")->source, AppsSource::homebrew);
}

TEST(AppsInventoryTest, MeasuringSelectionHintsAndOrder)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    // A.app and a.app can exist side by side only on a case-sensitive file system. Their
    // identifiers differ only in case as well, so ignoring case would merge them.
    for (const char *name : {"A", "B", "C", "a"})
        fixture.makeBundle(std::string("Applications/") + name + ".app", std::string("com.example.") + name + "x");
    const std::string base = fixture / "Applications/";
    AppsInventory inventory {fixture.configuration()};

    // An empty set means measure nothing. It is spelled out because a bare `{}` would make an
    // empty optional instead, which is a different request.
    const auto unmeasured = inventory.scan(std::set<std::string> {});
    ASSERT_TRUE(unmeasured.has_value());
    EXPECT_EQ(ids(*unmeasured, base), (std::vector<std::string> {"A.app", "B.app", "C.app", "a.app"}));
    for (const AppsApplication &app : unmeasured->apps) {
        // Leaving apps unmeasured by choice is no issue, but without a full snapshot each one is
        // restricted, so an unmeasured listing can't lead to a removal.
        EXPECT_EQ(app.size, (AppsSizeMeasurement {0, 0, 0, 0, AppsMeasurementState::unavailable}));
        EXPECT_FALSE(app.snapshot.isComplete);
        EXPECT_EQ(app.restriction, "Couldn't fully check this app. Scan again.");
    }
    EXPECT_TRUE(unmeasured->issues.empty());

    const auto one = inventory.scan(std::set<std::string> {base + "B.app"});
    EXPECT_EQ(find(*one, base + "B.app")->size.state, AppsMeasurementState::complete);
    EXPECT_EQ(find(*one, base + "A.app")->size.state, AppsMeasurementState::unavailable);

    Reports reports;
    // Larger hints are inspected first: B.app with 500, A.app with 10, a.app with 5. C.app has no
    // hint and goes ahead of them, so an unknown size is treated like the largest.
    const auto hinted = inventory.scan(std::nullopt, {{base + "A.app", 10}, {base + "B.app", 500}, {base + "a.app", 5}},
        reports.sink());
    ASSERT_TRUE(hinted.has_value());
    // Keyed by the count in each report, because reports may reach `all` out of order when they
    // come from several threads. The .app test below drops reports on plain folders.
    std::map<std::int64_t, std::string> positions;
    for (const AppsScanProgress &report : reports.all) {
        if (report.currentPath.ends_with(".app"))
            positions[report.discoveredApps] = report.currentPath.substr(base.size());
    }
    EXPECT_EQ(positions, (std::map<std::int64_t, std::string> {{0, "C.app"}, {1, "B.app"}, {2, "A.app"}, {3, "a.app"}}));
    // One less than the argument, but at least 2: 1, 2 and 3 give 2, then 8 gives 7 and 10 gives
    // 9.
    EXPECT_EQ(AppsInventory::inspectionWidth(1), 2u);
    EXPECT_EQ(AppsInventory::inspectionWidth(2), 2u);
    EXPECT_EQ(AppsInventory::inspectionWidth(3), 2u);
    EXPECT_EQ(AppsInventory::inspectionWidth(8), 7u);
    EXPECT_EQ(AppsInventory::inspectionWidth(10), 9u);
}

TEST(AppsInventoryTest, BinaryRemovalPolicy)
{
    const auto record = [](const char *path, std::uint32_t uid, std::uint32_t type) {
        AppsFileRecord r;
        r.relativePath = path;
        r.uid = uid;
        r.mode = type | 0755;
        return r;
    };
    // A record with an empty path stands for the bundle folder itself, and the flag after the list
    // marks the snapshot as complete. In `mixed` that folder belongs to root.
    const AppsSnapshot mine {{record("", 501, S_IFDIR), record("Contents", 501, S_IFDIR)}, true};
    const AppsSnapshot mixed {{record("", 0, S_IFDIR), record("Contents", 501, S_IFDIR)}, true};
    const std::string refusal = "The application manifest is incomplete or contains files owned by another account.";
    struct Case {
        const char *what;
        AppsSnapshot snapshot;
        std::uint32_t uid;
        std::optional<AppsOwnership> ownership;
    };
    // Files of the given account alone need no more than that account; root's files beside them
    // need an administrator. A file of a third account such as 502 refuses the whole bundle, and
    // so does asking as uid 0. The snapshot must also be complete and hold a root record that is a
    // folder. The refusals share one message, so the label tells the cases apart.
    const Case cases[] = {
        {"own", mine, 501, AppsOwnership::currentUser},
        {"root and own", mixed, 501, AppsOwnership::administrator},
        {"third account", {{record("", 501, S_IFDIR), record("x", 502, S_IFREG)}, true}, 501, std::nullopt},
        {"as root", mixed, 0, std::nullopt},
        {"incomplete", {mine.records, false}, 501, std::nullopt},
        {"no root record", {{record("Contents", 501, S_IFDIR)}, true}, 501, std::nullopt},
        {"file root", {{record("", 501, S_IFREG)}, true}, 501, std::nullopt},
        {"empty", {{}, true}, 501, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto ownership = AppsBinaryRemovalPolicy::ownership(c.snapshot, c.uid);
        if (c.ownership)
            EXPECT_EQ(ownership, *c.ownership) << c.what;
        else
            EXPECT_EQ(ownership.error(), AppsError::refused(refusal)) << c.what;
    }

    // The identifier is compared without regard to case and must be com.apple itself or go on with
    // a dot, which com.applesauce.x does not. A path under /System is protected even without an
    // identifier; elsewhere a missing one protects nothing.
    EXPECT_TRUE(AppsBinaryRemovalPolicy::protectedIdentity("/Applications/X.app", "COM.APPLE.x"));
    EXPECT_TRUE(AppsBinaryRemovalPolicy::protectedIdentity("/Applications/X.app", "com.apple"));
    EXPECT_FALSE(AppsBinaryRemovalPolicy::protectedIdentity("/Applications/X.app", "com.applesauce.x"));
    EXPECT_TRUE(AppsBinaryRemovalPolicy::protectedIdentity("/System/Applications/X.app", std::nullopt));
    EXPECT_FALSE(AppsBinaryRemovalPolicy::protectedIdentity("/Applications/X.app", std::nullopt));

    // Linux signs nothing, so administrator-installed bundles are refused; an injected checker passes.
    EXPECT_EQ(AppsBinaryRemovalPolicy::validateSignedIdentity("/Applications/X.app", "com.x.X",
                  CodeSignatureChecker::production()).error(),
        AppsError::refused("The application’s code signature could not be verified: The code is not signed."));
    CodeSignatureChecker signing {[](const std::string &) -> std::expected<void, CodeSignatureFailure> { return {}; },
        [](const std::string &) -> std::optional<std::string> { return "com.x.X"; }, {}, {}, {}};
    EXPECT_TRUE(AppsBinaryRemovalPolicy::validateSignedIdentity("/Applications/X.app", "com.x.X", signing).has_value());
    EXPECT_EQ(AppsBinaryRemovalPolicy::validateSignedIdentity("/Applications/X.app", "com.x.Y", signing).error(),
        AppsError::refused("The administrator-installed application’s signed identifier does not match its "
                           "reviewed application identity."));
    CodeSignatureChecker unopened {[](const std::string &) -> std::expected<void, CodeSignatureFailure> {
        return std::unexpected(CodeSignatureFailure {CodeSignatureFailure::Stage::verify, std::string(1500, 'r')});
    }, {}, {}, {}, {}};
    // The reason of 1500 characters is cut to 1000 and the prefix left whole. Both sides count
    // bytes, so the curly apostrophe weighs the same in each.
    EXPECT_EQ(validateApplicationSignature("/Applications/X.app", unopened).error().message().size(),
        std::string("The application’s code signature could not be verified: ").size() + 1000);
}

} // namespace
} // namespace quarnvel::test
