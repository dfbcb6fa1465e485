/*
 * Checks the value types and guards that AI cleanup rests on: text forms of ids, kinds and
 * statuses, retention limits, snapshot roots, the namespace identity, validation, and the pairing
 * of an environment with a configuration. The validation tests start from a configuration that
 * passes, change one field and compare the exact refusal, so wording is part of what they hold
 * fixed. Because uid 0 is refused, checks that need a successful validation are skipped or guarded
 * when the tests run as root.
 */
#include "AIToolFixture.h"
#include "aitools/engine/AIToolCodex.h"
#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolPlan.h"
#include "platform/HomeLayout.h"
#include "platform/fs/FileRecord.h"
#include "platform/fs/NoFollowFS.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

TEST(AIToolModelTest, TextValuesTitlesAndBands)
{
    // The order of the list is checked as well as its length: codex comes first and ollama last of
    // the twelve.
    const auto tools = allAIToolIDs();
    ASSERT_EQ(tools.size(), 12u);
    EXPECT_EQ(toString(tools.front()), "codex");
    EXPECT_EQ(toString(tools.back()), "ollama");
    const std::pair<AIToolID, std::string_view> titles[] = {{AIToolID::claudeCode, "Claude Code"},
        {AIToolID::claudeDesktop, "Claude"}, {AIToolID::gemini, "Gemini CLI"}, {AIToolID::copilot, "GitHub Copilot"}};
    for (const auto &[tool, expected] : titles)
        EXPECT_EQ(title(tool), expected);
    // Round trip over the whole list, so an id whose text does not parse back to itself fails
    // here.
    for (AIToolID tool : tools)
        EXPECT_EQ(fromString<AIToolID>(toString(tool)), tool);
    // Parsing matches the exact text, case included: the id reads codex and the kind codexSession,
    // so neither spelling below yields a value.
    EXPECT_EQ(fromString<AIToolID>("Codex"), std::nullopt);
    EXPECT_EQ(fromString<AIToolKind>("codexsession"), std::nullopt);
    EXPECT_EQ(fromString<AIToolReceiptStatus>("movedToTrash"), AIToolReceiptStatus::movedToTrash);

    const std::pair<AIToolKind, AIToolBand> bands[] = {{AIToolKind::cache, AIToolBand::safe},
        {AIToolKind::oldVersion, AIToolBand::safe}, {AIToolKind::session, AIToolBand::review},
        {AIToolKind::worktree, AIToolBand::review}, {AIToolKind::codexSession, AIToolBand::review},
        {AIToolKind::leftover, AIToolBand::tools}, {AIToolKind::localModel, AIToolBand::tools}};
    for (const auto &[kind, expected] : bands)
        EXPECT_EQ(band(kind), expected) << toString(kind);

    AIToolItem item;
    item.toolID = AIToolID::openCode;
    item.title = "OpenCode cache";
    EXPECT_EQ(item.toolName(), "OpenCode");
    EXPECT_EQ((AIToolFootprint {AIToolID::pi, 3}.id()), "pi");
}

TEST(AIToolModelTest, RetentionKeepsOnlyOneToThirtySixThousandFiveHundredDays)
{
    // Entries out of range are dropped singly without spoiling the rest: 0, 36501 and -3 vanish,
    // while the limits 1 and 36500 are both kept.
    const AIToolRetention retention({{AIToolID::codex, 0}, {AIToolID::claudeCode, 1}, {AIToolID::cursor, 36500},
        {AIToolID::pi, 36501}, {AIToolID::grok, -3}});
    EXPECT_EQ(retention.daysByTool, (std::map<AIToolID, int> {{AIToolID::claudeCode, 1}, {AIToolID::cursor, 36500}}));
    // Filtering happens on construction, so two values built from different input are equal once
    // the same entries survive.
    EXPECT_EQ(retention, AIToolRetention({{AIToolID::claudeCode, 1}, {AIToolID::cursor, 36500}}));
}

TEST(AIToolModelTest, ReceiptsSucceedOnlyWhenMovedOrCompleted)
{
    const std::pair<AIToolReceiptStatus, bool> cases[] = {{AIToolReceiptStatus::movedToTrash, true},
        {AIToolReceiptStatus::completed, true}, {AIToolReceiptStatus::kept, false},
        {AIToolReceiptStatus::failed, false}, {AIToolReceiptStatus::cancelled, false}};
    for (const auto &[status, succeeded] : cases) {
        AIToolReceipt receipt;
        receipt.status = status;
        EXPECT_EQ(receipt.succeeded(), succeeded) << toString(status);
    }
}

TEST(AIToolModelTest, SnapshotRootIsTheRecordWithTheEmptyPath)
{
    AIToolSnapshot snapshot;
    FileRecord inner;
    inner.path = "a";
    inner.inode = 2;
    FileRecord item;
    item.inode = 1;
    // With the child record alone there is no empty path to find, and the root is nullopt rather
    // than the first record.
    snapshot.records = {inner};
    EXPECT_EQ(snapshot.root(), std::nullopt);
    // The root now sits behind the child, so it must be found by its path and not by its position;
    // inode 1 tells which record came back.
    snapshot.records.push_back(item);
    ASSERT_TRUE(snapshot.root().has_value());
    EXPECT_EQ(snapshot.root()->inode, 1u);

    AIToolSnapshot digested = snapshot;
    // The digest takes part in equality: the same records with another sha256 make a different
    // snapshot.
    digested.sha256 = std::string(64, 'a');
    EXPECT_NE(snapshot, digested);
}

TEST(AIToolModelTest, NamespaceIdentityJoinsHomeUidAndFixtureWithNul)
{
    AIToolConfiguration live;
    live.home = "/home/ann";
    live.uid = 1000;
    // The embedded NULs need an explicit length, as a plain C string would end at the first: 9 for
    // the home, 4 for the uid, 10 for production and 2 separators make 25. The literal is split
    // after the first NUL because \01000 would be read as the octal escape \010 followed by 00.
    EXPECT_EQ(live.namespaceIdentity(),
        std::string("/home/ann\0"
                    "1000\0production",
            25));

    AIToolConfiguration otherUid = live;
    otherUid.uid = 1001;
    AIToolConfiguration fixture = live;
    fixture.fixtureRoot = "/tmp/QuarnvelAppsFixture-A";
    AIToolConfiguration otherFixture = live;
    otherFixture.fixtureRoot = "/tmp/QuarnvelAppsFixture-B";
    AIToolConfiguration budgets = live;
    budgets.maximumEntries = 5;
    EXPECT_NE(otherUid.namespaceIdentity(), live.namespaceIdentity());
    EXPECT_NE(fixture.namespaceIdentity(), otherFixture.namespaceIdentity());
    // The fixture root replaces the word production as the last part; one NUL and 26 path
    // characters make 27.
    EXPECT_TRUE(fixture.namespaceIdentity().ends_with(std::string("\0/tmp/QuarnvelAppsFixture-A", 27)));
    // Budgets are no part of the identity, so configurations that differ just in their limits
    // share a namespace.
    EXPECT_EQ(budgets.namespaceIdentity(), live.namespaceIdentity());
}

TEST(AIToolModelTest, ValidateRefusesOtherAccountsAndEscapedFixtures)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    AIToolFixture fixture;
    // The unchanged configuration has to pass first, or the refusals below could not be blamed on
    // the one changed field.
    ASSERT_TRUE(fixture.configuration().validate().has_value()) << fixture.configuration().validate().error().message();

    const AIToolError unprivileged = AIToolError::refused("AI cleanup requires the current unprivileged account.");
    for (std::uint32_t uid : {0u, static_cast<std::uint32_t>(::getuid()) + 1}) {
        AIToolConfiguration other = fixture.configuration();
        other.uid = uid;
        EXPECT_EQ(errorOf(other.validate()), unprivileged) << uid;
    }
    AIToolConfiguration escaped = fixture.configuration();
    escaped.home = fixture.root();
    EXPECT_EQ(errorOf(escaped.validate()), AIToolError::refused("The AI fixture escaped its namespace."));
    AIToolConfiguration unnamed = fixture.configuration();
    unnamed.fixtureRoot = fixture.home();
    EXPECT_EQ(errorOf(unnamed.validate()), AIToolError::refused("The fixture namespace needs its own UUID."));
}

TEST(AIToolModelTest, ValidateRootFailsEvenAsRoot)
{
    AIToolConfiguration configuration = AIToolConfiguration::production();
    // No skip is needed: for an ordinary account uid 0 is a mismatch, for root it is the
    // privileged account, and the message is the same.
    configuration.uid = 0;
    EXPECT_EQ(errorOf(configuration.validate()),
        AIToolError::refused("AI cleanup requires the current unprivileged account."));
}

// A home reached through a link is another text than the account's real home.
TEST(AIToolModelTest, ValidateNeedsTheResolvedHome)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    const auto actual = NoFollowFS::currentHome();
    ASSERT_TRUE(actual.has_value());
    TemporaryFolder folder;
    folder.makeSymlink(*actual, "linked-home");

    AIToolConfiguration configuration = AIToolConfiguration::production();
    EXPECT_EQ(configuration.home, *actual);
    // The real home passes first, so the refusal that follows comes from the linked path alone.
    EXPECT_TRUE(configuration.validate().has_value());
    configuration.home = folder / "linked-home";
    EXPECT_EQ(errorOf(configuration.validate()),
        AIToolError::refused("AI cleanup is restricted to the current user's actual home."));
}

// The application's wiring: the account's canonical home and uid with the shell's budgets.
TEST(AIToolModelTest, ProductionConfigurationIsTheAccountsHomeWithTheApplicationBudgets)
{
    const AIToolConfiguration production = AIToolConfiguration::production();
    EXPECT_EQ(production.home, NoFollowFS::currentHome().value_or("?"));
    EXPECT_EQ(production.uid, ::getuid());
    EXPECT_EQ(production.fixtureRoot, std::nullopt);
    EXPECT_EQ(production.maximumEntries, 100'000);
    EXPECT_EQ(production.maximumTotalEntries, 500'000);
    EXPECT_EQ(production.maximumMetadataBytes, 16'777'216);
    EXPECT_LE(production.now() - systemNow(), std::chrono::seconds(1));
    EXPECT_TRUE(production.namespaceIdentity().ends_with(std::string("\0production", 11)));
    // Validation refuses uid 0, so as root this expectation is left out while the others still
    // run.
    if (::getuid() != 0) {
        EXPECT_TRUE(production.validate().has_value()) << production.validate().error().message();
    }

    // The application's layout with a temporary home: built alike, refused, never read.
    TemporaryFolder home;
    const AIToolConfiguration temporary = AIToolConfiguration::production(HomeLayout::forHome(home.path(), ::getuid()));
    EXPECT_EQ(temporary.home, home.path());
    EXPECT_EQ(temporary.maximumMetadataBytes, 16'777'216);
    if (::getuid() != 0) {
        EXPECT_EQ(errorOf(temporary.validate()),
            AIToolError::refused("AI cleanup is restricted to the current user's actual home."));
    }
}

TEST(AIToolModelTest, ProductionEnvironmentBelongsOnlyToTheLiveConfiguration)
{
    const AIToolEnvironment production = AIToolEnvironment::production();
    AIToolFixture fixture;
    EXPECT_FALSE(production.isFixture);
    EXPECT_TRUE(production.belongsTo(AIToolConfiguration::production()));
    EXPECT_FALSE(production.belongsTo(fixture.configuration()));

    AIToolEnvironment contained;
    // The flag alone flips the pairing: the environment now accepts the fixture configuration and
    // rejects the live one.
    contained.isFixture = true;
    EXPECT_TRUE(contained.belongsTo(fixture.configuration()));
    EXPECT_FALSE(contained.belongsTo(AIToolConfiguration::production()));

    // The live process inventory is read; an unlisted command is never run; Linux has no
    // signed Codex executable, so none is ever approved.
    EXPECT_TRUE(production.activity({}).has_value());
    EXPECT_FALSE(production.run(ChildCommand {"/bin/true", {}, 1, 1, std::nullopt}, {}).has_value());
    EXPECT_FALSE(production.codexExecutable({}).has_value());
    EXPECT_FALSE(AIToolCodex::executable(fixture.configuration(), production).has_value());
}

} // namespace
} // namespace quarnvel::test
