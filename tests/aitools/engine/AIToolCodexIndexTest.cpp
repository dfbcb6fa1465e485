/*
 * Checks how a Codex index is chosen, read and turned into reviewable items, using real SQLite
 * files in temporary homes. Data goes from numbered index files to validated rows, then to rollout
 * paths, and last to items that either carry a hold reason or are free to delete. Doubt about one
 * row fails the whole read or scan, so a partial list is not returned. The later tests cover
 * rechecking an item against a newer index and the rule that the index is opened only through the
 * configured reader.
 */
#include "AIToolCodexIndexFixture.h"
#include "aitools/engine/AIToolCodex.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

using Thread = AIToolCodexIndexFixture::Thread;

// Sets a retention age for Codex alone; a test that wants no retention passes an empty value
// instead.
AIToolRetention codexDays(int days)
{
    return AIToolRetention({{AIToolID::codex, days}});
}

// Numbers are compared by value: 12 comes before 5, although as text state_5 would sort after
// state_12. Names without digits, with a suffix or with a stray letter are ignored, and so is the
// 20-digit number, which does not fit in 64 bits. Empty files are enough because only the names
// count here.
TEST(AIToolCodexIndex, TheHighestNumberedIndexIsChosen)
{
    const AIToolCodexIndexFixture fixture;
    for (const char *name : {"state_5.sqlite", "state_12.sqlite", "state_.sqlite", "state_5.sqlite-wal",
             "state_99999999999999999999.sqlite", "state_1x.sqlite"})
        fixture.writeFile(std::string(".codex/") + name, "", 0600);
    const auto found = AIToolCodex::indexes(fixture.configuration());
    ASSERT_TRUE(found);
    EXPECT_EQ(
        *found, (std::vector<std::string> {fixture / ".codex/state_12.sqlite", fixture / ".codex/state_5.sqlite"}));
}

// A faulty row is not skipped: it fails the read for the entire index, with one sentence for row
// faults and another for the backfill gate.
TEST(AIToolCodexIndex, GatesAndRowChecksFailTheWholeRead)
{
    struct Case {
        const char *name;
        // Runs after the threads are inserted, so it can add a table without disturbing them.
        std::string extra; // SQL after the threads table is made
        std::vector<Thread> threads;
        bool titled;
        std::string sentence; // empty: the read succeeds
    };
    const std::string unverified = "The Codex index contains an unverified session identity.";
    const std::string backfill = "The Codex index backfill is incomplete; indexed chats are kept.";
    const Thread good {codexThread, AIToolCodexIndexFixture::datedRollout(codexThread)};
    // A missing backfill table is accepted. Once the table exists it needs at least one row, and
    // each row must say complete: an empty table, a NULL or one running row beside a complete one
    // is refused. Among the row checks, 12abc matters because SQLite's own cast to integer would
    // read it as 12. Duplicate ids can be stored because the fixture table has no primary key.
    const std::vector<Case> cases {
        {"no backfill table", "", {good}, true, ""},
        {"complete backfill",
            "CREATE TABLE backfill_state (status TEXT); INSERT INTO backfill_state VALUES ('complete');", {good}, true,
            ""},
        {"empty backfill", "CREATE TABLE backfill_state (status TEXT);", {good}, true, backfill},
        {"running backfill",
            "CREATE TABLE backfill_state (status TEXT); INSERT INTO backfill_state VALUES ('complete');"
            "INSERT INTO backfill_state VALUES ('running');",
            {good}, true, backfill},
        {"null status", "CREATE TABLE backfill_state (status TEXT); INSERT INTO backfill_state VALUES (NULL);", {good},
            true, backfill},
        {"no title column", "", {good}, false, ""},
        {"pinned 2", "", {{codexThread, good.rollout, "1700000000000", "2"}}, true, unverified},
        {"updated 0", "", {{codexThread, good.rollout, "0"}}, true, unverified},
        {"updated not a number", "", {{codexThread, good.rollout, "12abc"}}, true, unverified},
        {"upper-case id", "", {{"0199A3B4-5C6D-7E8F-9A0B-1C2D3E4F5A6B", good.rollout}}, true, unverified},
        {"duplicate ids", "", {good, good}, true, unverified},
    };
    for (const Case &c : cases) {
        const AIToolCodexIndexFixture fixture;
        fixture.index("state_1.sqlite", c.threads, c.titled);
        if (!c.extra.empty())
            fixture.sql("state_1.sqlite", c.extra);
        const auto read
            = AIToolCodex::read(fixture / ".codex/state_1.sqlite", std::nullopt, false, 100, fixture.configuration());
        if (c.sentence.empty()) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().sentence;
            ASSERT_EQ(read->rows.size(), 1u) << c.name;
            // An index without a title column is still readable; the title simply comes back
            // empty.
            EXPECT_EQ(read->rows[0].title, c.titled ? "A chat" : "") << c.name;
            EXPECT_FALSE(read->recoveryImage) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().sentence, c.sentence) << c.name;
        }
    }

    // This table is written by hand because the fixture's own always has a cwd column. Without cwd
    // the schema is refused, whereas a missing title alone is not.
    const AIToolCodexIndexFixture fixture;
    fixture.sql(
        "state_1.sqlite", "CREATE TABLE threads (id TEXT, rollout_path TEXT, updated_at_ms TEXT, is_pinned TEXT);");
    EXPECT_EQ(AIToolCodex::read(fixture / ".codex/state_1.sqlite", std::nullopt, false, 100, fixture.configuration())
                  .error()
                  .sentence,
        "The Codex index schema is unsupported.");
}

// Accepted paths are sessions/year/month/day or archived_sessions, followed by a name that starts
// with rollout- and ends with the id of the same thread. No rollout is written here, so the
// decision rests on the path alone.
TEST(AIToolCodexIndex, RolloutsLieInOneOfTwoLayouts)
{
    const AIToolCodexIndexFixture fixture;
    const auto configuration = fixture.configuration();
    const std::string outside = "The indexed rollout is outside the exact supported Codex session layout.";
    // The Arabic digit takes two bytes in UTF-8, the same length as 01, so a check of byte length
    // alone would accept it as a month. The path with two dots gets its own sentence because it is
    // refused for its form and not for its layout.
    const std::vector<std::pair<std::string, std::string>> cases {
        {AIToolCodexIndexFixture::datedRollout(codexThread), ""},
        {".codex/archived_sessions/rollout-x-" + codexThread + ".jsonl", ""},
        {".codex/sessions/2025/01/07/08/rollout-2025-" + codexThread + ".jsonl", outside},
        {AIToolCodexIndexFixture::datedRollout(otherCodexThread), outside},
        {".codex/sessions/2025/\xd9\xa1/07/rollout-x-" + codexThread + ".jsonl", outside}, // Arabic-Indic digit one
        {".codex/sessions/2025/01/07/log-" + codexThread + ".jsonl", outside},
        {".codex/sessions/2025/../07/rollout-x-" + codexThread + ".jsonl", "The indexed rollout path is not normalized."},
    };
    for (const auto &[relative, sentence] : cases) {
        AIToolCodexReference reference;
        reference.threadID = codexThread;
        reference.sessionLogPath = fixture / relative;
        const auto rollout = AIToolCodex::rollout(reference, configuration);
        // Success is mapped to an empty string so that one comparison covers both outcomes.
        EXPECT_EQ(rollout ? std::string() : rollout.error().sentence, sentence) << relative;
    }
}

// Several reasons can apply at once, but an item carries only one. The order is seen in the pinned
// case, which also has an incomplete inventory and still reports the pin.
TEST(AIToolCodexIndex, EachThreadGetsTheFirstHoldReasonThatApplies)
{
    const auto days = std::chrono::days(30);
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::milliseconds>(fixtureNow.time_since_epoch()).count();
    // 30 days are 2,592,000,000 milliseconds, the unit in which the index stores its times.
    const std::int64_t thirtyDays = std::chrono::duration_cast<std::chrono::milliseconds>(days).count();
    const auto at = [](std::int64_t milliseconds) { return std::to_string(milliseconds); };
    struct Case {
        const char *name;
        Thread thread;
        AIToolActivity activity;
        ChildCommandResult probe;
        std::optional<std::string> reason;
    };
    // Exactly 30 days old, which already counts as old enough. Adding 1000 ms in the too-young
    // case puts the thread one second inside the retention age.
    const auto old = at(now - thirtyDays);
    const auto rollout = AIToolCodexIndexFixture::datedRollout(codexThread);
    const auto supported = AIToolCodexIndexFixture::supportedProbe();
    // The rollout files are 400 days old, so the index time decides the age in these cases. The
    // last two probe results differ in what they prove: a clear unknown-subcommand error means
    // unsupported, while a bare exit status of 1 leaves the question open.
    const std::vector<Case> cases {
        {"pinned", {codexThread, rollout, old, "1"}, {{}, {"x"}}, supported, "Pinned Codex chat; kept."},
        {"inventory incomplete", {codexThread, rollout, old}, {{}, {"x"}}, supported,
            "AI process inspection is incomplete; indexed chats are kept."},
        {"Codex running", {codexThread, rollout, old}, {{AIToolID::codex}, {}}, supported,
            "In use by Codex; quit it and rescan."},
        {"one second too young", {codexThread, rollout, at(now - thirtyDays + 1000)}, {}, supported,
            "Newer than the selected Codex retention age."},
        {"unsupported", {codexThread, rollout, old}, {}, commandResult(2, {}, "error: unrecognized subcommand 'delete'"),
            "The installed Codex CLI does not support indexed chat deletion."},
        {"unconfirmed", {codexThread, rollout, old}, {}, commandResult(1), "Codex delete support could not be confirmed."},
        {"exactly old enough", {codexThread, rollout, old}, {}, supported, std::nullopt},
    };
    for (const Case &c : cases) {
        const AIToolCodexIndexFixture fixture;
        fixture.index("state_3.sqlite", {c.thread});
        const auto environment = fixture.environment(c.activity, c.probe);
        // The activity is given twice, directly and through the environment, and both must agree
        // for the case to mean what it says.
        const auto items = AIToolCodex::scan(codexDays(30), c.activity, fixture.configuration(), environment, 10);
        ASSERT_TRUE(items) << c.name << ": " << items.error().sentence;
        ASSERT_EQ(items->size(), 1u) << c.name;
        const AIToolItem &item = items->front();
        EXPECT_EQ(item.heldReason, c.reason) << c.name;
        EXPECT_EQ(item.id, "codexSession:" + codexThread);
        EXPECT_EQ(item.title, "Codex \u00B7 A chat");
        EXPECT_EQ(item.url, fixture / rollout);
        // Held items carry a hashed snapshot too, so the check applies to each case and not just
        // to the deletable one.
        EXPECT_TRUE(item.snapshot && item.snapshot->sha256);
        // With Codex running or the inventory incomplete no command runs.
        EXPECT_EQ(fixture.runs(), c.activity == AIToolActivity {} ? 1 : 0) << c.name;
    }
}

// The later of the two times counts. The index says 1000 ms after the epoch, but the file is two
// days old, so a 30-day retention still holds the thread.
TEST(AIToolCodexIndex, ARolloutNewerThanTheIndexCountsFromItsOwnTime)
{
    const AIToolCodexIndexFixture fixture;
    const auto rollout = AIToolCodexIndexFixture::datedRollout(codexThread);
    fixture.index("state_3.sqlite", {{codexThread, rollout, "1000"}});
    // Must follow the call that builds the index, because that call writes the rollout and sets
    // its age to 400 days.
    fixture.age(rollout, std::chrono::days(2));
    const auto items = AIToolCodex::scan(codexDays(30), {}, fixture.configuration(),
        fixture.environment({}, AIToolCodexIndexFixture::supportedProbe()), 10);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->front().heldReason, "Newer than the selected Codex retention age.");
}

TEST(AIToolCodexIndex, OneBadThreadOrNoBudgetFailsTheScan)
{
    const auto supported = AIToolCodexIndexFixture::supportedProbe();
    {
        const AIToolCodexIndexFixture fixture; // b's rollout is missing
        fixture.index("state_3.sqlite", {{codexThread, AIToolCodexIndexFixture::datedRollout(codexThread)}});
        // Inserted by plain SQL because the fixture's index builder would also create the rollout
        // that has to be missing.
        fixture.sql("state_3.sqlite",
            "INSERT INTO threads VALUES ('" + otherCodexThread + "', '" + (fixture / AIToolCodexIndexFixture::datedRollout(otherCodexThread))
                + "', '5', '0', '/', 't');");
        const auto items
            = AIToolCodex::scan(codexDays(1), {}, fixture.configuration(), fixture.environment({}, supported), 10);
        // The first thread is good, yet it is not returned: the missing rollout of the second
        // fails the scan.
        ASSERT_FALSE(items);
        EXPECT_TRUE(items.error().isAbsent());
    }
    {
        const AIToolCodexIndexFixture fixture;
        fixture.index("state_3.sqlite", {{codexThread, AIToolCodexIndexFixture::datedRollout(codexThread)}});
        // One thread against a budget of 0 is an error, so running out of budget cannot be
        // mistaken for having no chats.
        const auto items
            = AIToolCodex::scan(codexDays(1), {}, fixture.configuration(), fixture.environment({}, supported), 0);
        ASSERT_FALSE(items);
        EXPECT_EQ(items.error().sentence, "The AI discovery budget is exhausted; indexed chats are kept.");
        // More rows than the budget: the read fails rather than cutting the list.
        fixture.sql("state_3.sqlite", "INSERT INTO threads VALUES ('" + otherCodexThread + "', 'x', '5', '0', '/', 't');");
        // Two rows against a budget of 1. The new row's path, x, is not a valid rollout either,
        // but the row limit is reported first.
        EXPECT_EQ(AIToolCodex::scan(codexDays(1), {}, fixture.configuration(), fixture.environment({}, supported), 1)
                      .error()
                      .sentence,
            "The SQLite row limit was reached; the result is incomplete.");
    }
    const AIToolCodexIndexFixture fixture; // no index at all
    // With no index there is nothing to spend the budget on, so even a budget of 0 gives an empty
    // success.
    const auto none
        = AIToolCodex::scan(codexDays(1), {}, fixture.configuration(), fixture.environment({}, supported), 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const auto noRetention = AIToolCodex::scan({}, {}, fixture.configuration(), fixture.environment({}, supported), 0);
    ASSERT_TRUE(noRetention);
}

// The archived thread is placed between the two dated ones, so sharing has to work by folder and
// not only between neighbours in the list.
TEST(AIToolCodexIndex, ThreadsOfOneFolderHoldOneAncestorList)
{
    const AIToolCodexIndexFixture fixture;
    const std::string archived = ".codex/archived_sessions/rollout-x-" + otherCodexThread + ".jsonl";
    const std::string c = "0199a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6d";
    fixture.index("state_3.sqlite",
        {{codexThread, AIToolCodexIndexFixture::datedRollout(codexThread)}, {otherCodexThread, archived}, {c, AIToolCodexIndexFixture::datedRollout(c)}});
    const auto items = AIToolCodex::scan(codexDays(1), {}, fixture.configuration(),
        fixture.environment({}, AIToolCodexIndexFixture::supportedProbe()), 10);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3U);
    const auto &dated = (*items)[0].snapshot->ancestors;
    // Compares addresses, not contents: equal but separate copies of the ancestor list would fail
    // here.
    EXPECT_EQ(&dated.list(), &(*items)[2].snapshot->ancestors.list());
    // The last ancestor is the folder that directly contains the rollout.
    EXPECT_EQ(dated.back().path, fixture / ".codex/sessions/2025/01/07");
    EXPECT_EQ((*items)[1].snapshot->ancestors.back().path, fixture / ".codex/archived_sessions");
}

TEST(AIToolCodexIndex, ARecheckFailsOnceANewerIndexAppears)
{
    const AIToolCodexIndexFixture fixture;
    const auto rollout = AIToolCodexIndexFixture::datedRollout(codexThread);
    fixture.index("state_12.sqlite", {{codexThread, rollout, "1000"}});
    const auto environment = fixture.environment({}, AIToolCodexIndexFixture::supportedProbe());
    const auto items = AIToolCodex::scan(codexDays(1), {}, fixture.configuration(), environment, 10);
    ASSERT_TRUE(items);
    const auto again = AIToolCodex::recheck(items->front(), codexDays(1), fixture.configuration(), environment);
    ASSERT_TRUE(again) << again.error().sentence;
    // With nothing changed on disk, a recheck must rebuild an item equal to the reviewed one in
    // every compared field.
    EXPECT_EQ(*again, items->front());

    // The new index has the same row and, through the final false, leaves the rollout file
    // untouched. The higher number alone therefore makes the reviewed item stale.
    fixture.index("state_13.sqlite", {{codexThread, rollout, "1000"}}, true, false);
    EXPECT_EQ(AIToolCodex::recheck(items->front(), codexDays(1), fixture.configuration(), environment).error().sentence,
        "The reviewed Codex index or thread changed.");
}

// The index is read only through the reader the configuration is handed; its failures keep
// their kind and sentence.
TEST(AIToolCodexIndex, TheIndexIsReadThroughTheHandedReaderAlone)
{
    const AIToolCodexIndexFixture fixture;
    fixture.index("state_1.sqlite", {{codexThread, AIToolCodexIndexFixture::datedRollout(codexThread)}});
    const std::string index = fixture / ".codex/state_1.sqlite";
    AIToolConfiguration configuration = fixture.configuration();
    // A valid index lies at the path, so the refusal shows that there is no fallback that opens
    // the file directly.
    configuration.readSQLite = {};
    const auto unwired = AIToolCodex::read(index, std::nullopt, false, 100, configuration);
    ASSERT_FALSE(unwired);
    EXPECT_EQ(unwired.error(), AIToolError::refused("The Codex index cannot be read here; indexed chats are kept."));

    using Kind = ReadOnlySQLiteFailure::Kind;
    struct Case {
        ReadOnlySQLiteFailure failure;
        AIToolError error;
    };
    // Each kind keeps its own form: cancellation drops the text, a system failure keeps both text
    // and error number, and a refusal keeps its sentence.
    const Case cases[] = {
        {{Kind::cancelled, "stopped", 0}, AIToolError::cancelled()},
        {{Kind::posix, index + ": Permission denied", EACCES},
            AIToolError::filesystem(index + ": Permission denied", EACCES)},
        {{Kind::refused, "The SQLite database is too large.", 0},
            AIToolError::refused("The SQLite database is too large.")},
    };
    for (const Case &c : cases) {
        std::vector<std::string> asked;
        // Captures by reference, which is sound because the reader is called only within the same
        // loop pass.
        configuration.readSQLite = [&](const ReadOnlySQLiteRequest &request, std::stop_token) -> ReadOnlySQLiteOutcome {
            asked.push_back(request.url);
            return std::unexpected(c.failure);
        };
        const auto read = AIToolCodex::read(index, std::nullopt, false, 100, configuration);
        ASSERT_FALSE(read) << c.failure.text;
        EXPECT_EQ(read.error(), c.error) << c.failure.text;
        // One entry means that the reader was asked once, with the path unchanged, and that a
        // failure is not retried.
        EXPECT_EQ(asked, std::vector<std::string> {index}) << c.failure.text;
    }
}

} // namespace
} // namespace quarnvel::test
