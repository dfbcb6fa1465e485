/*
 * Checks a log of tool events stored as one JSON object per line in a private file below the home
 * folder. append returns no result, so the tests learn how it went from the next snapshot, which
 * carries the last entries and an issue sentence if something failed. Waiting for that snapshot,
 * or destroying the journal, is also the point after which they look at the file itself. Many
 * tests swap the file behind the journal's back to bring about a size, a mode or a damaged line
 * that append would not produce.
 */
#include "foundation/AppOperationJournal.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// The tests compare these sentences word for word, so a change of wording in the journal has to be
// made here too.
const std::string fullSentence = "The local operations log reached its 1 MB limit.";
const std::string unsafeSentence = "The local operations log has unexpected ownership or links.";
const std::string ioSentence = "The local operations log could not be read or written.";

// Dereferences the conversion without a check, so callers may pass only seconds that make a valid
// date.
Date dateAfter2001(double secondsSince2001)
{
    return *dateFromSecondsSince2001(secondsSince2001);
}

// The members initialise in the order they are declared: layout needs the path of home, and file
// needs layout. file is the absolute path for system calls, while relativeFile names the same file
// for the helpers of home.
struct JournalFixture {
    test::TemporaryFolder home;
    HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid());
    std::string file = layout.logFolder + "/operations.jsonl";
    std::string relativeFile = ".local/state/Quarnvel/operations.jsonl";

    AppOperationJournal::Snapshot snapshot(AppOperationJournal &journal) { return journal.snapshot().get(); }
    // Gives the exact bytes append writes for such an entry, line feed included, so the tests can
    // also use its length to work out file sizes.
    std::string line(const std::string &tool, double date = 1.5)
    {
        return AppOperationJournal::encode({dateAfter2001(date), tool, "started"}) + "\n";
    }
};

TEST(AppOperationJournal, FirstAppendCreatesPrivateFolderAndFile)
{
    JournalFixture f;
    AppOperationJournal journal(f.layout);
    // A log that does not exist yet reads as empty and is not an issue.
    const auto before = f.snapshot(journal);
    EXPECT_TRUE(before.entries.empty());
    EXPECT_FALSE(before.issue);

    // A quarter has an exact binary form, so the date can be compared as text in the file below.
    journal.append("cleaning", "ended", dateAfter2001(794000000.25));
    const auto after = f.snapshot(journal);
    ASSERT_EQ(after.entries.size(), 1u);
    EXPECT_EQ(after.entries[0].tool, "cleaning");
    EXPECT_EQ(after.entries[0].event, "ended");
    EXPECT_DOUBLE_EQ(secondsSince2001(after.entries[0].date), 794000000.25);
    EXPECT_FALSE(after.issue);

    EXPECT_EQ(f.home.readFile(f.relativeFile), "{\"date\":794000000.25,\"event\":\"ended\",\"tool\":\"cleaning\"}\n");
    // The journal has to create all three levels, and each must be closed to others, not just the
    // innermost.
    for (const char *folder : {".local", ".local/state", ".local/state/Quarnvel"}) {
        struct stat info { };
        ASSERT_EQ(::stat((f.home / folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    struct stat info { };
    ASSERT_EQ(::stat(f.file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AppOperationJournal, DropsOverlongFieldsAndLineBreaks)
{
    struct Case {
        std::string tool;
        std::string event;
        bool written;
    };
    // The limit of 80 counts bytes, not characters: 78 letters and a two-byte é just fit. Beside
    // the line feed and carriage return, the vertical tab, U+0085, U+2028 and U+2029 count as line
    // breaks. The literals are split before the b because a hex escape would otherwise take it as
    // a further digit.
    const Case cases[] = {
        {std::string(80, 'a'), "started", true},
        {std::string(78, 'a') + "\xC3\xA9", "started", true}, // 80 bytes in UTF-8
        {std::string(81, 'a'), "started", false},
        {"the Clean scan", std::string(81, 'e'), false},
        {"a\nb", "started", false},
        {"a\rb", "started", false},
        {"the Clean scan", "ended\r\n", false},
        {"a\xC2\x85"
         "b",
            "started", false},
        {"a\xE2\x80\xA8"
         "b",
            "started", false},
        {"a\xE2\x80\xA9"
         "b",
            "started", false},
        {"a\vb", "started", false},
    };
    for (const Case &c : cases) {
        JournalFixture f;
        AppOperationJournal journal(f.layout);
        journal.append(c.tool, c.event, dateAfter2001(1));
        const auto snapshot = f.snapshot(journal);
        EXPECT_EQ(snapshot.entries.size(), c.written ? 1u : 0u) << c.tool;
        // A dropped entry is not reported: the issue is kept for trouble with the file.
        EXPECT_FALSE(snapshot.issue) << c.tool;
    }
}

TEST(AppOperationJournal, RefusesLinesBeyondOneMebibyteAndReportsUntilTheNextSuccess)
{
    JournalFixture f;
    AppOperationJournal journal(f.layout);
    const std::string line = f.line("the update");
    // Filler and line together come to exactly maximumBytes, so the append below tests the limit
    // itself as the last size allowed.
    const std::string fits(AppOperationJournal::maximumBytes - line.size(), 'x');
    // The folders get mode 0700 next, because the journal refuses to work in a folder that its
    // group can write to.
    f.home.writeFile(f.relativeFile, fits, 0600);
    ::chmod((f.home / ".local/state/Quarnvel").c_str(), 0700);
    ::chmod((f.home / ".local/state").c_str(), 0700);
    ::chmod((f.home / ".local").c_str(), 0700);

    journal.append("the update", "started", dateAfter2001(1.5)); // ends exactly at 1 MiB
    EXPECT_FALSE(f.snapshot(journal).issue);
    struct stat info { };
    ASSERT_EQ(::stat(f.file.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, AppOperationJournal::maximumBytes);

    f.home.writeFile(f.relativeFile, fits + "x", 0600); // one byte too many for the same line
    journal.append("the update", "started", dateAfter2001(1.5));
    EXPECT_EQ(f.snapshot(journal).issue, fullSentence);
    ASSERT_EQ(::stat(f.file.c_str(), &info), 0);
    // The size is still that of the filler plus one byte: a line that does not fit is refused
    // whole, not cut to the space left.
    EXPECT_EQ(info.st_size, AppOperationJournal::maximumBytes - static_cast<off_t>(line.size()) + 1);

    // The issue stays on a file that reads well, until an append succeeds.
    f.home.writeFile(f.relativeFile, f.line("the Clean scan"), 0600);
    const auto reported = f.snapshot(journal);
    EXPECT_EQ(reported.issue, fullSentence);
    journal.append("cleaning", "started", dateAfter2001(2));
    const auto cleared = f.snapshot(journal);
    EXPECT_FALSE(cleared.issue);
    EXPECT_EQ(cleared.entries.size(), 2u);
}

TEST(AppOperationJournal, NeitherWritesNorReadsAnUnsafeFile)
{
    struct Case {
        const char *name;
        // Lambdas without captures convert to this plain function pointer. They return nothing,
        // which the ASSERT macros inside them require.
        void (*prepare)(JournalFixture &);
        std::string issue;
    };
    const Case cases[] = {
        {"group readable", [](JournalFixture &f) { ::chmod(f.file.c_str(), 0640); }, unsafeSentence},
        {"second hard link",
            [](JournalFixture &f) { ASSERT_EQ(::link(f.file.c_str(), (f.home / "other").c_str()), 0); },
            unsafeSentence},
        {"symbolic link",
            [](JournalFixture &f) {
                ::rename(f.file.c_str(), (f.home / "moved").c_str());
                // The target is the journal's own valid file, so the link alone is the reason for
                // the refusal. It shows up as a failed read or write, not as an ownership problem.
                ASSERT_EQ(::symlink((f.home / "moved").c_str(), f.file.c_str()), 0);
            },
            ioSentence},
        {"group-writable folder", [](JournalFixture &f) { ::chmod((f.home / ".local/state/Quarnvel").c_str(), 0770); },
            unsafeSentence},
    };
    for (const Case &c : cases) {
        JournalFixture f;
        {
            // A first journal makes a valid file and is gone before prepare spoils one thing about
            // it.
            AppOperationJournal first(f.layout);
            first.append("the Clean scan", "started", dateAfter2001(1));
        }
        c.prepare(f);
        // Read after prepare, so it holds what the journal finds. For the link, readFile goes
        // through to the target, and the last check then covers that as well.
        const std::string before = f.home.readFile(f.relativeFile);

        // A new journal remembers no earlier issue, so the one reported must come from this very
        // read.
        AppOperationJournal journal(f.layout);
        const auto read = f.snapshot(journal);
        EXPECT_TRUE(read.entries.empty()) << c.name;
        EXPECT_EQ(read.issue, c.issue) << c.name;
        journal.append("cleaning", "started", dateAfter2001(2));
        EXPECT_EQ(f.snapshot(journal).issue, c.issue) << c.name;
        EXPECT_EQ(f.home.readFile(f.relativeFile), before) << c.name;
    }
}

TEST(AppOperationJournal, SnapshotReturnsTheLastTwentyDecodableLines)
{
    JournalFixture f;
    std::string contents;
    for (int i = 0; i < 25; ++i)
        contents += f.line("tool " + std::to_string(i), i);
    {
        AppOperationJournal journal(f.layout);
        journal.append("first", "started", dateAfter2001(0)); // creates the folders
    }
    f.home.writeFile(f.relativeFile, contents, 0600);
    AppOperationJournal journal(f.layout);
    auto snapshot = f.snapshot(journal);
    ASSERT_EQ(snapshot.entries.size(), 20u);
    EXPECT_EQ(snapshot.entries.front().tool, "tool 5");
    EXPECT_EQ(snapshot.entries.back().tool, "tool 24");

    f.home.writeFile(f.relativeFile, contents + "{\"date\":1,\"tool\":\"x\"}\n", 0600);
    snapshot = f.snapshot(journal);
    ASSERT_EQ(snapshot.entries.size(), 19u);
    EXPECT_EQ(snapshot.entries.front().tool, "tool 6");
}

TEST(AppOperationJournal, LargeFileNeverShowsTheCutFirstLineOfItsWindow)
{
    JournalFixture f;
    {
        AppOperationJournal journal(f.layout);
        journal.append("first", "started", dateAfter2001(0));
    }
    // One long line that the 64 KiB window cuts, then one short line.
    const std::string longTool(70000, 't');
    // At over 70000 bytes, this line is longer than the 65536 of the window, which therefore
    // starts inside it. The rest of the line is no complete entry and must not surface or raise an
    // issue.
    const std::string longLine = "{\"date\":1,\"event\":\"started\",\"tool\":\"" + longTool + "\"}\n";
    const std::string cut = longLine.substr(longLine.size() - 100);
    f.home.writeFile(f.relativeFile, std::string(200, 'x') + "\n" + longLine + f.line("last"), 0600);
    AppOperationJournal journal(f.layout);
    auto snapshot = f.snapshot(journal);
    ASSERT_EQ(snapshot.entries.size(), 1u);
    EXPECT_EQ(snapshot.entries[0].tool, "last");
    EXPECT_FALSE(snapshot.issue);

    // A window that begins exactly at a line still drops its first piece.
    std::string exact;
    // Lines of less than 100 bytes put hundreds of them into the window, so dropping the first
    // piece still leaves the full twenty.
    while (exact.size() < 70000)
        exact += f.line("filler");
    f.home.writeFile(f.relativeFile, exact, 0600);
    snapshot = f.snapshot(journal);
    EXPECT_EQ(snapshot.entries.size(), 20u);
}

TEST(AppOperationJournal, FullDiskLeavesNoHalfLine)
{
    JournalFixture f;
    AppOperationJournal journal(f.layout);
    journal.append("the first", "started", dateAfter2001(1));
    ASSERT_EQ(f.snapshot(journal).entries.size(), 1u);
    const std::string before = f.home.readFile(f.relativeFile);

    // A file size limit stands in for a full disk: the write stops part-way.
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that the journal can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Leaves room for ten bytes of the next line, so the write starts and then fails in the
    // middle.
    limited.rlim_cur = before.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    journal.append("the second, cut short", "started", dateAfter2001(2));
    // Has to finish before the limit is lifted, or the append might run under the old limit and
    // succeed. The limit holds for the whole process, so it is restored before the results are
    // checked.
    const auto failed = f.snapshot(journal);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(failed.issue, ioSentence);
    // The ten bytes that may have reached the file are gone again; otherwise the third entry would
    // be glued to them and lost with them.
    EXPECT_EQ(f.home.readFile(f.relativeFile), before);
    journal.append("the third", "ended", dateAfter2001(3));
    const auto after = f.snapshot(journal);
    ASSERT_EQ(after.entries.size(), 2u);
    EXPECT_EQ(after.entries[1].tool, "the third");
}

TEST(AppOperationJournal, RefusesAnotherAccount)
{
    for (const uid_t uid : {uid_t {0}, ::getuid() + 1}) {
        // For a test run as root, uid 0 is the own account and not a foreign one.
        if (uid == ::getuid())
            continue;
        test::TemporaryFolder home;
        AppOperationJournal journal(HomeLayout::forHome(home.path(), uid));
        journal.append("cleaning", "started", dateAfter2001(1));
        const auto snapshot = journal.snapshot().get();
        EXPECT_TRUE(snapshot.entries.empty());
        EXPECT_EQ(snapshot.issue, unsafeSentence);
        // The refusal comes before anything is created, so not even the outermost folder exists.
        EXPECT_NE(::access((home / ".local").c_str(), F_OK), 0);
    }
}

TEST(AppOperationJournal, DecodesOnlyCompleteEntries)
{
    struct Case {
        const char *line;
        bool decodes;
    };
    // Extra keys are ignored, but all three known ones must be there with the right type. 1e300 is
    // a valid JSON number and still fails, as it lies outside the range of dates.
    const Case cases[] = {
        {R"({"date":12.5,"tool":"cleaning","event":"ended"})", true},
        {R"({"date":12,"tool":"cleaning","event":"ended","extra":1})", true},
        {R"({"tool":"cleaning","event":"ended"})", false},
        {R"({"date":"12","tool":"cleaning","event":"ended"})", false},
        {R"({"date":12,"tool":3,"event":"ended"})", false},
        {R"({"date":1e300,"tool":"cleaning","event":"ended"})", false},
        {R"([1,2])", false},
        {R"({"date":12,"tool":"cleaning","event":"ended")", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppOperationJournal::decode(c.line).has_value(), c.decodes) << c.line;
}

} // namespace
} // namespace quarnvel
