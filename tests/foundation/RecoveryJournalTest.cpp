/*
 * Drives the recovery journal through real files in a temporary home: moves into the Trash are
 * recorded, read back and compared with what lies on disk. A test puts files into the Trash,
 * records their moves through RecoveryJournal::record() or a RecoveryRecorder, and then reads.
 * Recording may leave entries in the batch log beside the journal, and a read folds that log into
 * the JSON file, so tests that inspect the file read first. Later tests kill a process in
 * mid-batch, block the data folder or damage the files, and check what is still listed and which
 * copies are kept aside.
 */
#include "foundation/RecoveryJournal.h"

#include "foundation/IsoDate.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/TrashFailure.h"
#include "platform/TrashLocation.h"
#include "support/FileChecks.h"
#include "support/TemporaryFolder.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::at;

// A home with a Trash folder; journal paths and moves in it.
struct RecoveryFixture {
    // Must stay the first member: trash and journal are built from home, and members are
    // initialised in the order they are declared.
    test::TemporaryFolder home;
    // The trailing slash matters, as tests append names directly: trash + "a" is a path inside the
    // folder.
    std::string trash = home / ".local/share/Trash/files/";
    std::string journal = home / "data/Recovery.json";

    // Makes the Trash but not the data folder, so a test can tell from the folder's existence
    // whether a record wrote anything.
    RecoveryFixture() { home.makeFolder(".local/share/Trash/files", 0700); }

    // Puts a file into the Trash (below an optional private folder) and returns its move.
    RecoveryMove trashFile(
        const std::string &name, const std::string &folder = "Quarnvel-Clean-1", std::optional<std::int64_t> bytes = 10)
    {
        // With the defaults, trashFile("a") writes files/Quarnvel-Clean-1/a; with an empty folder
        // the file lies directly in files/. The original path in the returned move is a name
        // alone: no file is made there. The size is whatever the caller passes, not the length of
        // the contents.
        const std::string relative = folder.empty() ? name : folder + "/" + name;
        home.writeFile(".local/share/Trash/files/" + relative, "contents of " + name);
        return {home / ("Documents/" + name), trash + relative, bytes};
    }

    // The file once Recover has read the journal, which folds in the batches written since.
    std::vector<RecoveryEntry> stored()
    {
        (void)RecoveryJournal::current(journal, trash);
        // value() throws when the file does not decode, so a test that expects a sound journal
        // fails here. The read before it can change the file too, since entries whose items left
        // the Trash are dropped.
        return RecoveryJournal::decode(home.readFile("data/Recovery.json")).value();
    }
};

// Builds an entry without size, inode or device. Its item "/t" lies outside any fixture's Trash,
// so a read drops the entry unless the test first points trashed at a real file.
RecoveryEntry entry(const char *iso, std::optional<Uuid> batch, const std::string &feature = "Clean")
{
    return {Uuid::random(), "/o", "/t", at(iso), feature, batch, std::nullopt, std::nullopt, std::nullopt};
}

TEST(RecoveryJournal, RecordsOneBatchOfMovesIntoTheTrash)
{
    RecoveryFixture f;
    const auto a = f.trashFile("a", "Quarnvel-Clean-1", -5);
    const auto b = f.trashFile("b", "Quarnvel-Clean-1", std::nullopt);
    // This move ends in a Trash folder on another volume, outside f.trash. It stands between a and
    // b to show that it is skipped without splitting their batch and without making the record
    // fail.
    const RecoveryMove elsewhere {"/x", f.home / "Volume/.Trash-1000/files/x", 1};
    EXPECT_TRUE(RecoveryJournal::record({a, elsewhere, b}, "Clean", f.journal, f.trash, at("2026-03-01T09:15:00Z")));

    const auto entries = f.stored();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].original, a.original);
    EXPECT_EQ(entries[0].trashed, a.trashed);
    EXPECT_EQ(entries[0].bytes, 0); // a negative size is stored as 0
    EXPECT_EQ(entries[1].bytes, std::nullopt);
    EXPECT_EQ(entries[0].batch, entries[1].batch);
    EXPECT_TRUE(entries[0].batch);
    EXPECT_EQ(entries[0].movedAt, at("2026-03-01T09:15:00Z"));
    struct stat info { };
    // lstat() describes the item itself rather than the target of a link. The recorded inode and
    // device are what later lets a read notice that another file has taken the name.
    ASSERT_EQ(::lstat(a.trashed.c_str(), &info), 0);
    EXPECT_EQ(entries[0].inode, info.st_ino);
    EXPECT_EQ(entries[0].device, static_cast<std::int64_t>(info.st_dev));

    const std::string text = f.home.readFile("data/Recovery.json");
    // Pins the order of the fields at the start of an entry, id before original. The damage tests
    // further down depend on the text having this layout.
    const std::string head = "[{\"id\":\"" + entries[0].id.toString() + "\",\"original\":";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\"movedAt\":\"2026-03-01T09:15:00Z\",\"feature\":\"Clean\",\"batch\":\""), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos); // absent fields are left out
    // The text [{"id":" is 8 characters long, so the first id starts at offset 8, and a UUID in
    // text form takes 36.
    EXPECT_EQ(entries[0].id.toString(), text.substr(8, 36)); // upper case
    ASSERT_EQ(::stat(f.journal.c_str(), &info), 0);
    // The journal names the user's files, so its owner alone may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(RecoveryJournal, MovesOutsideTheTrashTouchNothing)
{
    RecoveryFixture f;
    // filesX begins with the same letters as files, so a prefix test without the trailing slash
    // would wrongly take this path for one inside the Trash.
    const RecoveryMove sibling {"/x", f.home / ".local/share/Trash/filesX/x", 1};
    // The Trash folder itself is not an item in it: without the trailing slash this path is one
    // character shorter than f.trash.
    const RecoveryMove folderItself {"/x", f.home / ".local/share/Trash/files", 1};
    EXPECT_TRUE(RecoveryJournal::record({sibling, folderItself}, "Analyze", f.journal, f.trash, at("2026-03-01T09:15:00Z")));
    // With no move left to write, record() reports success and does not even create the data
    // folder.
    EXPECT_NE(::access((f.home / "data").c_str(), F_OK), 0);
}

TEST(RecoveryJournal, HomeReachedThroughALinkNamesOneTrash)
{
    // /home -> /data/home: Clean records under the resolved home, Recover opens the linked one.
    test::TemporaryFolder root;
    root.makeFolder("data/home/.local/share/Trash/files/Quarnvel-Clean-1", 0700);
    root.writeFile("data/home/.local/share/Trash/files/Quarnvel-Clean-1/a", "a");
    root.writeFile("data/home/.local/share/Trash/files/b", "b");
    root.makeSymlink("data/home", "home");
    const std::string journal = root / "Recovery.json";
    const TrashLocation resolved(root / "data/home/.local/share/Trash", ::getuid(), root / "no-mountinfo");
    const TrashLocation linked(root / "home/.local/share/Trash", ::getuid(), root / "no-mountinfo");
    // Both spellings of the home must give one Trash path. Otherwise entries recorded under one
    // spelling would look as if they lay outside the Trash when read under the other.
    ASSERT_EQ(RecoveryJournal::trash(linked), RecoveryJournal::trash(resolved));

    const std::string cleanTrash = RecoveryJournal::trash(resolved);
    EXPECT_TRUE(RecoveryJournal::record(
        {{"/o/a", cleanTrash + "Quarnvel-Clean-1/a", 1}}, "Clean", journal, cleanTrash, systemNow()));
    // A feature that moved through the linked path is recorded under the resolved one too.
    EXPECT_TRUE(RecoveryJournal::record({{"/o/b", root / "home/.local/share/Trash/files/b", 1}}, "Apps", journal,
        RecoveryJournal::trash(linked), systemNow()));

    // Reads through the linked home although one record was made with the resolved path and the
    // other moved through the link. Both must be found.
    const auto entries = RecoveryJournal::current(journal, RecoveryJournal::trash(linked));
    ASSERT_EQ(entries.size(), 2u);
    for (const RecoveryEntry &entry : entries)
        EXPECT_TRUE(entry.trashed.starts_with(cleanTrash)) << entry.trashed;
    // Counts the entries in the file as well, so the two listed above are also the two stored.
    EXPECT_EQ(RecoveryJournal::decode(root.readFile("Recovery.json"))->size(), 2u);
}

TEST(RecoveryJournal, KeepsTheNewestTwoThousand)
{
    RecoveryFixture f;
    // One real file stands behind all the old entries. A read drops entries whose item is gone,
    // which would otherwise empty the list before the limit could be tested.
    const std::string oldItem = f.trashFile("old").trashed;
    std::vector<RecoveryEntry> old;
    // 1999 old entries plus the two recorded below make 2001, one above the limit of 2000, so
    // exactly one has to go.
    for (int i = 0; i < 1999; ++i) {
        old.push_back(entry("2026-01-01T00:00:00Z", std::nullopt));
        old.back().trashed = oldItem;
    }
    f.home.writeFile("data/Recovery.json", RecoveryJournal::encode(old));
    EXPECT_TRUE(RecoveryJournal::record(
        {f.trashFile("a"), f.trashFile("b")}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
    auto entries = f.stored();
    ASSERT_EQ(entries.size(), 2000u);
    // old[0] was the one dropped: entries leave from the front, where the oldest stand, and new
    // ones join at the back.
    EXPECT_EQ(entries.front(), old[1]);
    EXPECT_EQ(entries.back().original, f.home / "Documents/b");

    EXPECT_TRUE(RecoveryJournal::record({f.trashFile("c"), f.trashFile("d"), f.trashFile("e")}, "Clean", f.journal, f.trash,
        at("2026-03-02T00:00:00Z")));
    entries = f.stored();
    ASSERT_EQ(entries.size(), 2000u);
    // Three more make 2003, so old[1], old[2] and old[3] go and old[4] becomes the first.
    EXPECT_EQ(entries.front(), old[4]);
}

TEST(RecoveryJournal, CurrentDropsItemsThatLeftTheTrashOrWereReplaced)
{
    RecoveryFixture f;
    const auto a = f.trashFile("a");
    const auto b = f.trashFile("b");
    const auto c = f.trashFile("c");
    EXPECT_TRUE(RecoveryJournal::record({a, b, c}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
    (void)f.stored();
    struct stat before { };
    // Taken after stored() has folded the batch log into the journal. Before that, the next read
    // would have had a reason to write the file.
    ASSERT_EQ(::stat(f.journal.c_str(), &before), 0);

    EXPECT_EQ(RecoveryJournal::current(f.journal, f.trash).size(), 3u);
    struct stat unchanged { };
    ASSERT_EQ(::stat(f.journal.c_str(), &unchanged), 0);
    // An equal inode shows that no new file was put in the journal's place. A read that finds
    // nothing to drop or fold leaves the file as it is.
    EXPECT_EQ(unchanged.st_ino, before.st_ino); // not rewritten

    ASSERT_EQ(::unlink(a.trashed.c_str()), 0); // emptied from the Trash
    // Something else now has b's name; b itself is kept so its inode cannot be reused.
    ASSERT_EQ(::rename(b.trashed.c_str(), (f.home / "kept").c_str()), 0);
    // The path recorded for b exists again, so a check of the path alone would keep the entry. The
    // new file has another inode, and the entry goes.
    f.home.writeFile(".local/share/Trash/files/Quarnvel-Clean-1/b", "other");
    const auto kept = RecoveryJournal::current(f.journal, f.trash);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].trashed, c.trashed);
    // The drop is written to the journal as well, not just left out of the returned list.
    EXPECT_EQ(f.stored(), kept);
}

TEST(RecoveryJournal, CurrentKeepsAnItemItCannotExamine)
{
    // Root passes permission checks, so the folder closed below would still be open to it and the
    // test would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root examines any folder";
    RecoveryFixture f;
    EXPECT_TRUE(RecoveryJournal::record({f.trashFile("a")}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
    ::chmod((f.home / ".local/share/Trash/files/Quarnvel-Clean-1").c_str(), 0000);
    // In a folder of mode 0000 the lookup fails for lack of permission, which does not show that
    // the item is gone. An entry is dropped on proof of absence, not on a failed look.
    EXPECT_EQ(RecoveryJournal::current(f.journal, f.trash).size(), 1u);
}

TEST(RecoveryJournal, JournalThatDoesNotDecodeCountsAsEmpty)
{
    RecoveryFixture f;
    // Starts from text that encode() made and spoils one value, so the rest of the entry is
    // certain to be well formed. Here 09:15:00Z becomes 09:15:00.5Z.
    std::string fractional = RecoveryJournal::encode({entry("2026-03-01T09:15:00Z", std::nullopt)});
    fractional.replace(fractional.find("09:15:00Z"), 9, "09:15:00.5Z");
    std::string badBatch = RecoveryJournal::encode({entry("2026-03-01T09:15:00Z", Uuid::random())});
    // The text "batch":" with its quotes is 9 characters long, so this replaces the first digit of
    // the UUID with Z, which is not a hexadecimal digit.
    badBatch.replace(badBatch.find("\"batch\":\"") + 9, 1, "Z");
    struct Case {
        const char *name;
        std::string contents;
    };
    const Case cases[] = {
        {"fractional seconds", fractional},
        {"bad batch", badBatch},
        {"missing feature",
            R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","original":"/o","trashed":"/t","movedAt":"2026-03-01T09:15:00Z"}])"},
        {"negative inode",
            R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","original":"/o","trashed":"/t","movedAt":"2026-03-01T09:15:00Z","feature":"Clean","inode":-1}])"},
        {"not JSON", "nonsense"},
    };
    for (const Case &c : cases) {
        // decode() is strict: one bad entry makes it refuse the whole text, whereas current()
        // merely comes back without entries.
        EXPECT_FALSE(RecoveryJournal::decode(c.contents)) << c.name;
        f.home.writeFile("data/Recovery.json", c.contents, 0600);
        EXPECT_TRUE(RecoveryJournal::current(f.journal, f.trash).empty()) << c.name;
        EXPECT_EQ(f.home.readFile("data/Recovery.json"), c.contents) << c.name; // nothing dropped, not rewritten
    }
    // The tolerant side of the reader: a lower-case id, a key it does not know and a null for an
    // optional field are all accepted. Refusing unknown keys would make a journal with an added
    // field unreadable.
    const auto optional = RecoveryJournal::decode(
        R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","original":"/o","trashed":"/t","movedAt":"2026-03-01T09:15:00Z","feature":"Clean","unknown":true,"bytes":null}])");
    ASSERT_TRUE(optional);
    EXPECT_EQ(optional->at(0).bytes, std::nullopt);

    // The loop left the contents of its last case in the journal, so this is the text that has to
    // turn up in the copy set aside.
    const std::string last = cases[std::size(cases) - 1].contents;
    EXPECT_TRUE(RecoveryJournal::record({f.trashFile("a")}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
    EXPECT_EQ(f.stored().size(), 1u); // the next record replaces what did not decode
    EXPECT_EQ(test::damagedCopies(f.journal), std::vector {last}) << "after moving it aside";
}

TEST(RecoveryJournal, OneDamagedEntryTakesNoOtherWithIt)
{
    RecoveryFixture f;
    EXPECT_TRUE(RecoveryJournal::record({f.trashFile("a"), f.trashFile("b")}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
    (void)f.stored();
    std::string text = f.home.readFile("data/Recovery.json");
    // The second entry's date in a form this reader does not know.
    const auto second = text.find("\"movedAt\"", text.find("\"movedAt\"") + 1);
    // Turns 00:00:00Z into 00:00:00.250Z in the second entry alone. Searching from its movedAt
    // leaves the first entry's date as it was.
    text.replace(text.find("Z\"", second), 1, ".250Z");
    f.home.writeFile("data/Recovery.json", text, 0600);

    const auto current = RecoveryJournal::current(f.journal, f.trash);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].original, f.home / "Documents/a");
    EXPECT_TRUE(RecoveryJournal::record({f.trashFile("c")}, "Clean", f.journal, f.trash, at("2026-03-02T00:00:00Z")));
    // Entry a, which survived the damage, and the new c. Entry b is lost to the journal, but its
    // text remains in the copy checked next.
    EXPECT_EQ(f.stored().size(), 2u);
    EXPECT_EQ(test::damagedCopies(f.journal), std::vector {text});
}

TEST(RecoveryJournal, NamesThatAreNotUtf8KeepEveryByte)
{
    RecoveryFixture f;
    // The byte E9 followed by a space is not valid UTF-8, and the name also holds a literal
    // percent sign. Both have to come back unchanged, in the original path and in the Trash path.
    const RecoveryMove move = f.trashFile("caf\xE9 100%");
    EXPECT_TRUE(RecoveryJournal::record({move, f.trashFile("plain")}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
    (void)f.stored();
    const std::string text = f.home.readFile("data/Recovery.json");
    // The readable field shows U+FFFD, the bytes EF BF BD, in place of the bad byte. That loses
    // the name, so an encoded field beside it carries the exact bytes.
    EXPECT_NE(text.find("caf\xEF\xBF\xBD 100%"), std::string::npos) << "the display text";
    EXPECT_NE(text.find("\"trashedEncoded\":"), std::string::npos);
    EXPECT_EQ(text.find("\"originalEncoded\"", text.find("plain")), std::string::npos) << "UTF-8 names as they were";

    const auto current = RecoveryJournal::current(f.journal, f.trash);
    ASSERT_EQ(current.size(), 2u);
    // The path comes back with the byte E9 rather than the replacement character, so a restore can
    // find the real file.
    EXPECT_EQ(current[0].original, move.original);
    EXPECT_EQ(current[0].trashed, move.trashed);
    EXPECT_EQ(f.home.readFile("data/Recovery.json"), text) << "nothing dropped, not rewritten";
}

TEST(RecoveryJournal, RecordsFromTwoProcessesLoseNothing)
{
    RecoveryFixture f;
    std::vector<RecoveryMove> moves;
    for (int i = 0; i < 40; ++i)
        moves.push_back(f.trashFile("item" + std::to_string(i)));
    // Process 0 takes moves 0 to 19 and process 1 takes 20 to 39, so no move is recorded twice and
    // the total must be 40. The result goes back as a bool because a failed EXPECT in another
    // process would not count in this one.
    EXPECT_TRUE(test::inTwoProcesses([&](int process) {
        for (int i = 0; i < 20; ++i)
            if (!RecoveryJournal::record(
                    {moves[process * 20 + i]}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")))
                return false;
        return true;
    }));
    EXPECT_EQ(f.stored().size(), 40u);
}

TEST(RecoveryJournal, UnreadableJournalIsNeverOverwritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file of mode 000";
    RecoveryFixture f;
    const std::string original = RecoveryJournal::encode({entry("2026-03-01T09:15:00Z", std::nullopt)});
    // Mode 0000 makes the journal exist but refuse to open. That must not be confused with a
    // missing or empty journal, which a write may replace.
    f.home.writeFile("data/Recovery.json", original, 0000);
    EXPECT_TRUE(RecoveryJournal::record({f.trashFile("a")}, "Clean", f.journal, f.trash, at("2026-03-02T00:00:00Z")))
        << "the batch log beside the file takes it";
    const auto listed = RecoveryJournal::current(f.journal, f.trash);
    ASSERT_EQ(listed.size(), 1u) << "the logged entry is listed all the same";
    EXPECT_EQ(listed[0].trashed, f.trash + "Quarnvel-Clean-1/a");
    ::chmod(f.journal.c_str(), 0600);
    // Compared before the next read, since that read can open the file again and is then free to
    // rewrite it.
    EXPECT_EQ(f.home.readFile("data/Recovery.json"), original);
    EXPECT_EQ(RecoveryJournal::current(f.journal, f.trash).size(), 1u) << "the old entry's item is not in the Trash";
    ASSERT_EQ(f.stored().size(), 1u);
    EXPECT_EQ(f.stored()[0].trashed, listed[0].trashed) << "written once the file could be read again";
}

// Moves are recorded one by one as they are made; a write that fails is reported, and what
// it held goes in with the next write that succeeds, in this batch or a later one.
TEST(RecoveryJournal, AFailedWriteIsReportedAndTakenByTheNextThatSucceeds)
{
    RecoveryFixture f;
    // With a plain file named data, neither the journal nor its batch log can be created below it,
    // so each write fails until the file is removed.
    f.home.writeFile("data", "a file where the data folder belongs");
    // The last argument supplies the time of the moves. A fixed one keeps the entries independent
    // of when the test runs.
    RecoveryRecorder recorder("Clean", f.journal, f.trash, [] { return at("2026-03-01T00:00:00Z"); });
    const RecoveryMove a = f.trashFile("a");
    const RecoveryMove b = f.trashFile("b");
    recorder.add(a);
    recorder.add({"/elsewhere/x", "/elsewhere/.Trash/x", 1}); // not the home Trash: never recorded
    recorder.add(b);
    // Lists the original paths of the moves waiting to be written, in the order they were added.
    // The one outside the home Trash is not among them, as it would never be listed anyway.
    EXPECT_EQ(recorder.notInRecover(), (std::vector<std::string> {a.original, b.original}));
    EXPECT_EQ(notInRecoverText(recorder.notInRecover()),
        "2 items are in the Trash but not in Recover files yet, because the record couldn't be saved:\na\nb\n"
        "They are listed as soon as a record can be saved.");
    EXPECT_EQ(notInRecoverText({}), std::nullopt);

    ASSERT_EQ(::unlink((f.home / "data").c_str()), 0);
    const RecoveryMove c = f.trashFile("c");
    recorder.add(c);
    // The write made for c also carried a and b, so nothing is left to report.
    EXPECT_TRUE(recorder.notInRecover().empty());
    const std::vector<RecoveryEntry> stored = f.stored();
    ASSERT_EQ(stored.size(), 3u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // The delayed moves keep the order in which they were added: a, b, c, with nothing for the
        // move outside the Trash.
        EXPECT_EQ(stored[i].trashed, (std::vector<RecoveryMove> {a, b, c})[i].trashed);
        EXPECT_EQ(stored[i].batch, stored[0].batch) << "one removal, one batch";
    }

    // Another removal's failed write waits, and a later removal's write takes it along.
    ASSERT_EQ(::rename((f.home / "data").c_str(), (f.home / "data-aside").c_str()), 0);
    f.home.writeFile("data", "blocked again");
    // A second recorder with its own feature, to show that waiting entries do not depend on the
    // recorder that failed to write them.
    RecoveryRecorder failing("Apps", f.journal, f.trash);
    failing.add(f.trashFile("d"));
    EXPECT_EQ(failing.notInRecover().size(), 1u);
    ASSERT_EQ(::unlink((f.home / "data").c_str()), 0);
    // The blocking file has to be unlinked first, since a folder cannot be renamed onto a plain
    // file. Putting the old folder back also restores the three entries already stored.
    ASSERT_EQ(::rename((f.home / "data-aside").c_str(), (f.home / "data").c_str()), 0);
    EXPECT_TRUE(RecoveryJournal::record({f.trashFile("e")}, "Analyze", f.journal, f.trash, systemNow()));
    // The recorder made no further call of its own. The record for e wrote d too, and the
    // recorder's answer reflects that.
    EXPECT_TRUE(failing.notInRecover().empty());
    // Three entries from the first removal, then d and e.
    EXPECT_EQ(f.stored().size(), 5u);
}

TEST(RecoveryJournal, ConcurrentRecordsLoseNothing)
{
    RecoveryFixture f;
    std::vector<RecoveryMove> moves;
    for (int i = 0; i < 40; ++i)
        moves.push_back(f.trashFile("item" + std::to_string(i)));
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run. Thread t takes
        // moves t*5 to t*5+4, so thread 7 ends with move 39 and none is shared.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(RecoveryJournal::record(
                    {moves[t * 5 + i]}, "Duplicates", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
        });
    }
    // Destroying a jthread joins it, so all records are finished before the journal is read. The
    // vector would otherwise live until the end of the test.
    threads.clear();
    EXPECT_EQ(f.stored().size(), 40u);
    EXPECT_EQ(RecoveryJournal::current(f.journal, f.trash).size(), 40u);
}

TEST(RecoveryBatch, GroupsNewestFirstKeepingTheOrderOfTheMoves)
{
    const Uuid older = Uuid::random();
    const Uuid newer = Uuid::random();
    auto a1 = entry("2026-03-01T00:00:00Z", older);
    auto a2 = entry("2026-03-01T00:00:00Z", older);
    auto b1 = entry("2026-03-02T00:00:00Z", newer);
    auto b2 = entry("2026-03-02T00:00:00Z", newer);
    // These three have no batch id, so they are grouped by feature and time instead. legacyOther
    // has the same time as the other two but another feature, and must form a group of its own.
    auto legacy1 = entry("2026-02-01T00:00:00Z", std::nullopt, "Apps");
    auto legacy2 = entry("2026-02-01T00:00:00Z", std::nullopt, "Apps");
    auto legacyOther = entry("2026-02-01T00:00:00Z", std::nullopt, "Analyze");
    a1.bytes = 5;
    a2.bytes = 7;

    // The groups are interleaved on purpose: legacy2 comes last in the input and still has to join
    // legacy1, and b1 and b2 are split by legacyOther.
    const auto batches = RecoveryBatch::group({a1, a2, legacy1, b1, legacyOther, b2, legacy2});
    ASSERT_EQ(batches.size(), 4u);
    EXPECT_EQ(batches[0], (RecoveryBatch {newer.toString(), "Clean", b1.movedAt, {b1, b2}}));
    EXPECT_EQ(batches[1], (RecoveryBatch {older.toString(), "Clean", a1.movedAt, {a1, a2}}));
    // The sum of the known sizes, 5 + 7.
    EXPECT_EQ(batches[1].bytes(), 12);
    // With no size known for any entry the total is absent rather than 0, which would claim that
    // the batch was empty.
    EXPECT_EQ(batches[0].bytes(), std::nullopt);
    EXPECT_EQ(
        batches[2].id, "Apps@" + std::to_string(static_cast<long long>(secondsSince1970(legacy1.movedAt))) + ".0");
    EXPECT_EQ(batches[2].entries, (std::vector<RecoveryEntry> {legacy1, legacy2}));
    EXPECT_EQ(batches[3].feature, "Analyze");
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

std::vector<std::string> originals(const std::vector<RecoveryEntry> &entries)
{
    // Reduces each entry to the last part of its original path and sorts the names, so callers
    // compare which items are listed and not their order. A path without a slash stays whole,
    // because npos + 1 is 0.
    std::vector<std::string> names;
    for (const RecoveryEntry &entry : entries)
        names.push_back(entry.original.substr(entry.original.rfind('/') + 1));
    std::ranges::sort(names);
    return names;
}

// A batch killed at every stage of its items' moves: Recover lists exactly the items that
// are in the Trash, and what the unfinished moves left (empty private folders, info files
// that claimed a name) goes at the next read.
TEST(RecoveryJournal, ABatchCutShortListsExactlyWhatIsInTheTrash)
{
    RecoveryFixture f;
    f.home.makeFolder(".local/share/Trash/info", 0700);
    const std::string files = ".local/share/Trash/files/";
    const std::string info = ".local/share/Trash/info/";
    // How far an item got before the kill. An item in a private folder passes through folderMade,
    // while one that goes straight into the Trash starts with its info file.
    enum class Stage { planned, folderMade, emptyClaim, claimed, moved };
    struct Item {
        const char *name;
        bool ownFolder; // a private folder, else straight into the Trash
        Stage stage;
    };
    const Item items[] = {
        {"moved-in-folder", true, Stage::moved},
        {"folder-only", true, Stage::folderMade},
        {"claimed-folder", true, Stage::claimed},
        {"moved-plain", false, Stage::moved},
        {"claimed-plain", false, Stage::claimed},
        {"claimed-empty", false, Stage::emptyClaim}, // killed between creating its info file and writing it
        {"never-started", false, Stage::planned},
    };
    // The name an item occupies directly in the Trash, and so the name of its info file:
    // Quarnvel-Test-folder-only for an item with a private folder, claimed-plain for one without.
    const auto top = [](const Item &item) {
        return item.ownFolder ? std::string("Quarnvel-Test-") + item.name : std::string(item.name);
    };
    std::vector<RecoveryMove> planned;
    for (const Item &item : items) {
        f.home.writeFile(std::string("Documents/") + item.name, item.name);
        planned.push_back({f.home / (std::string("Documents/") + item.name),
            f.trash + top(item) + (item.ownFolder ? std::string("/") + item.name : ""), 1});
    }
    // Another program's item that has the name the last item would have taken.
    f.home.writeFile(files + "never-started", "someone else's");
    f.home.writeFile(info + "never-started.trashinfo", "[Trash Info]\nPath=/elsewhere/never-started\n");

    ASSERT_TRUE(test::killedIn([&] {
        // The recorder lives in the process that gets killed. SIGKILL runs no destructors, so the
        // plan is all the later read has to go by.
        RecoveryRecorder recorder("Clean", f.journal, f.trash);
        if (!recorder.plan(planned))
            return;
        for (std::size_t i = 0; i < std::size(items); ++i) {
            const Item &item = items[i];
            // Leaves this item in Documents, yet its planned Trash path exists because another
            // program's file is there. Finding something at the path is therefore not enough to
            // list it.
            if (item.stage == Stage::planned)
                continue;
            if (item.ownFolder)
                ::mkdir((f.home / (files + top(item))).c_str(), 0700);
            // For a private folder the Trash item is the folder, so its info file names a path for
            // the folder and not for the file inside.
            const std::string infoPath = item.ownFolder ? f.home / "Documents/" + top(item) : planned[i].original;
            if (item.stage == Stage::emptyClaim)
                f.home.writeFile(info + top(item) + ".trashinfo", "");
            else if (item.stage != Stage::folderMade || !item.ownFolder)
                f.home.writeFile(info + top(item) + ".trashinfo",
                    "[Trash Info]\nPath=" + TrashLocation::infoPath(infoPath) + "\nDeletionDate=x\n");
            if (item.stage == Stage::moved)
                ::rename(planned[i].original.c_str(), planned[i].trashed.c_str());
        }
        ::raise(SIGKILL); // before the recorder can write the outcome
    }));

    // Of the seven planned items, two had been renamed into the Trash by the time of the kill.
    EXPECT_EQ(originals(RecoveryJournal::current(f.journal, f.trash)),
        (std::vector<std::string> {"moved-in-folder", "moved-plain"}));
    for (const char *gone : {"Quarnvel-Test-folder-only", "Quarnvel-Test-claimed-folder"}) {
        EXPECT_FALSE(test::exists(f.home / files + gone)) << gone;
        EXPECT_FALSE(test::exists(f.home / info + gone + ".trashinfo")) << gone;
    }
    for (const char *gone : {"claimed-plain", "claimed-empty"})
        EXPECT_FALSE(test::exists(f.home / info + gone + ".trashinfo")) << gone;
    // The info files of moved items must survive the tidying, because a desktop's Trash uses them
    // to know where an item came from.
    EXPECT_TRUE(test::exists(f.home / info + "moved-plain.trashinfo"));
    EXPECT_TRUE(test::exists(f.home / info + "Quarnvel-Test-moved-in-folder.trashinfo"));
    // The name matches a planned one but the Path inside points elsewhere. Deleting info files by
    // name alone would destroy another program's record.
    EXPECT_TRUE(test::exists(f.home / info + "never-started.trashinfo")) << "not this batch's claim";
    EXPECT_EQ(originals(f.stored()), (std::vector<std::string> {"moved-in-folder", "moved-plain"}));
    EXPECT_EQ(f.home.readFile("data/Recovery.json.batches"), "") << "settled and folded";
}

// While a batch runs, Recover neither lists its items nor tidies its half-made moves; its
// outcome lists what moved.
TEST(RecoveryJournal, ARunningBatchIsLeftAloneUntilItsOutcome)
{
    RecoveryFixture f;
    f.home.makeFolder(".local/share/Trash/info", 0700);
    f.home.writeFile("Documents/a", "a");
    f.home.writeFile("Documents/b", "b");
    const RecoveryMove a {f.home / "Documents/a", f.trash + "Quarnvel-Test-A/a", 1};
    const RecoveryMove b {f.home / "Documents/b", f.trash + "Quarnvel-Test-B/b", 1};
    // This recorder stays alive in the test's own process, so the batch counts as running during
    // the first read below.
    RecoveryRecorder recorder("Clean", f.journal, f.trash);
    ASSERT_TRUE(recorder.plan({a, b}));
    f.home.makeFolder(".local/share/Trash/files/Quarnvel-Test-A", 0700);
    f.home.makeFolder(".local/share/Trash/files/Quarnvel-Test-B", 0700);
    ASSERT_EQ(::rename(a.original.c_str(), a.trashed.c_str()), 0);
    // Item a is already in the Trash, but neither add() nor finish() has run, so the batch has no
    // outcome yet.
    EXPECT_TRUE(RecoveryJournal::current(f.journal, f.trash).empty());
    // The folder is still empty and looks like a leftover. Removing it now would make the coming
    // move of b fail.
    EXPECT_TRUE(test::exists(f.home / ".local/share/Trash/files/Quarnvel-Test-B"));

    recorder.add(a);
    recorder.finish();
    const auto listed = RecoveryJournal::current(f.journal, f.trash);
    // b was planned but never added, so the outcome leaves it out even though its private folder
    // exists.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].original, a.original);
    EXPECT_EQ(listed[0].device.has_value(), true);
}

// Another program took the name planned for a, so a took b's and b the next: each entry
// keeps its own origin, whether the batch ends or is killed before its outcome.
TEST(RecoveryJournal, ANameTakenMeanwhileShiftsNoOrigin)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "finished");
        RecoveryFixture f;
        f.home.makeFolder(".local/share/Trash/info", 0700);
        // Writes an info file, which is how a name in the Trash is taken, with the original path
        // encoded as the Path line requires.
        const auto claim = [&](const std::string &name, const std::string &original) {
            f.home.writeFile(".local/share/Trash/info/" + name + ".trashinfo",
                "[Trash Info]\nPath=" + TrashLocation::infoPath(original) + "\nDeletionDate=x\n");
        };
        claim("x", "/elsewhere/x");
        f.home.writeFile(".local/share/Trash/files/x", "someone else's");
        std::vector<RecoveryMove> moves;
        for (const char *name : {"a", "b"}) {
            f.home.writeFile(std::string("Documents/") + name, name);
            moves.push_back({f.home / (std::string("Documents/") + name), "", 1});
        }
        const auto work = [&] {
            RecoveryRecorder recorder("Duplicates", f.journal, f.trash);
            // Plans a for x and b for y, but x is already taken.
            if (!recorder.plan({{moves[0].original, f.trash + "x", 1}, {moves[1].original, f.trash + "y", 1}}))
                return;
            for (std::size_t i = 0; i < moves.size(); ++i) {
                // Item a ends at y and b at z. Since y was planned for b, matching the file at y
                // with the plan by its Trash path alone would give it b's origin.
                const std::string name = i == 0 ? "y" : "z";
                const RecoveryMove taken {moves[i].original, f.trash + name, 1};
                // The new name is announced before the claim and the rename. If the process dies
                // between them, the log already says which original belongs to that name.
                if (!recorder.announce(taken))
                    return;
                claim(name, taken.original);
                ::rename(taken.original.c_str(), taken.trashed.c_str());
                recorder.add(taken);
            }
            if (killed)
                ::raise(SIGKILL); // before the outcome
        };
        // The same steps run in a process that is killed or in this one. In the second case the
        // recorder is destroyed when the lambda returns, with no call to finish().
        if (killed)
            ASSERT_TRUE(test::killedIn(work));
        else
            work();
        const auto listed = RecoveryJournal::current(f.journal, f.trash);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const RecoveryEntry &entry : listed)
            pairs.emplace_back(entry.original, entry.trashed);
        std::ranges::sort(pairs);
        EXPECT_EQ(pairs,
            (std::vector<std::pair<std::string, std::string>> {
                {moves[0].original, f.trash + "y"}, {moves[1].original, f.trash + "z"}}));
    }
}

// A batch log as the earlier form wrote it, its outcome naming only Trash paths, still folds in.
TEST(RecoveryJournal, AnOutcomeNamingOnlyTrashPathsStillFolds)
{
    RecoveryFixture f;
    const RecoveryMove moved = f.trashFile("a");
    const std::string batch = Uuid::random().toString();
    // Two lines with one JSON object each, the intent and then its outcome. The outcome holds no
    // original path, so that has to come from the intent item with the same trashed path.
    f.home.writeFile("data/Recovery.json.batches",
        "{\"intent\":\"" + batch + "\",\"feature\":\"Clean\",\"movedAt\":\"2026-03-01T10:00:00Z\",\"pid\":1,"
            "\"started\":1,\"items\":[{\"id\":\"" + Uuid::random().toString() + "\",\"original\":\"" + moved.original
            + "\",\"trashed\":\"" + moved.trashed + "\",\"bytes\":10}]}\n{\"outcome\":\"" + batch
            + "\",\"moved\":[{\"trashed\":\"" + moved.trashed + "\"}]}\n");
    const auto listed = RecoveryJournal::current(f.journal, f.trash);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].original, moved.original);
    EXPECT_EQ(listed[0].trashed, moved.trashed);
}

// A record that cannot be written stops the batch before anything moves, and says why; so
// does a batch larger than Recover keeps.
TEST(RecoveryJournal, ABatchThatCannotBeRecordedMovesNothing)
{
    RecoveryFixture f;
    std::vector<RecoveryMove> many;
    // The <= makes one move more than the limit, 2001 in all, the smallest plan that has to be
    // refused.
    for (std::size_t i = 0; i <= RecoveryJournal::maximumEntries; ++i)
        many.push_back({"/o/" + std::to_string(i), f.trash + "x" + std::to_string(i), 1});
    RecoveryRecorder large("Clean", f.journal, f.trash);
    EXPECT_EQ(large.plan(many).error(), "Recover lists at most 2,000 items, so nothing was moved. Choose fewer at a time.");

    // This works because the refused plan created no data folder. Had there been one, a file could
    // not take its name.
    f.home.writeFile("data", "a file where the data folder belongs");
    RecoveryRecorder blocked("Clean", f.journal, f.trash);
    const auto refused = blocked.plan({{"/o/a", f.trash + "a", 1}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Recover couldn't save its record (")) << refused.error();
    // After a failed plan, a later announce() returns the same error, even for another move. The
    // caller thus gets the first reason and is told not to move the item.
    EXPECT_EQ(blocked.announce({"/o/b", f.trash + "b", 1}), refused) << "the batch stays stopped";
}

// A record that could not be written says why in the page's words: a full disk as every page
// says it, any other reason as the system gives it.
TEST(RecoveryJournal, ARecordFailureSaysWhyInThePagesWords)
{
    // Taken from the function that words Trash failures instead of being spelled out, so the test
    // checks that the two agree whatever the wording is.
    const std::string full = *trashFailureSentence(SysError {"write", ENOSPC});
    const struct {
        int code;
        std::string sentence;
    } cases[] = {
        {ENOSPC, full},
        {EDQUOT, full},
        {EACCES, "Recover couldn't save its record (Permission denied), so nothing more was moved."},
        {EFBIG, "Recover lists at most 2,000 items, so nothing was moved. Choose fewer at a time."},
    };
    for (const auto &c : cases) {
        const std::string said = RecoveryRecorder::recordFailure(SysError {"write", c.code});
        EXPECT_EQ(said, c.sentence) << c.code;
        // Each sentence must also be recognised as a record failure, since callers have just the
        // text to tell it from a failed move.
        EXPECT_TRUE(RecoveryRecorder::isRecordFailure(said)) << said;
    }
    // The bare system message for a full disk is not one of these sentences and must not be taken
    // for a record failure.
    EXPECT_FALSE(RecoveryRecorder::isRecordFailure("write: No space left on device"));
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

// Where the nth occurrence of what begins in text.
std::size_t nthOf(const std::string &text, const std::string &what, int n)
{
    // n counts from 1. The text must hold at least n occurrences, because after a miss npos + 1 is
    // 0 and the search would start over from the beginning.
    std::size_t found = text.find(what);
    for (int i = 1; i < n; ++i)
        found = text.find(what, found + 1);
    return found;
}

// One damaged byte or a cut takes only the entries it hit: the others are listed, Recover
// is told that some records could not be read, and the next removal keeps the damaged file
// aside and the entries that still decode.
TEST(RecoveryJournal, ADamagedOrCutJournalKeepsTheEntriesThatStillDecode)
{
    // A name that holds what begins an entry, as a string value has it, escaped.
    static const std::string b = R"(b"},{"id":")";
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas below cannot capture and find their target in
        // the text alone.
        std::string (*damage)(std::string text);
        // The names expected after the damage, in sorted order to match what originals() returns.
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"a colon of the second entry",
            [](std::string text) {
                // "original": with its quotes has its colon at offset 10. Without it the second
                // entry no longer parses, and a, c and d remain.
                text[nthOf(text, "\"original\":", 2) + 10] = ';';
                return text;
            },
            {"a", "c", "d"}},
        {"the quote opening the first entry",
            [](std::string text) {
                // The journal starts with [{" so index 2 is the quote before id.
                text[2] = '\'';
                return text;
            },
            {b, "c", "d"}},
        {"a brace closing the third entry",
            [](std::string text) {
                // The third place where one entry ends and the next begins lies between c and d.
                // The look-alike inside b's name does not count, because its quotes are escaped in
                // the file.
                text[nthOf(text, R"(},{"id":")", 3)] = ' ';
                return text;
            },
            {"a", b, "d"}}, // the third runs on to where the fourth begins
        {"cut in the middle of the last entry", [](std::string text) { return text.substr(0, nthOf(text, "\"trashed\"", 4)); },
            {"a", b, "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryFixture f;
        for (const std::string &name : {std::string("a"), b, std::string("c"), std::string("d")})
            ASSERT_TRUE(RecoveryJournal::record({f.trashFile(name)}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
        ASSERT_EQ(f.stored().size(), 4u);
        const std::string damaged = c.damage(f.home.readFile("data/Recovery.json"));
        // Makes sure the damage is real: the strict decoder refuses the text, so what read() lists
        // next was picked out entry by entry.
        ASSERT_FALSE(RecoveryJournal::decode(damaged));
        f.home.writeFile("data/Recovery.json", damaged, 0600);

        const RecoveryReading reading = RecoveryJournal::read(f.journal, f.trash);
        EXPECT_EQ(originals(reading.entries), c.listed);
        EXPECT_TRUE(reading.someUnread());

        ASSERT_TRUE(RecoveryJournal::record({f.trashFile("e")}, "Clean", f.journal, f.trash, at("2026-03-02T00:00:00Z")));
        const RecoveryReading after = RecoveryJournal::read(f.journal, f.trash);
        std::vector<std::string> expected = c.listed;
        // e sorts after the other names, so appending it keeps the expected list in order.
        expected.push_back("e");
        EXPECT_EQ(originals(after.entries), expected);
        EXPECT_EQ(originals(f.stored()), expected) << "written back whole";
        EXPECT_EQ(test::damagedCopies(f.journal), std::vector {damaged}) << "kept aside, never replaced";
        EXPECT_TRUE(after.someUnread()) << "while the damaged copy is kept";
    }
    // The counterpart: with an undamaged journal and no copy kept aside, a read must not report
    // unread records.
    RecoveryFixture sound;
    ASSERT_TRUE(RecoveryJournal::record({sound.trashFile("a")}, "Clean", sound.journal, sound.trash, at("2026-03-01T00:00:00Z")));
    EXPECT_FALSE(RecoveryJournal::read(sound.journal, sound.trash).someUnread());
}

// A damaged journal is named as it stands until a write sets it aside, and then as its copy,
// under the identity it had: what the user dismissed stays dismissed.
TEST(RecoveryJournal, DamagedRecordsKeepTheirIdentityWhenSetAside)
{
    RecoveryFixture f;
    ASSERT_TRUE(RecoveryJournal::record({f.trashFile("a")}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
    EXPECT_TRUE(RecoveryJournal::read(f.journal, f.trash).damaged.empty());
    // A string that is never closed, so no entry can be recovered from the file.
    f.home.writeFile("data/Recovery.json", "[{\"id\":\"broken\n", 0600);
    const RecoveryReading damaged = RecoveryJournal::read(f.journal, f.trash);
    ASSERT_EQ(damaged.damaged.size(), 1u);
    // Reading alone does not move the file, so the damage is reported under the journal's own
    // path.
    EXPECT_EQ(damaged.damaged[0].path, f.journal);

    ASSERT_TRUE(RecoveryJournal::record({f.trashFile("b")}, "Clean", f.journal, f.trash, at("2026-03-02T00:00:00Z")));
    (void)RecoveryJournal::read(f.journal, f.trash); // sets it aside
    // A second read, now that a sound journal is in place. The damage is found through the copy,
    // whose path differs from the one reported before.
    const RecoveryReading aside = RecoveryJournal::read(f.journal, f.trash);
    ASSERT_EQ(aside.damaged.size(), 1u);
    ASSERT_EQ(test::damagedCopies(f.journal).size(), 1u);
    EXPECT_TRUE(aside.damaged[0].path.starts_with(f.journal + ".damaged-")) << aside.damaged[0].path;
    // The path has changed and the identity has not. A notice remembered by path would come back
    // as soon as the file was set aside.
    EXPECT_EQ(aside.damaged[0].identity, damaged.damaged[0].identity);
}

// Once the damaged journal or log is kept aside and a sound file stands in its place, every
// later read still says that some records could not be read, for as long as the copy is kept.
TEST(RecoveryJournal, AKeptDamagedCopyIsToldOfAtEveryLaterRead)
{
    struct Case {
        const char *name;
        const char *file; // below the fixture's home
    };
    const Case cases[] = {
        {"the journal", "data/Recovery.json"},
        {"its batch log", "data/Recovery.json.batches"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryFixture f;
        ASSERT_TRUE(RecoveryJournal::record({f.trashFile("a")}, "Clean", f.journal, f.trash, at("2026-03-01T00:00:00Z")));
        (void)f.stored();
        // The same broken text goes into either file. It is written after stored(), so until then
        // the journal and its log were sound.
        f.home.writeFile(c.file, "[{\"id\":\"broken\n", 0600);
        ASSERT_TRUE(RecoveryJournal::record({f.trashFile("b")}, "Clean", f.journal, f.trash, at("2026-03-02T00:00:00Z")));
        (void)RecoveryJournal::read(f.journal, f.trash); // sets the damaged file aside
        ASSERT_EQ(test::damagedCopies(f.home / c.file).size(), 1u);
        // The journal is whole again, so the reports below can come from nothing but the kept
        // copy.
        ASSERT_TRUE(RecoveryJournal::decode(f.home.readFile("data/Recovery.json")));

        // Reads twice, to show that telling of the copy once does not use it up.
        for (int read = 0; read < 2; ++read)
            EXPECT_TRUE(RecoveryJournal::read(f.journal, f.trash).someUnread()) << "read " << read;
    }
}

// A batch whose intent line was cut (a kill, a damaged byte) before its process died lists
// the items whose part of the line is whole and that are in the Trash; the log is kept aside
// before it is emptied.
TEST(RecoveryJournal, ACutIntentLineStillListsItsWholeItems)
{
    RecoveryFixture f;
    std::vector<RecoveryMove> planned;
    // Each item gets a private folder, as in Quarnvel-Test-a/a, and all four are really moved
    // before the kill. Which ones are listed then depends on the log alone.
    for (const char *name : {"a", "b", "c", "d"}) {
        f.home.writeFile(std::string("Documents/") + name, name);
        planned.push_back({f.home / (std::string("Documents/") + name),
            f.trash + "Quarnvel-Test-" + name + "/" + name, 1});
    }
    ASSERT_TRUE(test::killedIn([&] {
        RecoveryRecorder recorder("Duplicates", f.journal, f.trash);
        if (!recorder.plan(planned))
            return;
        for (const RecoveryMove &move : planned) {
            ::mkdir(move.trashed.substr(0, move.trashed.rfind('/')).c_str(), 0700);
            ::rename(move.original.c_str(), move.trashed.c_str());
        }
        ::raise(SIGKILL); // before the outcome
    }));
    const std::string log = f.home.readFile("data/Recovery.json.batches");
    // Cuts inside c's part of the line, after its original path and before its Trash path, so a
    // and b are whole, c is half there and d is missing. The newline makes the rest look like a
    // finished line.
    const std::string cut = log.substr(0, log.find("\"trashed\"", log.find("Documents/c"))) + "\n";
    f.home.writeFile("data/Recovery.json.batches", cut, 0600);

    const RecoveryReading reading = RecoveryJournal::read(f.journal, f.trash);
    // c and d are in the Trash too, but the log no longer says where c went and does not mention
    // d, so neither can be listed.
    EXPECT_EQ(originals(reading.entries), (std::vector<std::string> {"a", "b"}));
    EXPECT_TRUE(reading.someUnread());
    EXPECT_EQ(test::damagedCopies(f.journal + ".batches"), std::vector {cut});
    EXPECT_EQ(f.home.readFile("data/Recovery.json.batches"), "") << "folded";
    // a and b now stand in the journal, so emptying the log lost neither of them.
    EXPECT_EQ(originals(f.stored()), (std::vector<std::string> {"a", "b"}));
}

} // namespace
} // namespace quarnvel
