#include "AIToolCaptureFixture.h"
#include "AIToolCodexDeletionFixture.h"
#include "aitools/engine/AIToolCodexRecovery.h"
#include "foundation/Sha256.h"
#include "platform/PathNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quarnvel::test {
namespace {

// Expected messages are joined as this prefix, one specific cause, then a closing sentence, and
// are compared whole. The trailing space here is therefore part of the expected text.
const std::string mayHaveChanged = "Codex deletion may have changed the index or rollout. ";
// Starts with a space because it follows the full stop of the cause. It is left out where the copy
// itself could not be proved intact.
const std::string copyPreserved
    = " The verified pre-operation recovery copy is preserved; rescan before any further action.";

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string instead of
// an error, so a missing file shows up only through the comparison that follows.
std::string read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AIToolCodexDeletionTest : public ::testing::Test, public AIToolCodexDeletionFixture {
protected:
    // Deletes with a 30-day-style fixture setup shared by the scan, so only the item and the
    // moment Codex appears vary. The default 0 is the value used where Codex is never to be seen
    // running.
    [[nodiscard]] AIToolResult<AIToolReceipt> remove(const AIToolItem &item, int codexFromCall = 0) const
    {
        return AIToolCodex::deleteThread(item, retention(), configuration(), environment(codexFromCall));
    }
    [[nodiscard]] std::string files() const { return *this / ".local/share/Trash/files"; }
};

// Both items come from one scan, so the second is deleted after the first deletion has already
// changed the shared index. A sibling's removal must not count as a change to the reviewed thread.
TEST_F(AIToolCodexDeletionTest, CodexDeletesEachThreadAfterAVerifiedCopyInItsOwnFolder)
{
    threads({codexThread, otherCodexThread});
    const std::vector<AIToolItem> items = scanned();
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(items[0].heldReason, std::nullopt);
    // Read now because deletion removes the file; the bytes are needed later to check the copy and
    // its hash.
    const std::string rollout = read(items[0].url);

    std::set<std::string> folders;
    for (const AIToolItem &item : items) {
        const auto receipt = remove(item);
        ASSERT_TRUE(receipt) << receipt.error().sentence;
        // The destination is taken from the receipt itself because the folder name is not known
        // beforehand; the lines below check it on its own.
        EXPECT_EQ(*receipt,
            (AIToolReceipt {item.id, item.url, receipt->destination, AIToolReceiptStatus::completed, item.bytes,
                "Deleted the reviewed indexed chat using Codex. A coherent index snapshot and rollout copy remain in "
                "Trash for manual recovery; no automatic live-index restore is provided.",
                true}));
        ASSERT_TRUE(receipt->destination);
        // A set merges equal paths, so two threads sharing one folder would leave a size of 1
        // below.
        folders.insert(*receipt->destination);
        EXPECT_FALSE(AIToolCaptureFixture::exists(item.url));
    }
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(deletions(), 2);
    EXPECT_EQ(AIToolCaptureFixture::modeOf(*this / ".local/share/Trash/files"), 0700u);

    const std::string folder = deletingLastPathComponent(*folders.begin()) + "/" + lastPathComponent(*folders.begin());
    // Comparing the exact set also shows that no SQLite side file, such as a -wal, was left beside
    // the snapshot.
    EXPECT_EQ(AIToolCaptureFixture::names(folder),
        (std::set<std::string> {"index.sqlite", "recovery.json", "rollout.jsonl"}));
    for (const char *name : {"index.sqlite", "recovery.json", "rollout.jsonl"})
        EXPECT_EQ(AIToolCaptureFixture::modeOf(folder + "/" + name), 0600u) << name;
    // A SQLite database starts with these 15 characters and a NUL byte; the NUL is left out of the
    // comparison.
    EXPECT_EQ(read(folder + "/index.sqlite").substr(0, 15), "SQLite format 3");
    EXPECT_EQ(read(folder + "/rollout.jsonl"), rollout);
    // Searching for key and value together keeps a hash stored under another key from matching.
    EXPECT_NE(
        read(folder + "/recovery.json").find("\"rolloutSHA256\":\"" + sha256Hex(rollout) + "\""), std::string::npos);
}

TEST(AIToolCodexRecoveryManifest, IsCompactSortedWithEverySlashEscaped)
{
    AIToolCodexReference reference;
    reference.index = "/Users/example/.codex/state_5.sqlite";
    reference.threadID = codexThread;
    const std::string rollout = "/Users/example/.codex/sessions/2025/01/07/rollout-" + codexThread + ".jsonl";
    // 64 characters is the length of a SHA-256 in hex. Different letters make a swap of the two
    // hashes visible.
    const auto manifest = AIToolCodexRecovery::manifest(reference, rollout, std::string(64, 'a'), std::string(64, 'b'));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest,
        "{\"format\":1,\"indexSHA256\":\"" + std::string(64, 'a')
            + "\",\"originalIndex\":\"\\/Users\\/example\\/.codex\\/state_5.sqlite\",\"originalRollout\":\"\\/Users\\/"
              "example\\/.codex\\/sessions\\/2025\\/01\\/07\\/rollout-"
            + codexThread
            + ".jsonl\",\"recovery\":\"Coherent pre-operation index image and rollout. Manual offline recovery "
              "only; never overwrite a running index.\",\"rolloutSHA256\":\""
            + std::string(64, 'b') + "\",\"threadID\":\"" + codexThread + "\"}");
    // The byte 0xFF cannot occur in UTF-8, so no valid JSON string can hold this path and the
    // manifest is refused.
    EXPECT_FALSE(AIToolCodexRecovery::manifest(reference, "/x/\xff.jsonl", "", ""));
}

// Each change is made between scan and deletion, so the item was good when reviewed. The result
// must be an error rather than a receipt, with the rollout still in place.
TEST_F(AIToolCodexDeletionTest, ARefusalBeforeTheCopyLeavesNoFolderAndRunsNothing)
{
    struct Case {
        const char *name;
        std::function<void(const AIToolCodexDeletionFixture &)> change;
        std::string sentence;
    };
    const Case cases[] = {
        {"thread updated since review",
            [](const AIToolCodexDeletionFixture &fixture) {
                // Only the update time differs; the id and the rollout path still match. That
                // alone makes the reviewed row stale.
                fixture.sql(index, "UPDATE threads SET updated_at_ms = '2000' WHERE id = '" + codexThread + "';");
            },
            "The reviewed Codex index or thread changed."},
        {"Trash open to others",
            [](const AIToolCodexDeletionFixture &fixture) {
                // Mode 0755 lets others list the folder, which is enough to refuse it. The info
                // folder is kept at 0700 so that this one is the sole cause.
                fixture.makeFolder(".local/share/Trash/files", 0755);
                fixture.makeFolder(".local/share/Trash/info", 0700);
            },
            "Codex recovery requires a private owned same-volume Trash."},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        AIToolCodexDeletionFixture fixture;
        fixture.threads({codexThread});
        const std::vector<AIToolItem> items = fixture.scanned();
        ASSERT_EQ(items.size(), 1u);
        test.change(fixture);
        const auto refused
            = AIToolCodex::deleteThread(items[0], retention(), fixture.configuration(), fixture.environment());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().sentence, test.sentence);
        EXPECT_TRUE(AIToolCaptureFixture::names(fixture / ".local/share/Trash/files").empty());
        EXPECT_TRUE(AIToolCaptureFixture::exists(items[0].url));
        EXPECT_EQ(fixture.deletions(), 0);
    }
}

// Status tells whether the command ran: kept when it was never started, failed when it ran but the
// result could not be proved.
TEST_F(AIToolCodexDeletionTest, OnceTheCopyExistsEveryOutcomeIsAReceiptNamingWhereTheCopyIs)
{
    struct Case {
        const char *name;
        std::string action; // what the fixture Codex does when asked to delete
        int codexFromCall; // Codex seen running from this activity read on
        AIToolReceiptStatus status;
        std::string message;
        bool copyNamed;
        int deletions;
    };
    // The quotes end before the star so that the shell expands it. Codex is called as delete
    // --force ID, which makes $3 the thread id.
    const std::string rolloutGlob = "'" + (*this / ".codex/sessions/2025/01/07") + "'/*\"$3\".jsonl";
    // Double quotes around the SQL let the shell fill in $3, while the single quotes inside reach
    // SQLite as string quotes. This removes the row and leaves the rollout.
    const std::string dropRow = "/usr/bin/sqlite3 '" + (*this / (std::string(".codex/") + index))
        + "' \"DELETE FROM threads WHERE id='$3';\"\n";
    // With 2 as the starting read, the first activity check passes, the copy is made, and the
    // second check stops the command. The next two cases each remove only half of the thread: row
    // or rollout. An exit status of 1 fails even after a full removal. In the last case the
    // command also damages the copy, so the receipt no longer names it.
    const Case cases[] = {
        {"Codex started between copy and command", deletes(), 2, AIToolReceiptStatus::kept,
            "Quit Codex and confirm an official supported CLI before cleaning indexed chats. The prepared recovery "
            "copy is preserved.",
            true, 0},
        {"exit 0 while the rollout remains", dropRow + "exit 0\n", 0, AIToolReceiptStatus::failed,
            mayHaveChanged + "The rollout still exists or a replacement appeared after the vendor command."
                + copyPreserved,
            true, 1},
        {"row left in the index", "/bin/rm -f " + rolloutGlob + "\nexit 0\n", 0, AIToolReceiptStatus::failed,
            mayHaveChanged + "The vendor command did not leave a verified absent thread in the same Codex index."
                + copyPreserved,
            true, 1},
        {"exit 1 after a removal", deletes() + "exit 1\n", 0, AIToolReceiptStatus::failed,
            mayHaveChanged
                + "Codex deletion did not return a complete successful command result; its state may have changed."
                + copyPreserved,
            true, 1},
        {"copy's rollout removed before the proof",
            deletes() + "/bin/rm -f '" + (*this / ".local/share/Trash/files") + "'/*/rollout.jsonl\n", 0,
            AIToolReceiptStatus::failed,
            mayHaveChanged
                + "A Codex recovery file changed or is incomplete. The prepared recovery copy could not be "
                  "revalidated; do not assume it is complete.",
            false, 1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        AIToolCodexDeletionFixture fixture;
        fixture.threads({codexThread});
        const std::vector<AIToolItem> items = fixture.scanned();
        ASSERT_EQ(items.size(), 1u);
        // The fixture's own paths: every case has a home of its own.
        std::string action = test.action;
        // The position moves past the inserted home, so replaced text is not searched again, even
        // if the new path contains the old one.
        for (std::size_t at = 0; (at = action.find(home(), at)) != std::string::npos; at += fixture.home().size())
            action.replace(at, home().size(), fixture.home());
        fixture.act(action);
        const auto receipt = AIToolCodex::deleteThread(
            items[0], retention(), fixture.configuration(), fixture.environment(test.codexFromCall));
        ASSERT_TRUE(receipt) << receipt.error().sentence;
        EXPECT_EQ(receipt->status, test.status);
        EXPECT_EQ(receipt->message, test.message);
        // No bytes are reported as freed unless the deletion was proved, even where the rollout is
        // in fact gone.
        EXPECT_EQ(receipt->bytes, 0);
        EXPECT_EQ(receipt->source, items[0].url);
        const std::set<std::string> folders = AIToolCaptureFixture::names(fixture / ".local/share/Trash/files");
        ASSERT_EQ(folders.size(), 1u); // the copy stays whatever the outcome
        // The prefix is 21 characters long; the rest of the name is left unchecked.
        EXPECT_EQ(folders.begin()->substr(0, 21), "Quarnvel-AI-Recovery-");
        EXPECT_EQ(receipt->destination.has_value(), test.copyNamed);
        EXPECT_EQ(fixture.deletions(), test.deletions);
    }
}

TEST_F(AIToolCodexDeletionTest, ACopyIsVerifiedUpTo129MiBAndNoFurther)
{
    threads({codexThread});
    const std::vector<AIToolItem> items = scanned();
    ASSERT_EQ(items.size(), 1u);
    // The zero fill also supplies the NUL that ends the 16-byte SQLite header. Replacing 15 bytes
    // with 15 keeps the image at exactly the limit.
    std::string image(AIToolCodexRecovery::verificationLimit, '\0');
    image.replace(0, 15, "SQLite format 3");
    const auto fits = AIToolCodexRecovery::create(items[0], image, configuration());
    ASSERT_TRUE(fits) << fits.error().sentence;
    image.push_back('\0');
    // One byte over the limit is refused, but only after a folder has been made, which is why two
    // folders are counted below.
    EXPECT_EQ(errorOf(AIToolCodexRecovery::create(items[0], image, configuration())),
        AIToolError::refused("AI metadata is linked, nonowned or exceeds the bounded read limit."));
    EXPECT_EQ(AIToolCaptureFixture::names(files()).size(), 2u); // a copy that fails stays in the Trash
}

} // namespace
} // namespace quarnvel::test
