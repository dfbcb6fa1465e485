/*
 * Runs the system folder inspection against a private tree and checks what it measures, what it
 * offers for removal and when it stops. A test arranges files with chosen ages, links and modes,
 * inspects one source, and compares the snapshot's records, sizes and issues. A problem met during
 * the walk still yields a snapshot, marked as partial and carrying an issue. A fixture or path
 * that does not qualify yields an error and no snapshot.
 */
#include "CleanSystemFixture.h"
#include "clean/system/CleanSystemFilesystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Source = CleanSystemSourceID;
using test::old;

// Keeps the order of the records, so comparing with a literal list also checks how the snapshot
// sorts them.
std::vector<std::string> paths(const CleanSystemSnapshot &snapshot)
{
    std::vector<std::string> result;
    for (const FileRecord &record : snapshot.eligibleRecords)
        result.push_back(record.relativePath());
    return result;
}

TEST(CleanSystemInspection, LogsAreMeasuredWithoutTheJournalOrWhatLinksPointAt)
{
    test::CleanSystemFixture fixture;
    fixture.writeAged("var/log/syslog.log.1", std::string(5000, 's'), old);
    fixture.writeAged("var/log/a-c.log.1", "hyphen", old);
    fixture.writeAged("var/log/a/b.log.1", "nested", old);
    fixture.writeAged("var/log/a/b/c/deep.log.1", "too deep", old);
    fixture.writeAged("var/log/fresh.log.1", "new", 3600);
    // Written first and aged afterwards, because the age at the limit is what this file is about.
    fixture.write("var/log/exact.log.1", "seven days to the second");
    // 604,800 is 7 * 86,400 seconds. This file is missing from the eligible list while the
    // slightly older one is in it, so the age must exceed seven days, not just reach them.
    fixture.setAge("var/log/exact.log.1", 604'800);
    fixture.write("var/log/older.log.1", "a microsecond more");
    fixture.setAge("var/log/older.log.1", 604'801, 999'999'000);
    fixture.writeAged("var/log/journal/machine/system.journal", std::string(9000, 'j'), old);
    // Gives the 5,000-byte log a second name in a sub-folder, so one inode turns up as two
    // eligible records.
    ASSERT_EQ(::link((fixture / "var/log/syslog.log.1").c_str(), (fixture / "var/log/a/linked.log.1").c_str()), 0);
    // Lies outside the inspected folder and is far larger than all that is in it, so following
    // either link would show at once in the total size.
    fixture.folder.writeFile("outside/huge.log.1", std::string(100'000, 'o'));
    ASSERT_EQ(::symlink((fixture.folder / "outside").c_str(), (fixture / "var/log/elsewhere.log.1").c_str()), 0);
    ASSERT_EQ(::symlink((fixture.folder / "outside").c_str(), (fixture / "var/log/dir-link").c_str()), 0);

    const CleanSystemSnapshot logs = fixture.inspect(Source::systemLogs);
    EXPECT_TRUE(logs.issues.empty()) << logs.issues.front().message;
    EXPECT_TRUE(logs.wholeRootSizeIsComplete);
    ASSERT_TRUE(logs.rootRecord);
    EXPECT_EQ(logs.root, fixture / "var/log");
    EXPECT_EQ(paths(logs),
        (std::vector<std::string> {"a-c.log.1", "a/b.log.1", "a/linked.log.1", "older.log.1", "syslog.log.1"}))
        << "hyphen sorts before slash; the link, the deep, the fresh, the exactly week-old and the journal's "
           "files are left";
    EXPECT_EQ(logs.eligibleRecords[2].inode, logs.eligibleRecords[4].inode);
    // Record 2 is left out of the sum since it shares its inode with record 4; removing both names
    // frees the blocks once.
    EXPECT_EQ(logs.removableAllocatedBytes(),
        logs.eligibleRecords[0].allocatedBytes + logs.eligibleRecords[1].allocatedBytes
            + logs.eligibleRecords[3].allocatedBytes + logs.eligibleRecords[4].allocatedBytes);

    const CleanSystemSnapshot journal = fixture.inspect(Source::unifiedLogs);
    EXPECT_TRUE(journal.wholeRootSizeIsComplete);
    EXPECT_TRUE(journal.eligibleRecords.empty());
    EXPECT_GE(journal.wholeRootLogicalBytes, 9000);
    // The old log and the journal file hold 5,000 + 9,000 = 14,000 bytes between them, so a total
    // below that proves that the journal was not added.
    EXPECT_LT(logs.wholeRootLogicalBytes, 9000 + 5000) << "the journal is counted by its own source only";
    EXPECT_LT(logs.wholeRootLogicalBytes, 100'000) << "no link is followed";

    EXPECT_EQ(fixture.inspect(Source::systemLogs), logs) << "an unchanged folder inspects the same";
}

TEST(CleanSystemInspection, UnreadableFoldersAndLimitsLeaveAPartialSnapshot)
{
    // Root passes over permission bits, so the folder with mode 0 would be read and no issue would
    // arise.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    test::CleanSystemFixture fixture;
    fixture.writeAged("var/log/a.log.1", "a", old);
    fixture.writeAged("var/log/private/secret.log.1", "s", old);
    // Sorts after "private", so its absence from the result shows that the walk ended at the
    // unreadable folder.
    fixture.writeAged("var/log/z.log.1", "z", old);
    ASSERT_EQ(::chmod((fixture / "var/log/private").c_str(), 0), 0);
    const CleanSystemSnapshot snapshot = fixture.inspect(Source::systemLogs);
    ASSERT_TRUE(snapshot.rootRecord);
    EXPECT_FALSE(snapshot.wholeRootSizeIsComplete);
    ASSERT_EQ(snapshot.issues.size(), 1u);
    EXPECT_EQ(snapshot.issues[0].path, fixture / "var/log/private") << "the row names the folder it could not read";
    EXPECT_EQ(snapshot.issues[0].message, "private: Permission denied");
    EXPECT_EQ(paths(snapshot), std::vector<std::string> {"a.log.1"}) << "nothing after the first problem";
}

TEST(CleanSystemInspection, BudgetsEndTheWalkWithAnIssue)
{
    test::CleanSystemFixture fixture;
    for (const char *name : {"1.log.1", "2.log.1"})
        fixture.writeAged(std::string("var/lib/systemd/coredump/") + name, name, old);
    struct Case {
        const char *name;
        std::int64_t entries;
        std::int64_t depth;
        bool folder;
        const char *issue; // nothing: complete
    };
    // The root counts as an entry: 1 + 2 files = 3 fits a limit of 3 and exceeds a limit of 2.
    // With a depth limit of 1, files directly below the root pass, but a folder there reports the
    // limit even when it is empty.
    const Case cases[] = {
        {"the root and two files", 3, 64, false, nullptr},
        {"one entry too many", 2, 64, false, "System scan entry limit reached; size is partial."},
        {"no entries at all", 0, 64, false, "System scan entry limit reached; size is partial."},
        {"files at depth one", 10, 1, false, nullptr},
        {"an empty folder at depth one", 10, 1, true, "System scan depth limit reached; size is partial."},
    };
    for (const Case &c : cases) {
        // The folder stays in the shared fixture, so the row that needs it has to come last. The
        // path is cut because makeFolder expects one relative to the temporary folder: the prefix
        // and its slash are removed from the root.
        if (c.folder)
            fixture.folder.makeFolder(
                fixture.root.substr(fixture.folder.path().size() + 1) + "/var/lib/systemd/coredump/empty");
        // A copy, so one row's limits do not reach the next.
        CleanSystemConfiguration configuration = fixture.configuration;
        configuration.maximumEntries = c.entries;
        configuration.maximumDepth = c.depth;
        const auto snapshot = CleanSystemFilesystem(configuration).inspect(Source::diagnosticPipeline);
        ASSERT_TRUE(snapshot) << c.name;
        EXPECT_EQ(snapshot->wholeRootSizeIsComplete, c.issue == nullptr) << c.name;
        if (c.issue) {
            ASSERT_EQ(snapshot->issues.size(), 1u) << c.name;
            EXPECT_EQ(snapshot->issues[0].message, c.issue) << c.name;
        }
    }
}

TEST(CleanSystemInspection, FixturesAndAncestryAreProvenBeforeAnythingIsRead)
{
    test::CleanSystemFixture fixture;
    // Gives the error's message, or an empty string when the inspection succeeds, so success and
    // refusal can be compared in the same way.
    const auto refusal = [](const test::CleanSystemFixture &f) {
        auto snapshot = CleanSystemFilesystem(f.configuration).inspect(Source::systemLogs);
        return snapshot ? std::string() : snapshot.error().message();
    };
    EXPECT_EQ(refusal(fixture), "");
    {
        test::CleanSystemFixture misnamed;
        // Points at the parent of the real root, which exists but does not have the name a fixture
        // root needs.
        misnamed.configuration.fixtureRoot = misnamed.folder.path();
        EXPECT_EQ(refusal(misnamed), "A dedicated UUID system fixture root is required.");
    }
    {
        test::CleanSystemFixture linked;
        // A second hard link raises the marker's link count to 2, while its content and owner stay
        // as they were.
        ASSERT_EQ(::link((linked / ".fixture-owner").c_str(), (linked.folder / "second").c_str()), 0);
        EXPECT_EQ(refusal(linked), "System fixture ownership marker is invalid.");
    }
    {
        test::CleanSystemFixture shared;
        // Group access on the root is enough to refuse the fixture, although the marker itself is
        // untouched.
        ASSERT_EQ(::chmod(shared.root.c_str(), 0750), 0);
        EXPECT_EQ(refusal(shared), "System fixture ownership marker is invalid.");
    }

    // Trusted ancestry: folders of this user or writable by a group never qualify.
    fixture.folder.makeFolder("shared", 0775);
    ASSERT_EQ(::chmod((fixture.folder / "shared").c_str(), 0775), 0);
    fixture.folder.makeFolder("real/inside");
    fixture.folder.makeSymlink(fixture.folder / "real", "link");
    using Ancestry = CleanSystemFilesystem::Ancestry;
    struct Case {
        std::string path;
        Ancestry ancestry;
        std::string refusal;
    };
    // The path with ".." is refused even though it leads back to an existing folder. In the third
    // row the link stands in the middle of the path and its target exists, so the error shows that
    // links are not followed at any step. The last row proves that the plain path opens.
    const Case cases[] = {
        {"relative/path", Ancestry::untrusted, "Invalid system path."},
        {fixture.folder / "real/../real", Ancestry::untrusted, "Invalid system ancestry."},
        {fixture.folder / "link/inside", Ancestry::untrusted, fixture.folder / "link/inside: Not a directory"},
        {fixture.folder / "missing", Ancestry::untrusted, fixture.folder / "missing: No such file or directory"},
        {fixture.folder / "shared", Ancestry::trusted,
            "System source ancestry is not a protected root-owned directory."},
        {fixture.folder / "real/inside", Ancestry::untrusted, ""},
    };
    for (const Case &c : cases) {
        auto opened = CleanSystemFilesystem::openPhysical(c.path, c.ancestry);
        EXPECT_EQ(opened ? std::string() : opened.error().message(), c.refusal) << c.path;
    }
}

TEST(CleanSystemInspection, AMissingFolderIsAnEmptyCompleteSource)
{
    test::CleanSystemFixture fixture;
    // rmdir succeeds on an empty folder alone, so this also confirms that the fixture puts nothing
    // there.
    ASSERT_EQ(::rmdir((fixture / "var/lib/systemd/coredump").c_str()), 0);
    const CleanSystemSnapshot snapshot = fixture.inspect(Source::diagnosticPipeline);
    EXPECT_FALSE(snapshot.rootRecord);
    EXPECT_TRUE(snapshot.issues.empty());
    // Nothing to measure is a complete answer, unlike the unreadable folder above, which leaves
    // the size partial.
    EXPECT_TRUE(snapshot.wholeRootSizeIsComplete);
}

} // namespace
} // namespace quarnvel
