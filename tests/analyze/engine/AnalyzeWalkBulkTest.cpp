#include "AnalyzeFixture.h"
#include "analyze/engine/AnalyzeScanner.h"
#include "platform/Sys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// The records a bulk call would return for the folder behind fd.
std::vector<AnalyzeBulkEntry> recordsOf(int fd)
{
    std::vector<AnalyzeBulkEntry> entries;
    // closedir also closes the descriptor the stream was opened on, so the stream gets a duplicate
    // and the scanner's own fd stays open.
    DIR *stream = ::fdopendir(::dup(fd));
    while (const dirent *entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const auto stat = sys::statAt(fd, name);
        AnalyzeBulkEntry record;
        record.name = name;
        // 1 marks a regular file, 2 a directory, and 5 covers whatever is neither.
        record.objectType = stat->isRegular() ? 1u : (stat->isDirectory() ? 2u : 5u);
        record.fileID = stat->inode;
        record.modificationSeconds = stat->modifiedSeconds;
        record.modificationNanoseconds = stat->modifiedNanoseconds;
        // Link count and sizes stay unset for directories and other objects, so a consumer has to
        // treat them as optional.
        if (stat->isRegular()) {
            record.linkCount = static_cast<std::uint32_t>(stat->links);
            record.allocatedBytes = static_cast<std::int64_t>(stat->blocks * 512);
            record.logicalBytes = static_cast<std::int64_t>(stat->size);
        }
        entries.push_back(std::move(record));
    }
    ::closedir(stream);
    return entries;
}

// One batch with everything, then the end; change() may alter the batch first.
AnalyzeBulkBatchRead faithfulBulk(
    std::function<void(std::vector<AnalyzeBulkEntry> &)> change = {}, bool endsWithNothing = false)
{
    // Held through a shared pointer because std::function copies its target; without it, each copy
    // of the reader would have its own memory and could serve a folder twice.
    auto served = std::make_shared<std::set<int>>();
    return [served, change, endsWithNothing](int fd) -> AnalyzeBulkBatch {
        // insert reports false on the second call for a descriptor. An empty batch then means a
        // normal end, whereas nullopt says that bulk reading is no longer available.
        if (!served->insert(fd).second)
            return endsWithNothing ? AnalyzeBulkBatch(std::nullopt)
                                   : AnalyzeBulkBatch(std::vector<AnalyzeBulkEntry> {});
        auto records = recordsOf(fd);
        if (change)
            change(records);
        return records;
    };
}

struct Sums {
    // Logical bytes come first and allocated bytes second; -1 stands for a size the scan did not
    // report, which keeps it apart from a real zero.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> bytes;
    std::vector<std::string> messages;
};

Sums scanWith(const AnalyzeFixture &fixture, AnalyzeBulkBatchRead bulk)
{
    AnalyzeScanner scanner {fixture.configuration(), nullptr, std::move(bulk), {}};
    const auto result = scanner.scan(AnalyzeLocation::folder(FileUrl::directory(fixture.home())), {});
    // ASSERT_TRUE cannot be used here because it returns without a value, and this function
    // returns Sums.
    EXPECT_TRUE(result.has_value());
    Sums sums;
    for (const AnalyzeEntry &entry : result->entries)
        sums.bytes[entry.name]
            = {entry.measurement.logicalBytes.value_or(-1), entry.measurement.allocatedBytes.value_or(-1)};
    for (const AnalyzeScanIssue &issue : result->issues)
        sums.messages.push_back(issue.message);
    return sums;
}

TEST(AnalyzeWalkBulkTest, BulkBatchesMeasureWhatThePerNamePassMeasures)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/docs/a", std::string(5000, 'a'));
    fixture.writeFile("Users/current/docs/sub/b", std::string(300, 'b'));
    // A hard link gives the same file a second name inside the subfolder, so both passes must
    // recognise it and count its bytes once.
    ASSERT_EQ(::link((fixture.home() + "/docs/a").c_str(), (fixture.home() + "/docs/sub/a-again").c_str()), 0);
    fixture.makeSymlink("a", "Users/current/docs/link");
    const Sums plain = scanWith(fixture, {});
    const Sums bulk = scanWith(fixture, faithfulBulk());
    EXPECT_TRUE(plain.messages.empty());
    EXPECT_EQ(bulk.messages, plain.messages);
    EXPECT_EQ(bulk.bytes, plain.bytes);
    // 5000 for the shared file plus 300 for b. Counting the second name again would give 10300.
    EXPECT_EQ(bulk.bytes.at("docs").first, 5300);
}

TEST(AnalyzeWalkBulkTest, UntrustworthyBatchesEndTheFolder)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/docs/a", "aaaa");
    fixture.writeFile("Users/current/docs/b", "bb");
    struct Case {
        const char *name;
        AnalyzeBulkBatchRead bulk;
        std::vector<std::string> messages;
    };
    // The missing-name and withdrawn rows drop the same record and differ in how the batches end:
    // an empty batch leads to the changed-contents message, nullopt to the ENOTSUP one. An added
    // name yields two messages, one for the unexpected name and one for the mismatch with the
    // listing. The unreadable entry has an error code and no type, and is reported by itself.
    const Case cases[] = {
        {"duplicate record", faithfulBulk([](auto &records) { records.push_back(records.front()); }),
            {"Invalid bulk filesystem metadata: duplicate directory record"}},
        {"a name the listing did not hold", faithfulBulk([](auto &records) {
             AnalyzeBulkEntry added;
             added.name = "new-file";
             added.objectType = 1;
             records.push_back(added);
         }),
            {"Directory names changed after scope preflight; new metadata was not used.",
                "Directory contents changed during bulk measurement."}},
        {"a listed name missing", faithfulBulk([](auto &records) { records.pop_back(); }),
            {"Directory contents changed during bulk measurement."}},
        {"bulk reading withdrawn", faithfulBulk([](auto &records) { records.pop_back(); }, true),
            {"Bulk filesystem metadata: " + errnoText(ENOTSUP)}},
        {"an entry the system could not read", faithfulBulk([](auto &records) {
             records.front().errorCode = 13;
             records.front().objectType.reset();
         }),
            {"Bulk metadata could not read this entry (error 13)."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Sums sums = scanWith(fixture, c.bulk);
        EXPECT_EQ(sums.messages, c.messages);
    }
}

TEST(AnalyzeWalkBulkTest, SubfolderChangedSinceItsBatchIsRefused)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/docs/sub/file", "x");
    const Sums sums = scanWith(fixture, faithfulBulk([](auto &records) {
        // Moves the time by one nanosecond, the smallest visible change. The modulo keeps the
        // value in range, so 999,999,999 becomes 0. Dereferencing is valid because recordsOf sets
        // this field for directories as well as files.
        for (AnalyzeBulkEntry &record : records)
            *record.modificationNanoseconds = (*record.modificationNanoseconds + 1) % 1'000'000'000;
    }));
    EXPECT_THAT(sums.messages, ::testing::ElementsAre("Bulk directory changed before its fingerprint was captured."));
}

} // namespace
} // namespace quarnvel::test
