/*
 * Checks the rules that decide which system files may be cleaned, using records built in memory,
 * so the results don't depend on the disk or the clock. Small builders produce a valid record,
 * root and log snapshot that share one fixed time, device and mount. The tests walk tables of
 * cases: whether a single path is eligible, whether a whole snapshot is well formed, and whether a
 * fresh snapshot still agrees with the reviewed one. The snapshot tables alter a copy of a good
 * snapshot, so a refusal can be traced to that change.
 */
#include "clean/system/CleanSystemPolicy.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

namespace quarnvel {
namespace {

using Source = CleanSystemSourceID;
using std::chrono::system_clock;
// A fixed whole second keeps ages exact, so a case can sit precisely on the seven-day limit
// whenever the tests run.
const system_clock::time_point now = system_clock::from_time_t(1'800'000'000);
// Seven times 86,400 seconds. A file must be older than this; one exactly this old is not yet
// eligible.
constexpr std::int64_t week = 604'800;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// The defaults give a regular file thirty days old, well past the limit, so a case that names just
// a path is judged by that path. A negative age dates the file after now.
FileRecord file(std::string path, std::int64_t age = 30 * 86'400, std::uint32_t type = S_IFREG)
{
    FileRecord record;
    record.path = std::move(path);
    record.device = 7;
    // The inode comes from the path's length, so the path must be set first. "a.log.1" gets 107
    // and "b/c.log.1" gets 109, which keeps them distinct files; two paths of equal length would
    // share an inode and look like hard links.
    record.inode = 100 + record.relativePath().size();
    record.mode = type | 0640;
    record.linkCount = 1;
    record.allocatedBytes = 4096;
    record.logicalBytes = 100;
    record.modificationSeconds = system_clock::to_time_t(now) - age;
    record.ownerUID = 0;
    record.groupID = 4;
    // The root record is built here too, so root and entries agree on device 7 and mount 30 until
    // a case changes one of them.
    record.mountID = 30;
    return record;
}

FileRecord rootRecord()
{
    // The empty path marks the folder itself; a root record that carries a path is refused.
    FileRecord record = file("", 0, S_IFDIR);
    record.inode = 2;
    return record;
}

CleanSystemConfiguration configuration()
{
    return {0, now, 1'000'000, 64, std::nullopt};
}

// The caller's records go in as already eligible, with nothing held open and no issues. The size
// is marked complete because an incomplete one can't match a reviewed snapshot.
CleanSystemSnapshot logs(std::vector<FileRecord> records)
{
    CleanSystemSnapshot snapshot;
    snapshot.source = Source::systemLogs;
    snapshot.root = "/var/log";
    snapshot.rootRecord = rootRecord();
    snapshot.wholeRootAllocatedBytes = 8192;
    snapshot.wholeRootSizeIsComplete = true;
    snapshot.eligibleRecords = std::move(records);
    return snapshot;
}

TEST(CleanSystemPolicy, EligibilityBySourcePathTypeAndAge)
{
    FileRecord exactlyAWeek = file("syslog.1", week);
    // One second beyond the week, less the 0.999999 seconds added below, leaves an age of seven
    // days and one microsecond. This shows that the nanoseconds count in the comparison.
    FileRecord aMicrosecondOlder = file("syslog.1", week + 1);
    aMicrosecondOlder.modificationNanoseconds = 999'999'000;
    struct Case {
        const char *name;
        Source source;
        FileRecord record;
        bool eligible;
    };
    // Names are matched with regard to case and may lie at most three components deep. The NUL
    // case passes its length of 9, or the string would end after "a". The line separator's literal
    // is split because the "b" would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"exactly seven days old", Source::systemLogs, exactlyAWeek, false},
        {"a microsecond older", Source::systemLogs, aMicrosecondOlder, true},
        {"dated in the future", Source::systemLogs, file("x.log.1", -86'400), false},
        {"three components", Source::systemLogs, file("a/b/c.log.1"), true},
        {"four components", Source::systemLogs, file("a/b/c/d.log.1"), false},
        {"compressed rotation", Source::systemLogs, file("syslog.2.gz"), true},
        {"plain rotation", Source::systemLogs, file("syslog.1"), true},
        {"upper-case compression", Source::systemLogs, file("x.1.GZ"), false},
        {"a folder named like a rotated log", Source::systemLogs, file("old.log.1", 30 * 86'400, S_IFDIR), false},
        {"a link named like a rotated log", Source::systemLogs, file("x.log.1", 30 * 86'400, S_IFLNK), false},
        {"the root itself", Source::systemLogs, file(""), false},
        {"two dots inside a name", Source::systemLogs, file("a..b.log.1"), false},
        {"a line feed", Source::systemLogs, file("a\nb.log.1"), false},
        {"a line separator", Source::systemLogs,
            file("a\xE2\x80\xA8"
                 "b.log.1"),
            false},
        {"NUL", Source::systemLogs, file(std::string("a\0b.log.1", 9)), false},
        {"below a TCC folder", Source::systemLogs, file("TCC/x.log.1"), false},
        {"a file named TCC.log.1", Source::systemLogs, file("TCC.log.1"), true},
        {"TCCx folder", Source::systemLogs, file("TCCx/y.log.1"), true},
        {"audio fragment", Source::systemLogs, file("com.apple.audio.x.log.1"), false},
        {"audio in other case", Source::systemLogs, file("com.apple.Audio.x.log.1"), true},
        {"old core dump", Source::diagnosticPipeline, file("core.bash.1000.zst"), true},
        {"fresh core dump", Source::diagnosticPipeline, file("core.bash.1000.zst", 3600), false},
        {"a folder of dumps", Source::diagnosticPipeline, file("dumps", 30 * 86'400, S_IFDIR), false},
        {"the journal's files", Source::unifiedLogs, file("system.journal"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanSystemPolicy::eligible(c.source, c.record, c.record.relativePath(), now), c.eligible) << c.name;
}

// Only a log rotated out under a name of its own is ever taken; a live name stays however
// long its service has been quiet.
TEST(CleanSystemPolicy, OnlyLogsRotatedOutAreTakenNeverALiveName)
{
    struct Case {
        const char *path;
        bool taken;
    };
    // A number, a full date or "old" must end the name, with a compression suffix allowed after it
    // and some name before it. So the 0 inside "Xorg.0.log" doesn't count, while "Xorg.0.log.old"
    // is taken.
    const Case cases[] = {
        {"dpkg.log", false},
        {"apt/history.log", false},
        {"alternatives.log", false},
        {"Xorg.0.log", false},
        {"postgresql/postgresql-15-main.log", false},
        {"php8.2-fpm.log", false},
        {"syslog", false},
        {"wtmp", false},
        {"installer/syslog", false},
        {"access.log.gz", false}, // compressed, yet under its live name
        {"syslog.asl", false},
        {"debug-2024", false},
        {"messages-20241301", false}, // no such month
        {".1", false},
        {".old", false},
        {"dpkg.log.1", true},
        {"apt/history.log.2.gz", true},
        {"syslog.3.xz", true},
        {"kern.log.4.bz2", true},
        {"auth.log.5.zst", true},
        {"mail.log.6.lz4", true},
        {"user.log.7.lzma", true},
        {"daemon.log.8.lz", true},
        {"debug.9.Z", true},
        {"dmesg.0", true},
        {"btmp.1", true},
        {"postgresql/postgresql-15-main.log.1", true},
        {"messages-20241219", true},
        {"messages-20241219.gz", true},
        {"Xorg.0.log.old", true},
        {"Xorg.1.log.old.gz", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanSystemPolicy::eligible(Source::systemLogs, file(c.path), c.path, now), c.taken) << c.path;
}

TEST(CleanSystemPolicy, SnapshotsOutsideTheCatalogueOrWithUnsupportedEntriesAreRefused)
{
    constexpr const char *outside = "System snapshot is outside the fixed source catalog.";
    constexpr const char *rootIdentity = "System source root identity or ownership is invalid.";
    constexpr const char *unsupported = "System manifest contains an unsupported entry.";
    constexpr const char *overflow = "System manifest allocation exceeds supported range.";
    // Builds a new valid snapshot on each call, so changes never carry over from one case to the
    // next.
    const auto changed = [](auto change) {
        CleanSystemSnapshot snapshot = logs({file("a.log.1"), file("b/c.log.1")});
        change(snapshot);
        return snapshot;
    };
    // Changes the second record and leaves "a.log.1" intact, which lets the duplicate case reuse
    // that path.
    const auto withRecord
        = [&](auto change) { return changed([&](CleanSystemSnapshot &s) { change(s.eligibleRecords[1]); }); };
    struct Case {
        const char *name;
        CleanSystemSnapshot snapshot;
        const char *refusal; // nothing: valid
    };
    const Case cases[] = {
        {"valid", changed([](auto &) {}), nullptr},
        {"the macOS folder", changed([](auto &s) { s.root = "/private/var/log"; }), outside},
        {"another source's folder", changed([](auto &s) { s.root = "/var/log/journal"; }), outside},
        {"a trailing slash", changed([](auto &s) { s.root = "/var/log/"; }), outside},
        {"a negative size", changed([](auto &s) { s.wholeRootLogicalBytes = -1; }), outside},
        {"no root record, no records", changed([](auto &s) {
             // A missing root is valid as long as nothing is listed below it. The next case keeps
             // the records and is refused.
             s.rootRecord.reset();
             s.eligibleRecords.clear();
         }),
            nullptr},
        {"no root record", changed([](auto &s) { s.rootRecord.reset(); }), unsupported},
        {"root owned by a user", changed([](auto &s) { s.rootRecord->ownerUID = 1000; }), rootIdentity},
        {"root is a file", changed([](auto &s) { s.rootRecord->mode = S_IFREG | 0755; }), rootIdentity},
        {"root with a path", changed([](auto &s) { s.rootRecord->path = "x"; }), rootIdentity},
        {"doubled slash", withRecord([](auto &r) { r.path = "b//c.log.1"; }), unsupported},
        {"leading slash", withRecord([](auto &r) { r.path = "/c.log.1"; }), unsupported},
        {"dot component", withRecord([](auto &r) { r.path = "b/./c.log.1"; }), unsupported},
        {"same path twice", withRecord([](auto &r) { r.path = "a.log.1"; }), unsupported},
        {"another device", withRecord([](auto &r) { r.device = 8; }), unsupported},
        {"another mount", withRecord([](auto &r) { r.mountID = 31; }), unsupported},
        {"no links", withRecord([](auto &r) { r.linkCount = 0; }), unsupported},
        {"no owner", withRecord([](auto &r) { r.ownerUID.reset(); }), unsupported},
        {"no group", withRecord([](auto &r) { r.groupID.reset(); }), unsupported},
        {"a record held open", changed([](auto &s) { s.heldOpenPaths = {"b/c.log.1"}; }), nullptr},
        {"a held path that is no record", changed([](auto &s) { s.heldOpenPaths = {"b/d.log.1"}; }), unsupported},
        {"a held path twice", changed([](auto &s) {
             // Held paths must name listed records, without repeats.
             s.heldOpenPaths = {"a.log.1", "a.log.1"};
         }),
            unsupported},
        {"no longer eligible", withRecord([](auto &r) { r.modificationSeconds += 29 * 86'400; }), unsupported},
        {"hard links near the limit", changed([](auto &s) {
             // With the same device and inode, both records are one file, so its int64Max - 1
             // bytes are counted once and fit. Counted twice they would overflow.
             for (FileRecord &r : s.eligibleRecords) {
                 r.inode = 5;
                 r.allocatedBytes = int64Max - 1;
             }
         }),
            nullptr},
        {"two files past the limit", changed([](auto &s) {
             // Each file holds 2^62 bytes and has its own inode, so the sum is 2^63, one more than
             // the type can hold.
             for (FileRecord &r : s.eligibleRecords)
                 r.allocatedBytes = int64Max / 2 + 1;
         }),
            overflow},
    };
    for (const Case &c : cases) {
        const auto checked = CleanSystemPolicy::validateSnapshot(c.snapshot, configuration());
        if (!c.refusal) {
            EXPECT_TRUE(checked) << c.name << ": " << checked.error().message();
            continue;
        }
        // Stops the test if the snapshot was accepted, since the next line reads an error that
        // would not be there.
        ASSERT_FALSE(checked) << c.name;
        EXPECT_EQ(checked.error(), CleanSystemError::refused(c.refusal)) << c.name;
    }
    CleanSystemConfiguration small = configuration();
    // The snapshot has two records, one above this limit.
    small.maximumEntries = 1;
    EXPECT_FALSE(CleanSystemPolicy::validateSnapshot(changed([](auto &) {}), small));
    CleanSystemConfiguration fixture = configuration();
    fixture.uid = 1000;
    fixture.fixtureRoot = "/f";
    // The root must move below the fixture root and belong to the configured user. The entries
    // still belong to user 0 and are accepted, so the ownership rule concerns the root.
    EXPECT_TRUE(CleanSystemPolicy::validateSnapshot(changed([](auto &s) {
        s.root = "/f/var/log";
        s.rootRecord->ownerUID = 1000;
    }),
        fixture))
        << "a fixture root belongs to its user";
}

TEST(CleanSystemPolicy, AFreshSnapshotMustMatchTheReviewedOneCompletely)
{
    // These are live names that the eligibility rule would turn down, yet the unchanged case must
    // match: the comparison looks at the records and doesn't judge the names again.
    const CleanSystemSnapshot reviewed = logs({file("a.log"), file("b/c.log")});
    const auto fresh = [&](auto change) {
        CleanSystemSnapshot snapshot = reviewed;
        change(snapshot);
        return snapshot;
    };
    struct Case {
        const char *name;
        CleanSystemSnapshot current;
        bool matches;
    };
    // The file list must agree both ways, so a file that was added is refused just like one that
    // vanished or grew.
    const Case cases[] = {
        {"unchanged", reviewed, true},
        {"root sizes and times move", fresh([](auto &s) {
             // The folder's own times and sizes may move, since live logs keep being written
             // there. Its inode and mount must stay, or it is a different folder.
             s.rootRecord->changeSeconds += 5;
             s.rootRecord->allocatedBytes += 4096;
             s.wholeRootAllocatedBytes += 4096;
         }),
            true},
        {"an issue", fresh([](auto &s) {
             s.issues.push_back({"/var/log", "x: Permission denied", 13});
         }),
            false},
        {"incomplete", fresh([](auto &s) { s.wholeRootSizeIsComplete = false; }), false},
        {"root replaced", fresh([](auto &s) { s.rootRecord->inode = 3; }), false},
        {"root on another mount", fresh([](auto &s) { s.rootRecord->mountID = 31; }), false},
        {"no root", fresh([](auto &s) { s.rootRecord.reset(); }), false},
        {"a file grew", fresh([](auto &s) { s.eligibleRecords[0].logicalBytes += 1; }), false},
        {"a file aged in", fresh([](auto &s) { s.eligibleRecords.push_back(file("d.log")); }), false},
        {"a file vanished", fresh([](auto &s) { s.eligibleRecords.pop_back(); }), false},
        {"another source", fresh([](auto &s) { s.source = Source::diagnosticPipeline; }), false},
    };
    for (const Case &c : cases) {
        // The reviewed snapshot goes first and the fresh one second.
        const auto matched = CleanSystemPolicy::matchesReviewed(reviewed, c.current);
        EXPECT_EQ(matched.has_value(), c.matches) << c.name;
        if (!matched) {
            // All mismatches share one message, which the removal pipeline also returns when the
            // same plan is removed twice.
            EXPECT_EQ(
                matched.error().message(), "System files or source eligibility changed after review; scan again.");
        }
    }
}

} // namespace
} // namespace quarnvel
