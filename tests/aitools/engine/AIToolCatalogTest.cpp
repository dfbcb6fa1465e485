/*
 * Checks the cleanup catalog from both ends: the fixed tables of places it knows, and the verdicts
 * it gives on single items and launchers. The table and name tests need no files, while the others
 * each build their own fixture home, so no test relies on another. Verdict tests pass items from
 * itemAt to validatePath and compare a refusal with the exact sentence expected. Version tests put
 * real files and links on disk, because currentVersion follows the launcher there. Rows are picked
 * by index, so the order of the tables is part of what is checked.
 */
#include "aitools/engine/AIToolCatalog.h"
#include "foundation/BrowserCacheName.h"

#include "platform/HomePlaces.h"

#include "AIToolFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

using std::chrono::seconds;
constexpr seconds day {86'400};

// The refusal for a path, kind and tool that match no rule together. It differs from the refusals
// for a known place whose type or age is wrong, so a case expecting this one also shows that the
// place itself was not accepted.
const AIToolError outside = AIToolError::refused("This AI item is outside the implemented exact cleanup catalog.");

// Builds an item by hand and creates nothing on disk, so a verdict on it rests on the fields set
// here. The age counts back from fixtureNow, which keeps limits exact to the second; a negative
// age puts the change in the future.
AIToolItem itemAt(const AIToolFixture &fixture, const std::string &relative, AIToolKind kind, AIToolID tool,
    seconds age, mode_t type)
{
    AIToolItem item;
    item.url = fixture / relative;
    // The identity is the kind, a colon and the full path, and validatePath refuses an item whose
    // id departs from this. A test that changes the url must rebuild the id too, or it meets the
    // identity refusal first.
    item.id = std::string(toString(kind)) + ":" + item.url;
    item.kind = kind;
    item.toolID = tool;
    item.modifiedAt = fixtureNow - age;
    FileRecord root;
    // Only the file type varies between cases; the permission bits stay private to the owner, so
    // they cannot be the cause of a refusal.
    root.mode = type | 0700;
    item.snapshot = AIToolSnapshot {{root}, {}, std::nullopt};
    return item;
}

TEST(AIToolCatalogTest, CacheTableHasItsSixtyFiveRowsInOrder)
{
    const auto caches = AIToolCatalog::caches();
    // Stops the test on a wrong count, since the checks below index up to row 64 and would read
    // past the end of a shorter table.
    ASSERT_EQ(caches.size(), 65u);
    using Cache = AIToolCatalog::Cache;
    EXPECT_EQ(caches[0], (Cache {AIToolID::codex, ".codex/cache", "Codex CLI cache"}));
    EXPECT_EQ(caches[7], (Cache {AIToolID::openCode, ".cache/opencode", "OpenCode cache"}));
    EXPECT_EQ(caches[8], (Cache {AIToolID::codex, "Library/Application Support/Codex/Cache", "Codex web cache"}));
    EXPECT_EQ(caches[14], (Cache {AIToolID::codex, "Library/Application Support/Codex/Shared Dictionary/cache",
                              "Codex compression dictionaries"}));
    EXPECT_EQ(caches[57], (Cache {AIToolID::chatGPT, "Library/Application Support/com.openai.chat/extensions_crx_cache",
                              "ChatGPT extension downloads"}));
    EXPECT_EQ(caches[58], (Cache {AIToolID::codex, "Library/Caches/Codex/Default/Cache", "Codex web cache"}));
    EXPECT_EQ(caches[61], (Cache {AIToolID::codex, "Library/Caches/Codex/codex-browser-app/Code Cache",
                              "Codex browser script cache"}));
    EXPECT_EQ(caches[64], (Cache {AIToolID::gemini, ".gemini/antigravity-browser-profile/Default/GPUCache",
                              "Gemini browser graphics cache"}));
    EXPECT_EQ(AIToolCatalog::partitionRoots().size(), 3u);
    EXPECT_EQ(AIToolCatalog::versions().size(), 6u);
    // Later tests pick the standalone Codex launcher as row 4, so this also pins the index they
    // rely on.
    EXPECT_EQ(AIToolCatalog::versions()[4].pointer, ".codex/packages/standalone/current/bin/codex");
    EXPECT_EQ(AIToolCatalog::fileSessions().size(), 5u);
    EXPECT_EQ(AIToolCatalog::worktrees()[1].path, ".codex/worktrees");
    EXPECT_EQ(browserCacheName("cache"), "cache");
}

// Takes one title through three homes: default folders, folders moved but still below the home,
// and folders moved out of it. Rows outside the moved folders, such as .codex/cache, must stay the
// same in all three.
TEST(AIToolCatalogTest, EachRowIsReadWhereThisHomeKeepsIt)
{
    const HomePlaces plain = HomePlaces::forHome("/h");
    // The four folders are given in the order config, data, state, cache. Paths in the table are
    // relative to the home, so /h/xdg/cache turns .cache/opencode into xdg/cache/opencode.
    const HomePlaces moved = HomePlaces::forHome("/h", {"/h/xdg/config", "/h/xdg/data", "/h/xdg/state", "/h/xdg/cache"});
    // Config and cache lie outside the home, where no home-relative path can name them, so their
    // rows must disappear rather than point elsewhere. The name hides the file's refusal constant
    // within this test.
    const HomePlaces outside = HomePlaces::forHome("/h", {"/elsewhere/config", {}, {}, "/elsewhere/cache"});
    // Finds the first row with the title, and gives nothing when the row is not offered for that
    // home. Titles can repeat in the full table, as "Codex web cache" does, so a title is not a
    // unique key.
    const auto placeOf = [](const HomePlaces &places, const std::string &title) -> std::optional<std::string> {
        for (const AIToolCatalog::Cache &row : AIToolCatalog::caches(places)) {
            if (row.title == title)
                return row.path;
        }
        return std::nullopt;
    };
    struct Case {
        const char *title;
        std::optional<std::string> plain, moved, outside; // nothing: not offered there
    };
    const Case cases[] = {
        {"Codex CLI cache", ".codex/cache", ".codex/cache", ".codex/cache"},
        {"OpenCode cache", ".cache/opencode", "xdg/cache/opencode", std::nullopt},
        {"Claude Code Node.js cache", ".cache/claude-cli-nodejs", "xdg/cache/claude-cli-nodejs", std::nullopt},
        {"Cursor web cache", ".config/Cursor/Cache", "xdg/config/Cursor/Cache", std::nullopt},
        {"Claude script cache", ".config/Claude/Code Cache", "xdg/config/Claude/Code Cache", std::nullopt},
        {"Antigravity graphics cache", ".config/Antigravity/GPUCache", "xdg/config/Antigravity/GPUCache",
            std::nullopt},
        // macOS applications Linux has no build of.
        {"ChatGPT cache", std::nullopt, std::nullopt, std::nullopt},
        {"Claude app cache", std::nullopt, std::nullopt, std::nullopt},
        {"Codex browser script cache", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(placeOf(plain, c.title), c.plain) << c.title;
        EXPECT_EQ(placeOf(moved, c.title), c.moved) << c.title;
        EXPECT_EQ(placeOf(outside, c.title), c.outside) << c.title;
    }
    // Inserting a path a second time reports false, so two rows that land on the same folder once
    // placed in this home fail here. Otherwise one cache would be offered twice.
    std::set<std::string> paths;
    for (const AIToolCatalog::Cache &row : AIToolCatalog::caches(plain))
        EXPECT_TRUE(paths.insert(row.path).second) << row.path << " is one row";
    std::vector<std::string> roots;
    for (const AIToolCatalog::PartitionRoot &row : AIToolCatalog::partitionRoots(plain))
        roots.push_back(row.root);
    // Two of the three roots in the full table remain for this home, and the comparison fixes
    // their order as well.
    EXPECT_EQ(roots, (std::vector<std::string> {".config/Codex/Partitions", ".config/Claude/Partitions"}));
}

TEST(AIToolCatalogTest, ValidComponentTakesOnePlainName)
{
    // Names are std::string so that the one with a NUL keeps its full length of three; built from
    // a plain literal it would end at "a" and look valid. The limit is 255 bytes, and the line
    // breaks refused include the UTF-8 forms of U+0085, U+2028 and U+2029. Those literals are
    // split before "b" because a hex escape would otherwise take it in as another digit.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {std::string(256, 'a'), false},
        {std::string(255, 'a'), true},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\rb", false},
        {"a\vb", false},
        {"a\xC2\x85" "b", false},
        {"a\xE2\x80\xA8" "b", false},
        {"a\xE2\x80\xA9" "b", false},
        {".hidden", true},
        {"Profile 1", true},
        {"caf\xC3\xA9", true},
    };
    for (const auto &[name, valid] : cases)
        EXPECT_EQ(AIToolCatalog::validComponent(name), valid) << name;
}

TEST(AIToolCatalogTest, VersionNamesAreTwoToFourNumbersWithAnOptionalSuffix)
{
    // Each number needs digits on both sides of its dots, and a suffix needs "-" or "+" followed
    // by at least one ASCII character. So "1.2+build-5" passes, while "1.2-" has an empty suffix
    // and "1.2_x" the wrong separator.
    const std::pair<std::string_view, bool> cases[] = {
        {"1.0.51", true},
        {"2.0.0-beta.1", true},
        {"1.2.3.4", true},
        {"1.2+build-5", true},
        {"10.200", true},
        {"latest", false},
        {"1", false},
        {"1.2.3.4.5", false},
        {"1.2-", false},
        {"1.2_x", false},
        {"1..2", false},
        {".1.2", false},
        {"1.2.", false},
        {"1.2 ", false},
        {"1.2\n", false},
        {"1.2-b\xC3\xA9ta", false},
        {"current", false},
    };
    for (const auto &[name, valid] : cases)
        EXPECT_EQ(AIToolCatalog::isVersionName(name), valid) << name;
}

TEST(AIToolCatalogTest, ValidatePathFollowsTheCatalogueRules)
{
    AIToolFixture fixture;
    const AIToolConfiguration configuration = fixture.configuration();
    // Old chats need a chosen age for their tool. Pi has none here, so its chat is refused even at
    // 400 days. With 30 days chosen, a chat of exactly 30 days is still refused and one of 31
    // passes.
    const AIToolRetention retention({{AIToolID::claudeCode, 30}, {AIToolID::cursor, 30}, {AIToolID::codex, 30}});
    // A Claude Code session is recognised by a file name of this shape; notes.jsonl in the same
    // folder is outside the catalog at the same age.
    const std::string uuid = "3f2c9a4e-1b7d-4c8e-9a0f-5d6e7f8a9b0c";
    using enum AIToolKind;
    using enum AIToolID;
    struct Case {
        std::string path;
        AIToolKind kind;
        AIToolID tool;
        seconds age;
        mode_t type;
        std::optional<AIToolError> expected; // nothing: eligible
    };
    const auto refused = [](const char *sentence) { return std::optional(AIToolError::refused(sentence)); };
    const std::optional<AIToolError> eligible;
    // Most cases come in pairs that differ in one field, so a changed verdict points at one rule.
    // Temporary Codex data passes at exactly seven days, 604,800 seconds, and is refused one
    // second earlier; a worktree does the same at 86,400. A time in the future counts as recent.
    // Codex archives may lie up to three folders deep: a/b/c/t.jsonl passes and a/b/c/d/t.jsonl
    // does not.
    const Case cases[] = {
        {".codex/cache", cache, codex, seconds(0), S_IFDIR, eligible},
        {".codex/cache", cache, codex, seconds(0), S_IFREG, refused("A cache source must be a complete directory.")},
        {".codex/cache", cache, claudeCode, seconds(0), S_IFDIR, outside},
        {"Library/Caches/com.openai.chat", cache, chatGPT, seconds(0), S_IFDIR, outside}, // none on Linux
        {".cache/claude-cli-nodejs", cache, claudeCode, seconds(0), S_IFDIR, eligible},
        {"Library/Caches/claude-cli-nodejs", cache, claudeCode, seconds(0), S_IFDIR, outside},
        {".config/Cursor/Code Cache", cache, cursor, seconds(0), S_IFDIR, eligible},
        {".codex/.tmp/plugins", cache, codex, seconds(604'800), S_IFDIR, eligible},
        {".codex/.tmp/plugins", cache, codex, seconds(604'799), S_IFDIR, refused("The temporary Codex data is recent.")},
        {".codex/.tmp/plugins", cache, codex, seconds(-10), S_IFDIR, refused("The temporary Codex data is recent.")},
        {".codex/.tmp/marketplaces", cache, codex, 10 * day, S_IFDIR, outside},
        {".codex/.tmp/state.lock", cache, codex, 10 * day, S_IFDIR, outside},
        {".codex/.tmp/a/b", cache, codex, 10 * day, S_IFDIR, outside},
        {".config/Claude/Partitions/p1/Shared Dictionary/cache", cache, claudeDesktop, seconds(0), S_IFDIR, eligible},
        {".config/Claude/Partitions/.p1/Cache", cache, claudeDesktop, seconds(0), S_IFDIR, outside},
        {".config/Claude/Partitions/p1/Local Storage", cache, claudeDesktop, seconds(0), S_IFDIR, outside},
        {".config/Claude/Partitions/p1", cache, claudeDesktop, seconds(0), S_IFDIR, outside},
        {".config/Codex/Partitions/web/Code Cache", cache, codex, seconds(0), S_IFDIR, eligible},
        {".config/Codex/Partitions/web/Code Cache", cache, claudeDesktop, seconds(0), S_IFDIR, outside},
        {"Library/Caches/Codex/Default/Partitions/web/Code Cache", cache, codex, seconds(0), S_IFDIR, outside},
        {".claude/projects/site/" + uuid + ".jsonl", session, claudeCode, 31 * day, S_IFREG, eligible},
        {".claude/projects/site/notes.jsonl", session, claudeCode, 31 * day, S_IFREG, outside},
        {".claude/projects/site/" + uuid + ".jsonl", session, claudeCode, 30 * day, S_IFREG,
            refused("Choose an explicit age and an individually reviewed old chat.")},
        {".claude/projects/site/" + uuid + ".jsonl", archive, claudeCode, 31 * day, S_IFREG, outside},
        {".pi/agent/sessions/chat.jsonl", session, pi, 400 * day, S_IFREG,
            refused("Choose an explicit age and an individually reviewed old chat.")},
        {".cursor/projects/app/agent-transcripts/t.jsonl", archive, cursor, 31 * day, S_IFREG, eligible},
        {".cursor/projects/app/t.jsonl", archive, cursor, 31 * day, S_IFREG, outside},
        {".config/chat-history/codex/a/b/c/t.jsonl", archive, codex, 31 * day, S_IFREG, eligible},
        {".config/chat-history/codex/a/b/c/d/t.jsonl", archive, codex, 31 * day, S_IFREG, outside},
        {".config/chat-history/codex/a/t.txt", archive, codex, 31 * day, S_IFREG, outside},
        {".config/chat-history/codex/.old/t.jsonl", archive, codex, 31 * day, S_IFREG, outside},
        {".codex/worktrees/feature", worktree, codex, day, S_IFDIR, eligible},
        {".codex/worktrees/feature", worktree, codex, seconds(86'399), S_IFDIR,
            refused("Worktree active within the last 24 hours.")},
        {".codex/worktrees/feature", worktree, codex, day, S_IFREG,
            refused("A worktree source must be a complete directory.")},
        {".claude/worktrees/feature", worktree, codex, day, S_IFDIR, outside},
        {".codex/worktrees/a/b", worktree, codex, day, S_IFDIR, outside},
        {".codex/cache", codexSession, codex, 400 * day, S_IFDIR, outside},
        {".codex/cache", leftover, codex, 400 * day, S_IFDIR, outside},
        {".ollama/models", localModel, ollama, 400 * day, S_IFDIR, outside},
    };
    for (const Case &c : cases) {
        const auto verdict
            = AIToolCatalog::validatePath(itemAt(fixture, c.path, c.kind, c.tool, c.age, c.type), retention, configuration);
        const std::string what = c.path + " as " + std::string(toString(c.kind));
        if (c.expected) {
            // An unexpected acceptance ends the whole test here, so the cases after it are not
            // tried.
            ASSERT_FALSE(verdict.has_value()) << what;
            EXPECT_EQ(errorOf(verdict), *c.expected) << what;
        } else {
            // The message is built only when the expectation fails, which is also the only time
            // the verdict holds an error to read.
            EXPECT_TRUE(verdict.has_value()) << what << ": " << verdict.error().message();
        }
    }

    // The url and kind still describe an eligible cache; only the kind named in the id disagrees.
    AIToolItem renamed = itemAt(fixture, ".codex/cache", cache, codex, seconds(0), S_IFDIR);
    renamed.id = "oldVersion:" + renamed.url;
    EXPECT_EQ(errorOf(AIToolCatalog::validatePath(renamed, retention, configuration)),
        AIToolError::refused("The AI item identity does not match its exact path."));
    AIToolItem escaped = itemAt(fixture, ".codex/cache", cache, codex, seconds(0), S_IFDIR);
    escaped.url = fixture.root() + "/.codex/cache";
    // Rebuilt to match the new url, so that the item gets past the identity check and is refused
    // for lying outside the home.
    escaped.id = "cache:" + escaped.url;
    EXPECT_EQ(errorOf(AIToolCatalog::validatePath(escaped, retention, configuration)),
        AIToolError::refused("The AI item escaped the configured home."));
    AIToolItem unsnapshotted = itemAt(fixture, ".codex/cache", cache, codex, seconds(0), S_IFDIR);
    // Without a snapshot nothing shows that the source is a directory, so the refusal is the same
    // as for a regular file.
    unsnapshotted.snapshot.reset();
    EXPECT_EQ(errorOf(AIToolCatalog::validatePath(unsnapshotted, retention, configuration)),
        AIToolError::refused("A cache source must be a complete directory."));
}

TEST(AIToolCatalogTest, CurrentVersionNamesTheBuildTheLauncherRuns)
{
    AIToolFixture fixture;
    // As text "1.10" sorts before "1.2", but as numbers it is the newer build. These names
    // therefore fail a catalog that compares versions as strings.
    for (const char *build : {"1.2", "1.10", "2.0.0"})
        fixture.writeFile(std::string(".local/share/claude/versions/") + build + "/claude", "#!", 0700);
    // The link leads to a file inside a build, and the version is the folder name directly below
    // the store: versions/1.10/claude gives "1.10".
    fixture.makeSymlink(fixture / ".local/share/claude/versions/1.10/claude", ".local/bin/claude");
    const AIToolConfiguration configuration = fixture.configuration();
    const AIToolCatalog::Version claude = AIToolCatalog::versions()[0];
    EXPECT_EQ(AIToolCatalog::currentVersion(claude, configuration), "1.10");

    // Older builds may go; the one in use, newer ones and other names are held.
    const AIToolError held = AIToolError::refused("The selected CLI build is current, newer, or unverified.");
    const std::pair<const char *, std::optional<AIToolError>> builds[] = {
        {"1.2", std::nullopt}, {"1.10", held}, {"2.0.0", held}};
    for (const auto &[build, expected] : builds) {
        const AIToolItem item = itemAt(fixture, std::string(".local/share/claude/versions/") + build,
            AIToolKind::oldVersion, AIToolID::claudeCode, day, S_IFDIR);
        // The retention is empty on purpose: an old build is judged against the one in use, not by
        // a chosen age.
        const auto verdict = AIToolCatalog::validatePath(item, {}, configuration);
        EXPECT_EQ(errorOf(verdict), expected) << build;
    }
    // A good version name in the wrong place, one level above the versions folder, is still
    // outside the catalog.
    const AIToolItem elsewhere
        = itemAt(fixture, ".local/share/claude/1.2", AIToolKind::oldVersion, AIToolID::claudeCode, day, S_IFDIR);
    EXPECT_EQ(errorOf(AIToolCatalog::validatePath(elsewhere, {}, configuration)), outside);

    AIToolConfiguration foreign = configuration;
    // The files stay as they are and only the expected owner changes, so a launcher that was
    // accepted above now belongs to someone else.
    foreign.uid += 1;
    EXPECT_EQ(errorOf(AIToolCatalog::currentVersion(claude, foreign)),
        AIToolError::refused("The current CLI version could not be verified."));
    // This home has no launcher for row 3, and a missing launcher must give an error rather than
    // an empty version, since nothing could then be held as current.
    EXPECT_EQ(errorOf(AIToolCatalog::currentVersion(AIToolCatalog::versions()[3], configuration)),
        AIToolError::refused("The current CLI version could not be verified."));
}

TEST(AIToolCatalogTest, ALauncherThatIsNoLinkNamesItsBuildOnlyThroughCurrent)
{
    AIToolFixture fixture;
    const AIToolConfiguration configuration = fixture.configuration();
    const auto rows = AIToolCatalog::versions();
    const AIToolError identity = AIToolError::refused("The current CLI version has no supported version identity.");

    // A regular file at the launcher's place resolves to itself, outside the store.
    fixture.writeFile(".local/bin/claude", "#!", 0700);
    // Gives the store a real build, so the refusal comes from where the launcher resolves and not
    // from a missing store.
    fixture.writeFile(".local/share/claude/versions/2.0.0/bin/claude", "#!", 0700);
    EXPECT_EQ(errorOf(AIToolCatalog::currentVersion(rows[0], configuration)),
        AIToolError::refused("The CLI launcher does not resolve inside its supported version store."));
    // Reached through a linked folder it lies in a build, but names none.
    fixture.writeFile(".local/share/cursor-agent/versions/2.0.0/bin/cursor-agent", "#!", 0700);
    // Moves the real folder aside to free its name for the link made next; the link could not be
    // created while the folder was there.
    ASSERT_EQ(::rename((fixture / ".local/bin").c_str(), (fixture / ".local/old-bin").c_str()), 0);
    fixture.makeSymlink(fixture / ".local/share/cursor-agent/versions/2.0.0/bin", ".local/bin");
    EXPECT_EQ(errorOf(AIToolCatalog::currentVersion(rows[1], configuration)), identity);

    // Codex launchers are files below a "current" link to the build.
    fixture.writeFile(".codex/packages/standalone/0.46.0/bin/codex", "#!", 0700);
    // The target is relative to the folder holding the link, so "current" leads to the build
    // beside it, and the version is read from where it leads.
    fixture.makeSymlink("0.46.0", ".codex/packages/standalone/current");
    EXPECT_EQ(AIToolCatalog::currentVersion(rows[4], configuration), "0.46.0");
    // A real "current" folder is no build name.
    fixture.writeFile(".codex/packages/app-server-daemon/current/bin/codex", "#!", 0700);
    // The path passes through the store, but the folder is itself called "current", which
    // isVersionName rejects.
    EXPECT_EQ(errorOf(AIToolCatalog::currentVersion(rows[5], configuration)), identity);
    // The build in use must be a complete tree of this account.
    ASSERT_EQ(::chmod((fixture / ".codex/packages/standalone/0.46.0/bin").c_str(), 0770), 0);
    EXPECT_EQ(errorOf(AIToolCatalog::currentVersion(rows[4], configuration)),
        AIToolError::refused("AI data contains linked, special, nonowned, writable, locked or nested-volume entries."));
}

TEST(AIToolCatalogTest, OnlyCodexTemporaryDataMayIgnoreARunningCodex)
{
    AIToolFixture fixture;
    const AIToolConfiguration configuration = fixture.configuration();
    // The first call below is the one combination allowed. The others change the place, the tool,
    // the kind or the depth below .tmp, and each change alone must be enough to keep the running
    // owner in the way.
    const auto may = [&](const std::string &path, AIToolKind kind, AIToolID tool) {
        return AIToolCatalog::mayIgnoreBusyOwner(itemAt(fixture, path, kind, tool, day, S_IFDIR), configuration);
    };
    EXPECT_TRUE(may(".codex/.tmp/plugins", AIToolKind::cache, AIToolID::codex));
    EXPECT_FALSE(may(".codex/cache", AIToolKind::cache, AIToolID::codex));
    EXPECT_FALSE(may(".codex/.tmp/plugins", AIToolKind::cache, AIToolID::chatGPT));
    EXPECT_FALSE(may(".codex/.tmp/plugins", AIToolKind::worktree, AIToolID::codex));
    EXPECT_FALSE(may(".codex/.tmp/a/b", AIToolKind::cache, AIToolID::codex));
}

} // namespace
} // namespace quarnvel::test
