/*
 * Checks how a reviewed item is moved into the Trash, and how it comes back. A test reviews a
 * folder, may change it or the Trash, then calls the capture, whose hook runs once the item is in
 * the Trash and before the result is settled. Trouble found before the move comes back as an error
 * with the source in place; trouble after it comes back as a failed receipt that says where the
 * item ended up. The last test drives the production configuration in a temporary home and
 * restores through the recovery journal.
 */
#include "aitools/engine/AIToolTrashCapture.h"

#include "AIToolCaptureFixture.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/Uuid.h"
#include "platform/HomeLayout.h"
#include "platform/PathNames.h"
#include "platform/TrashLocation.h"
#include "support/DesktopTrash.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quarnvel::test {
namespace {

const std::string notPrivate = "AI cleanup requires a private same-volume Trash owned by this account.";
// Begins with a space because it is appended to the sentence giving the cause, as is the one
// below.
const std::string restored = " The captured object was restored to its available source name.";
const std::string preserved = " The captured object is preserved for recovery.";

// Also derives from the capture fixture, so a test writes *this / "name" for a path in its home.
class AIToolTrashCaptureTest : public ::testing::Test, public AIToolCaptureFixture {
protected:
    // The nested file sub/b serves the tests as a witness: where it exists, the whole tree has
    // moved or stayed, not just its top folder.
    void SetUp() override
    {
        makeFolder(".cache/tool/cache");
        writeFile(".cache/tool/cache/a", "alpha");
        makeFolder(".cache/tool/cache/sub");
        writeFile(".cache/tool/cache/sub/b", "beta");
    }

    [[nodiscard]] std::string source() const { return *this / ".cache/tool/cache"; }
    [[nodiscard]] std::string files() const { return trash() + "/files"; }
    [[nodiscard]] std::string info() const { return trash() + "/info"; }

    // Calls the capture with this fixture's configuration. The hook receives the item's path in
    // the Trash; an error it returns makes the capture fail.
    [[nodiscard]] AIToolResult<AIToolReceipt> capture(
        const AIToolItem &item, const AIToolTrashCapture::AfterCapture &hook = {}, std::stop_token stop = {}) const
    {
        return AIToolTrashCapture::moveToTrash(item, configuration(), {}, hook, stop);
    }

    // A file that cannot be opened reads as an empty string, so a comparison with real text fails
    // without a separate check.
    static std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The item itself is the Trash entry, under its own name or the first free one after it,
// listed with its original path: a desktop client puts it back where it was.
TEST_F(AIToolTrashCaptureTest, EachCaptureMovesTheItemItselfIntoTheTrashListedWithItsOriginalPath)
{
    // A name the info file spells percent-encoded.
    makeFolder(".cache/other tool/cache");
    writeFile(".cache/other tool/cache/c", "gamma");
    // No Trash exists yet, so the capture has to create it, and the modes checked below are those
    // it chose.
    ASSERT_FALSE(exists(trash()));
    const auto first = capture(reviewed(".cache/tool/cache"));
    // Both sources end in "cache", which forces the second one to take another name. It is also
    // reviewed as a worktree, which changes the message on its receipt.
    const auto second = capture(reviewed(".cache/other tool/cache", AIToolKind::worktree));
    ASSERT_TRUE(first) << first.error().sentence;
    ASSERT_TRUE(second) << second.error().sentence;

    for (const char *folder : {"", "/files", "/info"})
        EXPECT_EQ(modeOf(trash() + folder), 0700u) << folder;
    EXPECT_EQ(names(files()), (std::set<std::string> {"cache", "cache.2"}));
    EXPECT_EQ(first->status, AIToolReceiptStatus::movedToTrash);
    // Not the size of the text: "alpha" and "beta" come to nine bytes.
    EXPECT_EQ(first->bytes, 4096);
    EXPECT_EQ(first->message, "Moved to Trash. Recover files puts it back until you empty the Trash.");
    EXPECT_EQ(second->message, "Moved the finished coding branch to the Trash. Recover files puts it back.");
    const std::string otherPath = *this / ".cache/other tool/cache";
    EXPECT_EQ(first->destination, files() + "/cache");
    EXPECT_EQ(second->destination, files() + "/cache.2");
    const std::vector<DesktopTrashEntry> entries = desktopTrashEntries(trash());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, source());
    EXPECT_EQ(entries[1].path, otherPath);
    // The space is written as %20 while the slashes stay as they are.
    EXPECT_NE(read(info() + "/cache.2.trashinfo").find("/other%20tool/cache\n"), std::string::npos);
    // The entry holds a and sub directly: no wrapping folder stands between the Trash and the
    // item.
    EXPECT_EQ(names(*first->destination), (std::set<std::string> {"a", "sub"}));
    EXPECT_FALSE(exists(source()));
    EXPECT_FALSE(exists(otherPath));

    // Restoring needs the entry's name alone, since the original path is read from the Trash
    // itself. Both the data and the info file must be gone afterwards.
    for (const DesktopTrashEntry &entry : entries)
        EXPECT_TRUE(desktopRestore(trash(), entry.name).has_value()) << entry.name;
    EXPECT_EQ(read(source() + "/sub/b"), "beta");
    EXPECT_EQ(read(otherPath + "/c"), "gamma");
    EXPECT_TRUE(names(files()).empty());
    EXPECT_TRUE(names(info()).empty());
}

TEST_F(AIToolTrashCaptureTest, ATrashOthersMayEnterIsRefusedAndTheItemStays)
{
    struct Case {
        const char *folder;
        unsigned mode;
        std::string sentence;
    };
    // A Trash others may write to is refused as every page refuses it.
    const std::string writable = "Other users can change your Trash folder, so nothing was moved into it. Make it "
                                 "writable by you alone, then try again.";
    // Modes 0750 and 0701 let others look or pass through but not write, which gives the privacy
    // sentence. Modes 0770 and 0777 add writing and give the other one, whether on files or on the
    // Trash folder itself.
    for (const Case &bad : {Case {"/files", 0750, notPrivate}, Case {"/files", 0701, notPrivate},
             Case {"/files", 0770, writable}, Case {"", 0777, writable}}) {
        makeFolder(".local/share/Trash/files");
        makeFolder(".local/share/Trash/info");
        ::chmod((trash() + bad.folder).c_str(), bad.mode);
        const auto refused = capture(reviewed(".cache/tool/cache"));
        EXPECT_EQ(errorOf(refused), AIToolError::refused(bad.sentence)) << bad.folder << " " << std::oct << bad.mode;
        // The refusal must leave the source whole, also because the next round reviews and
        // captures the same folder.
        EXPECT_TRUE(exists(source() + "/sub/b"));
        EXPECT_TRUE(names(files()).empty());
        ::chmod((trash() + bad.folder).c_str(), 0700);
    }
}

TEST_F(AIToolTrashCaptureTest, AFailedProofPutsTheItemBackOrSaysWhereItIs)
{
    struct Case {
        const char *name;
        // Runs between the move and the final check, and so stands in for whatever might go wrong
        // in that gap.
        AIToolTrashCapture::AfterCapture hook;
        std::string message;
        bool inTrash;
    };
    const std::string oldPath = source();
    const Case cases[] = {
        {"file added",
            [](const std::string &destination) -> AIToolResult<void> {
                // The hook reports success, so the failure has to come from comparing the captured
                // tree with the reviewed one.
                std::ofstream(destination + "/added") << "x";
                return {};
            },
            "Captured AI data differs from the reviewed manifest." + restored, false},
        {"hook fails",
            [](const std::string &) -> AIToolResult<void> {
                return std::unexpected(AIToolError::refused("The test hook refused."));
            },
            "The test hook refused." + restored, false},
        {"taken out of the Trash",
            [this](const std::string &destination) -> AIToolResult<void> {
                ::rename(destination.c_str(), (*this / "elsewhere").c_str());
                // The item has left the Trash by now, so there is nothing to put back, and the
                // receipt must name no destination.
                return std::unexpected(AIToolError::refused("The test hook refused."));
            },
            "The test hook refused. The captured object was taken out of the Trash.", false},
        // Last: it leaves the item in the Trash and the old name taken.
        {"old name taken",
            [oldPath](const std::string &) -> AIToolResult<void> {
                ::mkdir(oldPath.c_str(), 0700);
                // The hook succeeds, but the source name is taken again. Putting the item back
                // would collide with the new folder, so it stays in the Trash and the receipt says
                // where.
                return {};
            },
            "A new source appeared while AI data was captured." + preserved, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Reviewed afresh each round: the first case puts the item back with the file "added" in
        // it, and an older review would no longer match.
        const auto receipt = capture(reviewed(".cache/tool/cache"), test.hook);
        // Once the item has moved, a failure is a receipt with a failed status, not an error,
        // because the caller needs to know where the item is.
        ASSERT_TRUE(receipt) << receipt.error().sentence;
        EXPECT_EQ(receipt->status, AIToolReceiptStatus::failed);
        EXPECT_EQ(receipt->bytes, 0);
        EXPECT_EQ(receipt->message, test.message);
        // Nothing is listed in the Trash that is not there.
        if (test.inTrash) {
            ASSERT_TRUE(receipt->destination);
            EXPECT_TRUE(exists(*receipt->destination + "/sub/b"));
            // The info file carries the entry's name plus ".trashinfo"; no other entry may be
            // listed.
            EXPECT_EQ(names(info()), std::set<std::string> {lastPathComponent(*receipt->destination) + ".trashinfo"});
        } else {
            EXPECT_EQ(receipt->destination, std::nullopt);
            EXPECT_TRUE(names(files()).empty());
            EXPECT_TRUE(names(info()).empty());
        }
        // Undoes the third case, so that the next round finds the item at its source again.
        if (exists(*this / "elsewhere"))
            ::rename((*this / "elsewhere").c_str(), source().c_str());
        EXPECT_EQ(exists(source() + "/sub/b"), !test.inTrash);
    }
}

TEST_F(AIToolTrashCaptureTest, AnItemChangedSinceReviewOrACancelledCaptureStaysWithNothingLeftBehind)
{
    struct Case {
        const char *name;
        // Applied after the review and before the capture, so the snapshot in the item is out of
        // date when the capture looks.
        std::function<void()> change;
        std::string sentence;
    };
    const Case cases[] = {
        {"file added", [this] { writeFile(".cache/tool/cache/new"); },
            "The AI contents changed immediately before capture."},
        {"file grown", [this] { std::ofstream(source() + "/a", std::ios::app) << "more"; },
            "The AI contents changed immediately before capture."},
        {"folder swapped for a link",
            [this] {
                ::rename(source().c_str(), (source() + ".moved").c_str());
                ::symlink((source() + ".moved").c_str(), source().c_str());
            },
            "AI data contains linked, special, nonowned, writable, locked or nested-volume entries."},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const AIToolItem item = reviewed(".cache/tool/cache");
        test.change();
        const auto refused = capture(item);
        ASSERT_FALSE(refused);
        // The swapped folder gets a sentence of its own: a link is refused for what it is, not for
        // differing contents, even though it leads to the very same files.
        EXPECT_EQ(refused.error().sentence, test.sentence);
        EXPECT_TRUE(names(files()).empty());
        // Removes the link before the rename, which cannot put a folder over a link. The other two
        // changes stay in place and become part of the next review.
        if (exists(source() + ".moved")) {
            ::unlink(source().c_str());
            ::rename((source() + ".moved").c_str(), source().c_str());
        }
        EXPECT_TRUE(exists(source() + "/sub/b"));
    }

    std::stop_source stop;
    // Stopped before the call, so the capture must notice before it moves anything and leave
    // neither data nor an info file.
    stop.request_stop();
    const auto cancelled = capture(reviewed(".cache/tool/cache"), {}, stop.get_token());
    EXPECT_EQ(errorOf(cancelled), AIToolError::cancelled());
    EXPECT_TRUE(exists(source() + "/sub/b"));
    EXPECT_TRUE(names(files()).empty());
    EXPECT_TRUE(names(info()).empty());
}

// Recover puts an item back from where this capture leaves it, and from a private folder of
// the Trash, where earlier versions left theirs.
TEST(AIToolTrashCaptureWiring, ACapturedItemRecordedInTheJournalComesBackToItsPlace)
{
    // Two shapes of Trash entry: the item itself, or a folder that is the listed entry with the
    // item inside it.
    enum class Layout { itself, privateFolder };
    for (const Layout layoutOfTrash : {Layout::itself, Layout::privateFolder}) {
        SCOPED_TRACE(layoutOfTrash == Layout::itself ? "the item itself" : "in a private folder");
        const TemporaryFolder home;
        home.makeFolder(".codex/cache", 0700);
        home.writeFile(".codex/cache/blob", "data", 0600);
        const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
        const AIToolConfiguration configuration = AIToolConfiguration::production(layout);
        const std::string path = configuration.home + "/.codex/cache";
        std::string trashed;
        if (layoutOfTrash == Layout::itself) {
            auto snapshot = AIToolFS::snapshot(path, configuration, AIToolDigest::none);
            ASSERT_TRUE(snapshot) << snapshot.error().sentence;
            // Built by hand in the form a scan gives it: the id holds the absolute path, the rule
            // id the path relative to home.
            const AIToolItem item {"cache:" + path, AIToolID::codex, AIToolKind::cache, "Codex Cache", path, 4096, {},
                {}, *snapshot, "cache:.codex/cache", {}};
            const auto receipt = AIToolTrashCapture::moveToTrash(item, configuration);
            ASSERT_TRUE(receipt) << receipt.error().sentence;
            ASSERT_EQ(receipt->status, AIToolReceiptStatus::movedToTrash) << receipt->message;
            trashed = *receipt->destination;
            // The Trash is new, so the name is free and takes no number.
            EXPECT_EQ(trashed, layout.trashFolder + "/files/cache");
        } else {
            const std::string folder = "Quarnvel-AI-" + Uuid::random().toString();
            home.makeFolder(".local/share/Trash/files/" + folder, 0700);
            // The listed path is that of the private folder, not of the cache inside it. The
            // item's real place is therefore known from the journal alone.
            home.writeFile(".local/share/Trash/info/" + folder + ".trashinfo",
                "[Trash Info]\nPath=" + TrashLocation::infoPath(configuration.home + "/.codex/" + folder) + "\n");
            trashed = layout.trashFolder + "/files/" + folder + "/cache";
            ASSERT_EQ(::rename(path.c_str(), trashed.c_str()), 0);
        }

        const TrashLocation location = TrashLocation::production(layout);
        const std::string journal = SupportFolder::recoveryJournal(layout);
        // The journal entry pairs the original path with the path in the Trash; in the second
        // layout that path lies one level deeper.
        ASSERT_TRUE(RecoveryJournal::record(
            {{path, trashed, 4096}}, "AI Tidy-Up", journal, RecoveryJournal::trash(location), systemNow()));
        const auto entries = RecoveryJournal::current(journal, RecoveryJournal::trash(location));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().feature, "AI Tidy-Up");
        ASSERT_TRUE(RecoveryJournal::putBack(entries.front(), journal, location));
        EXPECT_EQ(home.readFile(".codex/cache/blob"), "data");
        // In the second layout this covers the private folder too: putting the item back must also
        // clear away the emptied folder and its info file.
        EXPECT_TRUE(AIToolCaptureFixture::names(layout.trashFolder + "/files").empty());
        EXPECT_TRUE(AIToolCaptureFixture::names(layout.trashFolder + "/info").empty());
    }
}

} // namespace
} // namespace quarnvel::test
