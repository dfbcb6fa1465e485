/*
 * Tests which files of a home's Library and of the temporary-cache roots are attributed to an
 * application, and when they may be removed. Most tests build bundles and data in a fixture, take
 * an inventory, and hand an application together with that same inventory to AppsAssociatedData,
 * whose items, issues and coverage notes are compared. The order matters, because an application
 * that doesn't match the inventory is refused. The last test calls the association rules and the
 * file hashing directly.
 */
#include "apps/inventory/AppsAssociatedData.h"
#include "apps/inventory/AppsAssociationRules.h"
#include "foundation/Sha256.h"
#include "apps/inventory/AppsInventory.h"

#include "AppsFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Every related-data location of the table for one identifier, below the fixture home.
struct RelatedHome {
    const AppsFixture &fixture;

    void fill(const std::string &id) const
    {
        // Paths given to the fixture are relative to its root, and "home" below it is the folder
        // that fixture.home() names.
        const std::string lib = "home/Library/";
        for (const char *folder : {"Application Support/", "Caches/", "WebKit/", "HTTPStorages/", "Containers/",
                 "Autosave Information/", "Application Scripts/", "Logs/"})
            fixture.writeFile(lib + folder + id + "/data", "payload");
        fixture.writeFile(lib + "Saved Application State/" + id + ".savedState/window", "w");
        // The identifier is part of the text, so the hash compared later also shows that the right
        // application's file was read.
        for (const char *file : {"Preferences/", "SyncedPreferences/"})
            fixture.writeFile(lib + file + id + ".plist", "prefs of " + id, 0600);
        for (const char *file : {"HTTPStorages/", "Cookies/"})
            fixture.writeFile(lib + file + id + ".binarycookies", "cookies", 0600);
        // Lies outside the home, in one of the temporary-cache roots of the fixture's
        // configuration.
        fixture.writeFile("var/T/" + id + "/tmp", "t");
    }
};

// Owns the inventory that app() points into, so it has to outlive every pointer and reference
// taken from it.
struct Scanned {
    AppsInventoryResult inventory;
    const AppsApplication *app(const std::string &suffix) const
    {
        for (const AppsApplication &a : inventory.apps) {
            // Matches the end of the path, and the first hit wins. Tests dereference the result
            // directly, so the suffix must name a bundle that was listed.
            if (a.id.ends_with(suffix))
                return &a;
        }
        return nullptr;
    }
};

// A failed scan is recorded as a test failure and gives an empty inventory, in which app() finds
// nothing.
Scanned scan(const AppsConfiguration &configuration)
{
    auto result = AppsInventory {configuration}.scan();
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    return {result ? *result : AppsInventoryResult {}};
}

// Returns the first item whose path ends with the suffix, so with an ambiguous suffix the order of
// the items decides.
const AppsAssociatedItem *item(const AppsAssociatedResult &result, const std::string &suffix)
{
    for (const AppsAssociatedItem &i : result.items) {
        if (i.id.ends_with(suffix))
            return &i;
    }
    return nullptr;
}

TEST(AppsAssociatedDataTest, EveryRowOfTheTableIsFoundWithItsEvidence)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    fixture.makeBundle("Applications/Example.app", exampleID);
    RelatedHome {fixture}.fill(exampleID);
    // A second identifier with the same set of files. None of them may appear, since the items are
    // compared with the table one by one.
    RelatedHome {fixture}.fill("com.example.other");
    AppsConfiguration configuration = fixture.configuration();
    const Scanned scanned = scan(configuration);
    // With an incomplete owner inventory, items would carry the reason that another copy may still
    // use them, and the empty reasons expected below wouldn't hold.
    ASSERT_TRUE(scanned.inventory.ownerInventoryIsComplete);
    const AppsApplication &app = *scanned.app("Example.app");

    std::vector<AppsScanProgress> reports;
    const auto result = AppsAssociatedData {configuration}.scan(
        app, scanned.inventory, [&](const AppsScanProgress &p) { reports.push_back(p); });
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->appID, app.id);
    EXPECT_EQ(result->inventoryID, scanned.inventory.id);
    // The unchecked container is named.
    EXPECT_EQ(result->coverageNotes,
        std::vector<std::string> {fixture.home() + "/Library/Containers/" + exampleID
            + "\nSome app containers weren't checked, so their sizes aren't included."});
    EXPECT_TRUE(result->issues.empty());
    // The coverage note alone makes the result incomplete, although there are no issues.
    EXPECT_FALSE(result->isComplete);
    // Twelve Library rows (the container is not measured) and four cache roots, found or not.
    EXPECT_EQ(reports.size(), 16u);

    const std::string home = fixture.home() + "/Library/";
    struct Row {
        std::string path;
        AppsAssociatedKind kind;
        // True for regular files; only these carry a content hash, folders don't.
        bool file;
    };
    // Listed in the order of the result, because rows are compared by index. These are the twelve
    // Library rows and the one cache root that has a folder for the identifier; the other three
    // roots are reported as progress but give no item.
    const Row rows[] = {
        {home + "Application Scripts/" + exampleID, AppsAssociatedKind::appScripts, false},
        {home + "Application Support/" + exampleID, AppsAssociatedKind::appSupport, false},
        {home + "Autosave Information/" + exampleID, AppsAssociatedKind::autosave, false},
        {home + "Caches/" + exampleID, AppsAssociatedKind::cache, false},
        {home + "Cookies/" + exampleID + ".binarycookies", AppsAssociatedKind::cookies, true},
        {home + "HTTPStorages/" + exampleID, AppsAssociatedKind::httpStorage, false},
        {home + "HTTPStorages/" + exampleID + ".binarycookies", AppsAssociatedKind::httpStorage, true},
        {home + "Logs/" + exampleID, AppsAssociatedKind::logs, false},
        {home + "Preferences/" + exampleID + ".plist", AppsAssociatedKind::preferences, true},
        {home + "Saved Application State/" + exampleID + ".savedState", AppsAssociatedKind::savedState, false},
        {home + "SyncedPreferences/" + exampleID + ".plist", AppsAssociatedKind::syncedPreferences, true},
        {home + "WebKit/" + exampleID, AppsAssociatedKind::webKit, false},
        {fixture / "var/T/" + exampleID, AppsAssociatedKind::temporaryCache, false},
    };
    // Fatal on purpose: the loop below indexes the items by the length of the table.
    ASSERT_EQ(result->items.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const AppsAssociatedItem &found = result->items[i];
        const Row &row = rows[i];
        EXPECT_EQ(found.id, row.path);
        EXPECT_EQ(found.kind, row.kind) << row.path;
        EXPECT_EQ(found.evidence, row.kind == AppsAssociatedKind::temporaryCache
                ? "Exact application identifier in a private runtime cache folder"
                : "Exact application identifier")
            << row.path;
        EXPECT_EQ(found.confidence, AppsAssociationConfidence::strong);
        EXPECT_TRUE(found.allowsRemoval && found.defaultSelected) << row.path;
        EXPECT_FALSE(found.protection) << row.path;
        EXPECT_TRUE(found.reasons.empty()) << row.path;
        // One bundle carries the identifier, so it is the sole owner. Two bundles with the same
        // identifier would both be listed.
        EXPECT_EQ(found.ownerAppIDs, std::set<std::string> {app.id});
        EXPECT_EQ(found.ownerBundleID, exampleID);
        EXPECT_EQ(found.size.state, AppsMeasurementState::complete);
        EXPECT_EQ(found.contentSHA256.has_value(), row.file) << row.path;
    }
    // The hash covers the file's bytes, here the text written by fill().
    EXPECT_EQ(item(*result, ".plist")->contentSHA256, sha256Hex("prefs of " + exampleID));
    EXPECT_EQ(result->items.front().displayName, exampleID);

    // A granted container is measured, and nothing else keeps the result from being complete.
    configuration.environment.grantedContainerRoots = {fixture.home() + "/Library/Containers"};
    const auto granted = AppsAssociatedData {configuration}.scan(app, scanned.inventory);
    ASSERT_TRUE(granted.has_value());
    ASSERT_NE(item(*granted, "Containers/" + exampleID), nullptr);
    EXPECT_EQ(item(*granted, "Containers/" + exampleID)->kind, AppsAssociatedKind::container);
    EXPECT_TRUE(granted->isComplete);

    // No container at all (as on most Linux homes): nothing went unchecked.
    configuration.environment.grantedContainerRoots.clear();
    std::filesystem::remove_all(fixture.home() + "/Library/Containers/" + exampleID);
    const auto without = AppsAssociatedData {configuration}.scan(app, scanned.inventory);
    ASSERT_TRUE(without.has_value());
    EXPECT_TRUE(without->coverageNotes.empty());
    EXPECT_TRUE(without->isComplete);
}

TEST(AppsAssociatedDataTest, ProtectionsAndReasons)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    // Two bundles with one identifier make their data shared.
    fixture.makeBundle("Applications/Copy1.app", "com.example.shared");
    fixture.makeBundle("Applications/Copy2.app", "com.example.shared");
    fixture.makeBundle("Applications/Chrome.app", "com.google.Chrome");
    fixture.makeBundle("Applications/Safari.app", "com.apple.Safari");
    fixture.makeBundle("Applications/Group.app", "group.example.thing");
    fixture.makeBundle("Applications/Runs.app", "com.example.runs");
    fixture.makeBundle("Applications/Self.app", "com.example.self");
    // One cache folder for each identifier, so every scan below gives exactly one item to examine.
    for (const char *id : {"com.example.shared", "com.google.Chrome", "com.apple.Safari", "group.example.thing",
             "com.example.runs", "com.example.self"})
        fixture.writeFile(std::string("home/Library/Caches/") + id + "/c", "c");
    AppsConfiguration configuration = fixture.configuration();
    // Points at the executable inside the bundle, so the application has to be recognised from a
    // path within it.
    configuration.environment.selfApplicationURL = fixture / "Applications/Self.app/Contents/MacOS/main";
    const Scanned scanned = scan(configuration);
    // Set after the inventory was taken, so the association scan has to ask for the running
    // applications itself. The extra "./" checks that differently spelled paths of one bundle are
    // treated as equal.
    fixture.setRunning({{fixture / "Applications/./Runs.app", std::nullopt, 7}});

    struct Case {
        const char *bundle;
        std::vector<std::string> reasons;
        std::optional<AppsDataProtection> protection;
    };
    // Reasons add up, while protection holds a single value: Safari gives the system reason and
    // then the personal one, and ends as personal. A running application has a reason but no
    // protection.
    const Case cases[] = {
        {"Copy1.app", {"Shared by more than one copy of this app, so it isn't selected."}, AppsDataProtection::shared},
        {"Chrome.app", {"May hold browsing data or sign-ins. Check before removing."}, AppsDataProtection::personal},
        {"Safari.app",
            {"Used by the system or shared with other apps, so it's protected.",
                "May hold browsing data or sign-ins. Check before removing."},
            AppsDataProtection::personal},
        {"Group.app", {"Used by the system or shared with other apps, so it's protected."}, AppsDataProtection::system},
        {"Runs.app", {"Quit the app before removing its files."}, std::nullopt},
        {"Self.app", {"Quarnvel's own data can't be removed here."}, AppsDataProtection::system},
    };
    for (const Case &c : cases) {
        const auto result = AppsAssociatedData {configuration}.scan(*scanned.app(c.bundle), scanned.inventory);
        ASSERT_TRUE(result.has_value()) << c.bundle;
        ASSERT_EQ(result->items.size(), 1u) << c.bundle;
        const AppsAssociatedItem &found = result->items[0];
        EXPECT_EQ(found.reasons, c.reasons) << c.bundle;
        EXPECT_EQ(found.protection, c.protection) << c.bundle;
        // One reason is enough to prevent removal and preselection, even without a protection, as
        // Runs.app shows.
        EXPECT_FALSE(found.allowsRemoval || found.defaultSelected) << c.bundle;
    }
    const auto shared = AppsAssociatedData {configuration}.scan(*scanned.app("Copy2.app"), scanned.inventory);
    // The loop scanned Copy1 and this scans Copy2; both copies are named as owners whichever one
    // was asked about.
    EXPECT_EQ(shared->items[0].ownerAppIDs,
        (std::set<std::string> {scanned.app("Copy1.app")->id, scanned.app("Copy2.app")->id}));

    // A copy that differs only in the completeness flag, so the added reason can have no other
    // cause. It comes before the system reason and leaves the protection as system.
    AppsInventoryResult uncovered = scanned.inventory;
    uncovered.ownerInventoryIsComplete = false;
    const auto unverified = AppsAssociatedData {configuration}.scan(*scanned.app("Group.app"), uncovered);
    EXPECT_EQ(unverified->items[0].reasons, (std::vector<std::string> {"Another copy of this app may still use it.",
                                                "Used by the system or shared with other apps, so it's protected."}));
    EXPECT_EQ(unverified->items[0].protection, AppsDataProtection::system);
}

TEST(AppsAssociatedDataTest, LinkedFilesTypeMismatchesAndRoots)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    fixture.makeBundle("Applications/Example.app", exampleID);
    fixture.writeFile("home/Library/Preferences/" + exampleID + ".plist", "p", 0600);
    // A second hard link raises the link count to 2, even though the other name lies outside the
    // Library.
    ASSERT_EQ(::link((fixture / ("home/Library/Preferences/" + exampleID + ".plist")).c_str(),
                  (fixture / "home/second-link").c_str()),
        0);
    // A folder where a regular file is expected. The symbolic link below is the opposite case: its
    // target is a real folder, but the link itself is neither folder nor file and isn't followed.
    fixture.makeFolder("home/Library/SyncedPreferences/" + exampleID + ".plist");
    fixture.writeFile("elsewhere/cache", "c");
    fixture.makeFolder("home/Library/Caches");
    fixture.makeSymlink(fixture / "elsewhere", "home/Library/Caches/" + exampleID);
    fixture.writeFile("var/T/" + exampleID + "/t", "t");
    AppsConfiguration configuration = fixture.configuration();
    // Replaces the cache roots with four: the good one twice, one outside the fixture's namespace,
    // and one inside it with a name that isn't accepted.
    configuration.environment.darwinCacheRoots = [&fixture] {
        return std::vector<std::string> {fixture / "var/T", fixture / "var/T", "/tmp/T", fixture / "var/Y"};
    };
    const Scanned scanned = scan(configuration);
    const auto result = AppsAssociatedData {configuration}.scan(*scanned.app("Example.app"), scanned.inventory);
    ASSERT_TRUE(result.has_value()) << result.error().message();

    const std::string single = "An associated file must be a bounded, privately owned, single-link regular file.";
    // The suffix also fits the SyncedPreferences path. The Preferences item is found because it
    // sorts first.
    const AppsAssociatedItem *linked = item(*result, "Preferences/" + exampleID + ".plist");
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->reasons, std::vector<std::string> {single});
    EXPECT_EQ(linked->protection, AppsDataProtection::unverified);
    // A refused file isn't hashed.
    EXPECT_FALSE(linked->contentSHA256);
    EXPECT_FALSE(linked->allowsRemoval);
    for (const char *mismatched : {"SyncedPreferences/com.example.app.plist", "Caches/com.example.app"}) {
        const AppsAssociatedItem *found = item(*result, mismatched);
        ASSERT_NE(found, nullptr) << mismatched;
        EXPECT_EQ(found->reasons, std::vector<std::string> {"Not a regular folder or file, so it's skipped."});
        EXPECT_EQ(found->protection, AppsDataProtection::unverified);
        EXPECT_FALSE(found->allowsRemoval);
    }
    // The repeated root gives one item; the roots outside the namespace or with other names give issues.
    EXPECT_EQ(std::count_if(result->items.begin(), result->items.end(),
                  [](const AppsAssociatedItem &i) { return i.kind == AppsAssociatedKind::temporaryCache; }),
        1);
    const std::string outside = "A temporary-cache root is outside the verified account namespace.";
    // The two wrong roots and the hard-linked file are reported as issues. The type mismatches are
    // not: they show only in the reasons of their items.
    EXPECT_EQ(result->issues, (std::vector<AppsIssue> {{"/tmp/T", outside}, {fixture / "var/Y", outside},
                                  {fixture.home() + "/Library/Preferences/" + exampleID + ".plist", single}}));
    EXPECT_FALSE(result->isComplete);
}

TEST(AppsAssociatedDataTest, OnlyAReviewedApplicationWithAValidIdentifier)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AppsFixture fixture;
    fixture.makeBundle("Applications/Example.app", exampleID);
    fixture.makeBundle("Applications/NoID.app", {{"CFBundleName", "x"}});
    const AppsConfiguration configuration = fixture.configuration();
    const Scanned scanned = scan(configuration);
    const AppsApplication &app = *scanned.app("Example.app");
    // One refusal covers every case below, so the message doesn't tell which check failed.
    const AppsError refusal = AppsError::refused(
        "Associated data needs an application from this reviewed inventory with a valid application identifier.");
    struct Case {
        const char *what;
        void (*change)(AppsApplication &);
    };
    // Each change breaks a single tie between the application and the inventory. In the last case
    // url gains "/.", which still names the same folder, while id gains "x", so the two no longer
    // agree.
    const Case cases[] = {
        {"changed digest", [](AppsApplication &a) { a.metadataDigest = std::string(64, '0'); }},
        {"changed snapshot", [](AppsApplication &a) { a.snapshot.records.pop_back(); }},
        {"other identifier", [](AppsApplication &a) { a.bundleID = "com.example.other"; }},
        {"id not its url", [](AppsApplication &a) { a.url += "/."; a.id += "x"; }},
    };
    for (const Case &c : cases) {
        // Changes a copy, so the original stays valid for the scan that must succeed afterwards.
        AppsApplication changed = app;
        c.change(changed);
        EXPECT_EQ(AppsAssociatedData {configuration}.scan(changed, scanned.inventory).error(), refusal) << c.what;
    }
    // This bundle is in the inventory unchanged; the missing identifier alone leads to the
    // refusal.
    EXPECT_EQ(AppsAssociatedData {configuration}.scan(*scanned.app("NoID.app"), scanned.inventory).error(), refusal);
    // The unchanged application is accepted. Having no related files gives an empty result, not an
    // error.
    const auto nothing = AppsAssociatedData {configuration}.scan(app, scanned.inventory);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->items.empty());
    std::stop_source stop;
    // Requested before the scan begins, which must then answer as cancelled rather than with an
    // empty result.
    stop.request_stop();
    EXPECT_TRUE(AppsAssociatedData {configuration}.scan(app, scanned.inventory, {}, stop.get_token()).error().isCancelled());
}

TEST(AppsAssociatedDataTest, RulesAndHashing)
{
    AppsFixture fixture;
    AppsConfiguration configuration = fixture.configuration();
    const std::string lib = fixture.home() + "/Library/";
    struct Case {
        std::string path;
        AppsAssociatedKind kind;
        std::string id;
        std::optional<std::uint32_t> type;
    };
    // A file type is returned only when the path is exactly the one that the kind and identifier
    // lead to. "com.x.yz" isn't accepted for "com.x.y", an identifier with a leading space is
    // refused, and a right path with the wrong kind gives nothing. HTTPStorages allows two forms:
    // the plain name must be a folder, the .binarycookies name a file.
    const Case cases[] = {
        {lib + "Preferences/com.x.y.plist", AppsAssociatedKind::preferences, "com.x.y", S_IFREG},
        {lib + "HTTPStorages/com.x.y", AppsAssociatedKind::httpStorage, "com.x.y", S_IFDIR},
        {lib + "HTTPStorages/com.x.y.binarycookies", AppsAssociatedKind::httpStorage, "com.x.y", S_IFREG},
        {lib + "Preferences/com.x.y.plist", AppsAssociatedKind::cache, "com.x.y", std::nullopt},
        {lib + "Caches/com.x.y", AppsAssociatedKind::cache, " com.x.y", std::nullopt},
        {lib + "Caches/com.x.yz", AppsAssociatedKind::cache, "com.x.y", std::nullopt},
        {fixture / "var/T/com.x.y", AppsAssociatedKind::temporaryCache, "com.x.y", S_IFDIR},
        {fixture / "var/T/com.x.y", AppsAssociatedKind::cache, "com.x.y", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsAssociationRules::expectedType(c.path, c.kind, c.id, configuration), c.type) << c.path;
    // The twelve Library rows of the first test and the container.
    EXPECT_EQ(AppsAssociationRules::homeCandidates("/h", "com.x.y").size(), 13u);
    // The first path lies in the right place under a name that isn't accepted; the second has an
    // accepted name outside the fixture.
    EXPECT_FALSE(AppsAssociationRules::approvedDarwinRoot(fixture / "var/Z", configuration));
    EXPECT_FALSE(AppsAssociationRules::approvedDarwinRoot("/var/T", configuration));

    // Growing and shrinking while hashing, and a file whose record changed before.
    const std::string content(200'000, 'h');
    // Each change resizes the file by its path while it is open for hashing: 200,000 bytes become
    // 300,000 or 70,000.
    struct Change {
        const char *what;
        void (*change)(const std::string &path);
        std::string refusal;
    };
    const Change changes[] = {
        {"grows", [](const std::string &p) { ::truncate(p.c_str(), 300'000); }, "The associated file grew during hashing."},
        {"shrinks", [](const std::string &p) { ::truncate(p.c_str(), 70'000); },
            "The associated file changed length during hashing."},
    };
    for (const Change &c : changes) {
        // Written anew for each case, since the one before left the file at another size.
        fixture.writeFile("hashed", content, 0600);
        const std::string path = fixture / "hashed";
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        bool changed = false;
        // The callback is called while the hash is under way, and std::exchange lets only its
        // first call make the change.
        const auto hash = AppsAssociationRules::regularFileHash(fd.get(), ::getuid(), {}, [&](std::int64_t) {
            if (!std::exchange(changed, true))
                c.change(path);
        });
        EXPECT_EQ(hash.error(), AppsError::refused(c.refusal)) << c.what;
    }
    fixture.writeFile("hashed", content, 0600);
    // The record describes the file as measured. Hashing by path compares the file with it, so it
    // has to be taken after the last write.
    const auto record = AppsFS::measure(fixture / "hashed", configuration)->snapshot.records[0];
    EXPECT_EQ(AppsAssociationRules::regularFileHash(fixture / "hashed", record, ::getuid()), sha256Hex(content));
    // An unexpected owner gives the same refusal as a changed record, though the file itself
    // hasn't changed.
    EXPECT_EQ(AppsAssociationRules::regularFileHash(fixture / "hashed", record, ::getuid() + 1).error(),
        AppsError::refused("The associated file changed before hashing."));
    bool rewritten = false;
    // Changing the mode leaves the content alone, so the refusal shows that the file's record is
    // compared again after reading, not just its length.
    EXPECT_EQ(AppsAssociationRules::regularFileHash(fixture / "hashed", record, ::getuid(), {}, [&](std::int64_t) {
        if (!std::exchange(rewritten, true))
            ::chmod((fixture / "hashed").c_str(), 0400);
    }).error(),
        AppsError::refused("The associated file changed during hashing."));
    // A missing file is a filesystem error carrying ENOENT, unlike the refusals given for files
    // that exist but don't match.
    EXPECT_EQ(AppsAssociationRules::regularFileHash(fixture / "missing", record, ::getuid()).error(),
        AppsError::filesystem("Cannot pin the associated file.", ENOENT));
}

} // namespace
} // namespace quarnvel::test
