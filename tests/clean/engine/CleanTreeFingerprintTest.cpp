/*
 * Checks that file records packed into a CleanTreeFingerprint come back unchanged, that a change
 * to one record makes the packed lists unequal, and that sorting them gives the order of the plain
 * records. The three tests share the rows of tree(), which are built by record() and then pushed
 * to extreme values. Each test packs those rows and holds the result against the plain vector, the
 * reference throughout. Rows are compared index by index, so the order in which they are appended
 * is part of what is checked.
 */
#include "clean/engine/CleanTreeFingerprint.h"

#include "foundation/FileRecordJson.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace quarnvel {
namespace {

using Limits64 = std::numeric_limits<std::int64_t>;
using LimitsU64 = std::numeric_limits<std::uint64_t>;

// Gives a row ordinary values, so that a caller overrides only what its row is about. The one time
// passed in becomes the seconds of both the modification and the change.
FileRecord record(RelativePath path, std::uint64_t inode, std::int64_t modified)
{
    FileRecord made;
    made.path = std::move(path);
    made.device = 2049;
    made.inode = inode;
    made.mode = S_IFREG | 0644;
    made.linkCount = 1;
    made.logicalBytes = 10;
    made.allocatedBytes = 4096;
    made.modificationSeconds = modified;
    made.modificationNanoseconds = 5;
    made.changeSeconds = modified;
    made.changeNanoseconds = 5;
    made.ownerUID = 1000;
    made.groupID = 1000;
    made.mountID = 31;
    return made;
}

// A tree as a walk records it, folders shared as nodes, in the walk's pre-order (a folder
// before its entries, names ascending), with rows no walk makes: extreme numbers, absent
// owners, paths held as text, a folder whose own record is missing.
std::vector<FileRecord> tree()
{
    const auto a = std::make_shared<RelativePathNode>(nullptr, "a");
    // Spells a/p/q. The file a/p/q/f hangs on this node, but no row stands for a/p/q itself: it is
    // the folder without a record.
    const auto deep = std::make_shared<RelativePathNode>(std::make_shared<RelativePathNode>(a, "p"), "q");
    const auto odd = std::make_shared<RelativePathNode>(nullptr, "\xFF\xFE");
    const auto digest = std::make_shared<RelativePathNode>(odd, "0A1B2C3D4E");

    // The empty path marks the root. Its numbers sit at the ends of their types, where packing
    // that loses a bit or a sign would show.
    FileRecord root = record({}, LimitsU64::max(), Limits64::min());
    root.device = LimitsU64::max();
    root.mode = std::numeric_limits<std::uint32_t>::max();
    root.linkCount = LimitsU64::max();
    root.logicalBytes = Limits64::max();
    root.allocatedBytes = Limits64::min();
    root.modificationNanoseconds = Limits64::max();
    root.changeSeconds = Limits64::max();
    root.changeNanoseconds = Limits64::min();
    root.ownerUID.reset();
    root.mountID = LimitsU64::max();

    // This row gets its path from the text "a", while its entries below hang on the node a: one
    // folder, reached in both ways.
    FileRecord folder = record("a", 0, -1);
    folder.mode = S_IFDIR | 0755;
    folder.linkCount = 4;
    folder.groupID.reset();
    FileRecord unmounted = record(RelativePath(deep, "f"), 7, 1'700'000'000);
    unmounted.mountID.reset();
    unmounted.changeNanoseconds = -999'999'999;
    // The root has to stay first, since the tests hold root() and front() against records.front().
    // Inode 1 << 63 is the smallest number a signed 64-bit field can't hold. Under the digest
    // folder the names end in runs of 16, 10, 4 and 3 hex digits, and one has 32 digits before its
    // ".png".
    return {
        root,
        folder,
        record(RelativePath(a, "p"), 1ull << 63, 1),
        unmounted,
        record(RelativePath(a, "x"), 3, -1'700'000'000),
        record("a-b", 2, 0), // a byte below "/": after the folder's entries in a walk, before them by text
        record("a.b", 5, 0),
        record("a0", 4, 0),
        record("t/u//v", 9, 0), // held as text, an empty component in it
        record("\xFF\xFE", 6, 0),
        record(RelativePath(odd, "caf\xC3\xA9\x80"), 8, 0),
        // Names ending in hex digits, of one case or of both, of odd and even count.
        record(RelativePath(digest, "f_0123456789ABCDEF"), 10, 0),
        record(RelativePath(digest, "aB12345678"), 12, 0),
        record(RelativePath(digest, "d41d8cd98f00b204e9800998ecf8427e.png"), 13, 0),
        record(RelativePath(digest, "x0000"), 14, 0),
        record(RelativePath(digest, "xFFF"), 15, 0),
    };
}

TEST(CleanTreeFingerprint, ReadsBackEveryFieldAndByteAsAppended)
{
    const std::vector<FileRecord> records = tree();
    // Appending may also go on after it was let go of.
    CleanTreeFingerprint split;
    for (std::size_t i = 0; i < records.size(); ++i) {
        split.append(records[i]);
        // Five of the sixteen rows are in by now, from the root to a/x; the other eleven are
        // appended after the call.
        if (i == 4)
            split.finishAppending();
    }
    // The braces copy both values, so split is also read back through a copy and is still whole
    // for the comparison after the loop.
    for (const CleanTreeFingerprint &packed : {CleanTreeFingerprint(records), split}) {
        ASSERT_EQ(packed.size(), records.size());
        const std::vector<FileRecord> read = packed.records();
        ASSERT_EQ(read.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Equality alone would not show a field that operator== passes over, so the spelled
            // path, its length and the JSON text are compared too.
            EXPECT_EQ(read[i], records[i]) << records[i].relativePath();
            EXPECT_EQ(read[i].relativePath(), records[i].relativePath());
            EXPECT_EQ(read[i].path.length(), records[i].path.length());
            EXPECT_EQ(fileRecordToJson(read[i]).dump(), fileRecordToJson(records[i]).dump());
        }
        ASSERT_TRUE(packed.root());
        EXPECT_EQ(*packed.root(), records.front());
        EXPECT_EQ(packed.front(), records.front());
    }
    EXPECT_TRUE(split == CleanTreeFingerprint(records));
    // Without its first row the list opens with "a" instead of the empty path, and root() has
    // nothing to give.
    EXPECT_FALSE(CleanTreeFingerprint(std::vector(records.begin() + 1, records.end())).root());
}

TEST(CleanTreeFingerprint, AnyChangeToOneRecordMakesAnotherManifest)
{
    const std::vector<FileRecord> records = tree();
    struct Case {
        const char *name;
        std::function<void(FileRecord &)> change;
    };
    // Signed fields are changed with ^= 1 because adding one to the root's Limits64::max() would
    // overflow, while ++ on an unsigned maximum just wraps to 0. An absent owner, group or mount
    // becomes 0, not some other number, so a packing that stores "absent" as 0 is caught.
    const Case cases[] = {
        {"device", [](FileRecord &r) { ++r.device; }},
        {"inode", [](FileRecord &r) { ++r.inode; }},
        {"mode", [](FileRecord &r) { r.mode ^= 1; }},
        {"link count", [](FileRecord &r) { ++r.linkCount; }},
        {"logical size", [](FileRecord &r) { r.logicalBytes ^= 1; }},
        {"allocated size", [](FileRecord &r) { r.allocatedBytes ^= 1; }},
        {"modification second", [](FileRecord &r) { r.modificationSeconds ^= 1; }},
        {"modification nanosecond", [](FileRecord &r) { r.modificationNanoseconds ^= 1; }},
        {"change second", [](FileRecord &r) { r.changeSeconds ^= 1; }},
        {"change nanosecond", [](FileRecord &r) { r.changeNanoseconds ^= 1; }},
        {"owner there or not", [](FileRecord &r) { r.ownerUID = r.ownerUID ? std::nullopt : std::optional(0u); }},
        {"group there or not", [](FileRecord &r) { r.groupID = r.groupID ? std::nullopt : std::optional(0u); }},
        {"mount there or not",
            [](FileRecord &r) { r.mountID = r.mountID ? std::nullopt : std::optional<std::uint64_t>(0); }},
        {"a byte of the name", [](FileRecord &r) { r.path = RelativePath(r.path.folder(), r.path.name() + "\x01"); }},
    };
    const CleanTreeFingerprint packed(records);
    EXPECT_TRUE(packed == CleanTreeFingerprint(records));
    // Fourteen changes on each of sixteen rows: 224 lists, each differing from the packed one in a
    // single place.
    for (const Case &c : cases) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::vector<FileRecord> changed = records;
            c.change(changed[i]);
            const CleanTreeFingerprint other(changed);
            EXPECT_FALSE(packed == other) << c.name << " of " << records[i].relativePath();
            // Inequality could also come from a garbled row, so the changed record must read back
            // exactly.
            EXPECT_EQ(other.records()[i], changed[i]) << c.name << " of " << records[i].relativePath();
        }
    }
    EXPECT_FALSE(packed == CleanTreeFingerprint(std::vector(records.begin(), records.end() - 1)));
}

TEST(CleanTreeFingerprint, SortsAsTheRecordsSortByRelativePath)
{
    std::vector<FileRecord> records = tree();
    // Two records of one path keep their order.
    records.push_back(record("a-b", 11, 0));
    // The appended "a-b" has inode 11, the earlier one inode 2. Their paths are equal, so only the
    // inode would show that the two had changed places.
    std::vector<FileRecord> sorted = records;
    FileRecord::sortByRelativePath(sorted);
    // If the rows were already sorted, a sort that does nothing would pass the checks below.
    ASSERT_NE(sorted, records) << "the walk's order is not the manifest's";

    CleanTreeFingerprint packed(records);
    packed.sortByRelativePath();
    EXPECT_EQ(packed.records(), sorted);
    // Sorting what is already sorted must move nothing, the two "a-b" rows included.
    packed.sortByRelativePath();
    EXPECT_EQ(packed.records(), sorted);
}

} // namespace
} // namespace quarnvel
