/*
 * Checks the in-memory side of the inventory: which application may be removed, how search and
 * sorting pick and order the list, and how an inventory is copied without some of its
 * applications. No test here reads a disk; records are built by hand through removable() and then
 * altered in the one respect under test. ids() reduces a filtered list to its identifiers, so a
 * comparison covers both membership and order. The last test also counts receipts by status and
 * pins a few titles.
 */
#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsRemovalPlan.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

// Starts from a record that passes allowsRemoval(), so a case that breaks one field shows that
// this field alone is enough to refuse. The id doubles as url, display name and search name until
// a test overrides them.
AppsApplication removable(std::string id)
{
    AppsApplication app;
    app.id = id;
    app.url = id;
    app.displayName = id;
    app.searchNames = {id};
    app.metadataIsComplete = true;
    app.size.state = AppsMeasurementState::complete;
    app.snapshot.isComplete = true;
    return app;
}

// Keeps the order of the input, which is what the sort tests compare.
std::vector<std::string> ids(const std::vector<AppsApplication> &apps)
{
    std::vector<std::string> out;
    for (const AppsApplication &app : apps)
        out.push_back(app.id);
    return out;
}

TEST(AppsModelTest, RemovalNeedsAQuietCompletelyMeasuredApplication)
{
    struct Case {
        const char *what;
        void (*change)(AppsApplication &);
        bool allows;
    };
    const Case cases[] = {
        {"clean", [](AppsApplication &) {}, true},
        {"restricted", [](AppsApplication &a) { a.restriction = "No."; }, false},
        {"running", [](AppsApplication &a) { a.isRunning = true; }, false},
        {"metadata", [](AppsApplication &a) { a.metadataIsComplete = false; }, false},
        {"partial size", [](AppsApplication &a) { a.size.state = AppsMeasurementState::partial; }, false},
        {"incomplete snapshot", [](AppsApplication &a) { a.snapshot.isComplete = false; }, false},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so a change from one row cannot cause the refusal of the next.
        AppsApplication app = removable("/Applications/A.app");
        c.change(app);
        EXPECT_EQ(app.allowsRemoval(), c.allows) << c.what;
    }
}

TEST(AppsModelTest, SearchFoldsCaseAndDiacriticsOverIdentifierAndNames)
{
    AppsInventoryResult inventory;
    AppsApplication safari = removable("/Applications/Safari.app");
    safari.displayName = "Safari";
    safari.searchNames = {"Safari", "Safari", "com.apple.Safari"};
    safari.bundleID = "com.apple.Safari";
    // Set so that the query "17.2" can show that the version is not searched: it appears in no
    // search name and must find nothing.
    safari.version = "17.2";
    AppsApplication cafe = removable("/Applications/Café.app");
    // Folding has to work on both sides. The plain query "cafe" must find the accented name here,
    // and the accented query "résumé" must find the plain "Resume" below.
    cafe.searchNames = {"Café"};
    AppsApplication plain = removable("/Applications/Resume.app");
    plain.searchNames = {"Resume"};
    AppsApplication noID = removable("/Applications/Tool.app");
    // The empty search name must not count as a match for arbitrary text: "17.2" is expected to
    // find nothing although this application is in the list.
    noID.searchNames = {"Tool", "Tool", ""};
    inventory.apps = {safari, cafe, plain, noID};

    struct Case {
        const char *query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"  SAFARI\n", {safari.id}},
        {"cafe", {cafe.id}},
        {"résumé", {plain.id}},
        {"tool", {noID.id}},
        {"17.2", {}},
        {"com.apple", {safari.id}},
        {"", {safari.id, cafe.id, plain.id, noID.id}},
        {"   ", {safari.id, cafe.id, plain.id, noID.id}},
    };
    for (const Case &c : cases) {
        // Ties in the size sort keep id order: every size here is 0.
        std::vector<std::string> expected = c.expected;
        // The rows list ids in inventory order, Safari, Café, Resume, Tool; the filter returns
        // them by id, so the blank queries expect Café, Resume, Safari, Tool.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids(inventory.filtered(c.query, AppsSort::size, true)), expected) << c.query;
    }
}

TEST(AppsModelTest, SortsPutDatedFirstAndBreakTiesById)
{
    // Only a and c get a date, one hour apart. The undated b and d must come last in both
    // directions: a, c, b, d ascending and c, a, b, d descending.
    const Date day = Date {} + std::chrono::hours(24 * 20000);
    AppsInventoryResult inventory;
    AppsApplication a = removable("/A/a.app");
    AppsApplication b = removable("/A/b.app");
    AppsApplication c = removable("/A/c.app");
    AppsApplication d = removable("/A/d.app");
    a.lastUsed = day;
    c.lastUsed = day + std::chrono::hours(1);
    // a and b tie at 5 bytes. Descending gives d, a, b, c, with a still before b, so a descending
    // sort is not simply the ascending list reversed.
    a.size.allocatedBytes = 5;
    b.size.allocatedBytes = 5;
    c.size.allocatedBytes = 1;
    d.size.allocatedBytes = 9;
    // Digits compare by value: as plain text "App 10" would sort before "App 2", but 2 must come
    // before 10.
    a.displayName = "App 10";
    b.displayName = "app 2";
    c.displayName = "Zed";
    d.displayName = "App 2";
    // Filled in reverse id order, so a tie left in input order would show up as d, c, b, a.
    inventory.apps = {d, c, b, a};

    struct Case {
        AppsSort sort;
        bool ascending;
        std::vector<std::string> expected;
    };
    // No application has an installedAt date, so that row is decided by ids alone, ascending even
    // though the sort is descending.
    const Case cases[] = {
        {AppsSort::lastUsed, true, {a.id, c.id, b.id, d.id}},
        {AppsSort::lastUsed, false, {c.id, a.id, b.id, d.id}},
        {AppsSort::installedAt, false, {a.id, b.id, c.id, d.id}},
        {AppsSort::size, true, {c.id, a.id, b.id, d.id}},
        {AppsSort::size, false, {d.id, a.id, b.id, c.id}},
        // "app 2" and "App 2" are equal names, so their ids decide; both precede "App 10".
        {AppsSort::name, true, {b.id, d.id, a.id, c.id}},
        {AppsSort::name, false, {c.id, a.id, b.id, d.id}},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(ids(inventory.filtered("", test.sort, test.ascending)), test.expected)
            << toString(test.sort) << (test.ascending ? " ascending" : " descending");
    }
}

TEST(AppsModelTest, RemovingCopiesUnderANewIdentifier)
{
    AppsInventoryResult inventory;
    inventory.apps = {removable("/Applications/A.app"), removable("/Applications/B.app")};
    // The url is spelled differently from the id while the call below passes the id, so a plain
    // text comparison against the url would leave B in the list.
    inventory.apps[1].url = "/Applications/./B.app";
    inventory.isComplete = true;
    inventory.coverageNotes = {"note"};

    const AppsInventoryResult same = inventory.removing({});
    // Even removing nothing yields a new identifier. Related data is tied to an inventory by that
    // identifier, so results gathered for the old list do not pass as belonging to the copy.
    EXPECT_NE(same.id, inventory.id);
    EXPECT_EQ(same.apps, inventory.apps);
    const AppsInventoryResult without = inventory.removing({"/Applications/B.app"});
    EXPECT_EQ(ids(without.apps), std::vector<std::string> {"/Applications/A.app"});
    EXPECT_TRUE(without.isComplete);
    EXPECT_EQ(without.coverageNotes, inventory.coverageNotes);

    AppsRemovalResult result;
    // Only the two trashed receipts count. All four share one id, so the count is of receipts and
    // not of distinct items.
    for (AppsTrashStatus status :
        {AppsTrashStatus::trashed, AppsTrashStatus::kept, AppsTrashStatus::trashed, AppsTrashStatus::failed})
        result.receipts.push_back({"id", "/x", std::nullopt, status, 0, ""});
    EXPECT_EQ(result.trashedCount(), 2);
    EXPECT_EQ(title(AppsAssociatedKind::savedState), "Window restore data");
    EXPECT_EQ(title(AppsAssociatedKind::temporaryCache), "Temporary files");
    EXPECT_EQ(title(AppsAssociatedKind::startsAtLogin), "Starts at login");
}

} // namespace
} // namespace quarnvel::test
