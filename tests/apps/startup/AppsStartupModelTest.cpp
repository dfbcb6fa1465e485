/*
 * Checks the startup item model on hand-built values: enumeration names, equality, the description
 * line, search and filters, pruning after applications are removed, and the default configuration.
 * The search and pruning tests put items from a small factory into a scan result and compare the
 * ids that come back, so the id ties input to expectation. The tests pass nothing to one another
 * and do not depend on their order.
 */
#include "StartupFixture.h"
#include "apps/startup/AppsStartupItem.h"
#include "apps/startup/AppsStartupTrash.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quarnvel::test {
namespace {

AppsStartupItem item(std::string id, std::string name)
{
    AppsStartupItem item;
    item.id = std::move(id);
    item.displayName = std::move(name);
    return item;
}

// Keeps the order of the items, so comparing ids also checks that filtering and removing do not
// reorder them.
std::vector<std::string> ids(const std::vector<AppsStartupItem> &items)
{
    std::vector<std::string> out;
    for (const AppsStartupItem &i : items)
        out.push_back(i.id);
    return out;
}

TEST(AppsStartupModelTest, EnumerationsRoundTripTheirCaseNames)
{
    for (AppsStartupKind kind : allAppsStartupKinds)
        EXPECT_EQ(appsStartupFromString<AppsStartupKind>(toString(kind)), kind);
    for (AppsStartupGroup group : allAppsStartupGroups)
        EXPECT_EQ(appsStartupFromString<AppsStartupGroup>(toString(group)), group);
    for (AppsStartupFilter filter : allAppsStartupFilters)
        EXPECT_EQ(appsStartupFromString<AppsStartupFilter>(toString(filter)), filter);
    // A round trip passes with whatever spelling toString uses, so these two lines pin the written
    // names themselves.
    EXPECT_EQ(appsStartupFromString<AppsStartupStatus>("requiresApproval"), AppsStartupStatus::requiresApproval);
    EXPECT_EQ(appsStartupFromString<AppsStartupSource>("backgroundTask"), AppsStartupSource::backgroundTask);
    EXPECT_FALSE(appsStartupFromString<AppsStartupKind>("LoginItem"));
    EXPECT_FALSE(appsStartupFromString<AppsStartupStatus>(""));
}

TEST(AppsStartupModelTest, DomainsActionsAndAccessCompareByCaseAndPayload)
{
    // A uid of 0 is a real payload, giving gui/0, and must not collapse into the system domain
    // even though both belong to root.
    EXPECT_EQ(AppsStartupDomain::gui(0).target(), "gui/0");
    EXPECT_EQ(AppsStartupDomain::gui(501).target(), "gui/501");
    EXPECT_EQ(AppsStartupDomain::system().target(), "system");
    EXPECT_NE(AppsStartupDomain::gui(0), AppsStartupDomain::system());
    EXPECT_NE(AppsStartupDomain::gui(501), AppsStartupDomain::gui(502));
    EXPECT_NE(AppsStartupAction::setEnabled(true), AppsStartupAction::setEnabled(false));
    EXPECT_NE(AppsStartupAction::setEnabled(false), AppsStartupAction::remove());
    EXPECT_EQ(AppsStartupBackgroundAccess::failed("a"), AppsStartupBackgroundAccess::failed("a"));
    EXPECT_NE(AppsStartupBackgroundAccess::failed("a"), AppsStartupBackgroundAccess::failed("b"));
    EXPECT_NE(AppsStartupBackgroundAccess::available(), AppsStartupBackgroundAccess::requiresAuthorization());
}

// The parts come in a fixed order, kind, reason for keeping, missing program, joined by a middle
// dot. A part that does not apply leaves no separator behind: without a reason, the missing
// program follows the kind directly.
TEST(AppsStartupModelTest, DetailJoinsKindReasonAndMissingProgram)
{
    AppsStartupItem daemon = item("launchd:/Library/LaunchDaemons/a.plist", "a");
    daemon.kind = AppsStartupKind::launchDaemon;
    EXPECT_EQ(daemon.detail(), "Background service, all users");
    daemon.programMissing = true;
    EXPECT_EQ(daemon.detail(), "Background service, all users · Its program is gone");
    daemon.keepReason = "Part of macOS";
    EXPECT_EQ(daemon.detail(), "Background service, all users · Part of macOS · Its program is gone");
    EXPECT_EQ(detailText(AppsStartupKind::unknown), "Other startup item");
}

TEST(AppsStartupModelTest, FilteredSearchesFourTextsAndAppliesTheFilter)
{
    AppsStartupScanResult result;
    AppsStartupItem labelled = item("a", "Alpha");
    labelled.label = "com.example.Updater";
    labelled.status = AppsStartupStatus::enabled;
    labelled.lastExitCode = -9;
    AppsStartupItem plain = item("b", "Beta");
    plain.runningPID = 12;
    plain.lastExitCode = 0;
    plain.canRemove = true;
    AppsStartupItem app = item("c", "Gamma");
    app.associatedAppURL = "/Applications/Sync Tool.app";
    app.url = "/Library/LaunchAgents/c.plist";
    app.keepReason = "Manage in startup settings";
    app.programMissing = true;
    AppsStartupItem record = item("d", "Delta");
    record.source = AppsStartupSource::backgroundTask;
    record.keepReason = "Something else";
    result.items = {labelled, plain, app, record};

    struct Case {
        std::string query;
        AppsStartupFilter filter;
        std::vector<std::string> expected;
    };
    // The query is trimmed and compared without regard to case, so whitespace alone matches all
    // four items. For the error filter, a qualifies through exit code -9 and c through its missing
    // program, while b's exit code 0 does not count. For settings, c qualifies through its reason
    // and d through its source. The last row shows that query and filter must both hold: d matches
    // the text but is not enabled.
    const Case cases[] = {
        {" \n\t", AppsStartupFilter::all, {"a", "b", "c", "d"}},
        {"  COM.EXAMPLE.UPDATER ", AppsStartupFilter::all, {"a"}},
        {"beta", AppsStartupFilter::all, {"b"}},
        {"sync tool", AppsStartupFilter::all, {"c"}},
        {"launchagents/c", AppsStartupFilter::all, {"c"}},
        {"", AppsStartupFilter::enabled, {"a"}},
        {"", AppsStartupFilter::manageable, {"b"}},
        {"", AppsStartupFilter::running, {"b"}},
        {"", AppsStartupFilter::error, {"a", "c"}},
        {"", AppsStartupFilter::settings, {"c", "d"}},
        {"delta", AppsStartupFilter::enabled, {}},
    };
    // The keys are prepared once and reused for each query. The direct and the prepared search
    // must agree in content and order.
    const std::vector<AppsListKeys> keys = result.listKeys();
    for (const Case &c : cases) {
        EXPECT_EQ(ids(result.filtered(c.query, c.filter)), c.expected) << c.query << "/" << toString(c.filter);
        std::vector<std::string> prepared;
        for (const std::size_t i : result.filteredPositions(c.query, c.filter, keys))
            prepared.push_back(result.items[i].id);
        EXPECT_EQ(prepared, c.expected) << "prepared keys: " << c.query << "/" << toString(c.filter);
    }
    // Keys have to line up with the items, so an empty key list for four items throws instead of
    // matching nothing.
    EXPECT_THROW((void)result.filteredPositions("", AppsStartupFilter::all, {}), std::invalid_argument);
}

TEST(AppsStartupModelTest, RemovingDropsTheRemovedApplicationsItems)
{
    AppsStartupScanResult result;
    // Dropped because its own file lies inside the removed application, although the predicate
    // below says that file exists.
    AppsStartupItem inside = item("embedded", "Helper");
    inside.url = "/Applications/Tool.app/Contents/Library/LoginItems/Helper.app";
    inside.associatedAppURL = "/Applications/Tool.app";
    // Kept: the application is only associated with it, and its plist lies outside the bundle and
    // still exists.
    AppsStartupItem agent = item("agent", "Agent");
    agent.url = "/home/u/Library/LaunchAgents/com.tool.agent.plist";
    agent.associatedAppURL = "/Applications/Tool.app";
    // With no file of its own, the associated application decides; the trailing slash must not
    // prevent the match.
    AppsStartupItem record = item("record", "Record");
    record.associatedAppURL = "/Applications/Tool.app/";
    // Dropped only because the predicate reports its plist as missing; it names no application.
    AppsStartupItem gone = item("gone", "Gone");
    gone.url = "/home/u/Library/LaunchAgents/gone.plist";
    AppsStartupItem other = item("other", "Other");
    other.associatedAppURL = "/Applications/Toolbox.app";
    result.items = {inside, agent, record, gone, other};
    const auto exists = [](const std::string &path) { return !path.ends_with("gone.plist"); };

    // With no removed applications the result comes back unchanged: even the gone item stays,
    // despite its missing plist.
    EXPECT_EQ(result.removing({}, exists), result);
    // The dot component has to be normalised away for the path to match. The pruned result keeps
    // the id of the one it came from.
    const AppsStartupScanResult pruned = result.removing({"/Applications/./Tool.app"}, exists);
    EXPECT_EQ(pruned.id, result.id);
    EXPECT_EQ(ids(pruned.items), (std::vector<std::string> {"agent", "other"}));
}

TEST(AppsStartupModelTest, NamespaceIdentityNamesHomeUidAndFixture)
{
    AppsStartupConfiguration production = AppsStartupConfiguration::production();
    // The identity is home, uid and either production or the fixture root, separated by NUL bytes,
    // which cannot occur in a path. The separators are built with a count because a plain "\0"
    // literal would convert to an empty string.
    EXPECT_EQ(production.namespaceIdentity(),
        production.home + std::string(1, '\0') + std::to_string(::getuid()) + std::string(1, '\0') + "production");
    ASSERT_EQ(production.roots.size(), 3u);
    EXPECT_EQ(production.roots[0].url, production.home + "/Library/LaunchAgents");
    EXPECT_EQ(production.roots[0].ownerUID, ::getuid());
    // Both shared folders expect uid 0 as owner, yet their domains differ: agents belong to the
    // user's gui domain, daemons to system.
    EXPECT_EQ(production.roots[1], (AppsStartupRoot {"/Library/LaunchAgents", AppsStartupDomain::gui(::getuid()), 0}));
    EXPECT_EQ(production.roots[2], (AppsStartupRoot {"/Library/LaunchDaemons", AppsStartupDomain::system(), 0}));
    EXPECT_EQ(production.maximumEntries, 10'000);
    EXPECT_EQ(production.maximumMetadataBytes, 1'048'576);
    EXPECT_FALSE(production.isFixture());

    AppsStartupConfiguration fixture = production;
    fixture.fixtureRoot = "/tmp/QuarnvelAppsFixture-x";
    EXPECT_TRUE(fixture.isFixture());
    EXPECT_TRUE(fixture.namespaceIdentity().ends_with(std::string(1, '\0') + "/tmp/QuarnvelAppsFixture-x"));
    EXPECT_NE(fixture.namespaceIdentity(), production.namespaceIdentity());
}

// Removed plists go to the Trash every feature uses and the desktop lists: $XDG_DATA_HOME's,
// else the one below ~/.local/share; a fixture keeps its own unless it names one.
TEST(AppsStartupModelTest, TheTrashIsTheDesktopsOwn)
{
    struct Case {
        const char *name;
        AppsStartupConfiguration configuration;
        std::string trash;
    };
    // Both fixtures keep /home/a as home, so the expected paths prove that the fixture root takes
    // precedence over home, and a named trash folder over both.
    AppsStartupConfiguration fixture;
    fixture.home = "/home/a";
    fixture.fixtureRoot = "/tmp/QuarnvelAppsFixture-x";
    AppsStartupConfiguration named = fixture;
    named.trashFolder = "/elsewhere/Trash";
    XdgHomes data;
    data.data = "/data/a";
    XdgHomes layoutData;
    layoutData.data = "/d";
    const Case cases[] = {
        {"default", AppsStartupConfiguration::forHome("/home/a", XdgHomes {}), "/home/a/.local/share/Trash"},
        {"data home", AppsStartupConfiguration::forHome("/home/a", data), "/data/a/Trash"},
        {"layout", AppsStartupConfiguration::forLayout(HomeLayout::forHome("/home/a", 1000, {}, layoutData)),
            "/d/Trash"},
        {"fixture", fixture, "/tmp/QuarnvelAppsFixture-x/Trash"},
        {"fixture naming one", named, "/elsewhere/Trash"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(startupTrash(c.configuration).homeTrash(), c.trash) << c.name;
}

} // namespace
} // namespace quarnvel::test
