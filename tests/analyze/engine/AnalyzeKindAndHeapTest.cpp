/*
 * Checks three parts against small hand-built inputs: the rules that give a path its kind, the
 * bounded heap that keeps the largest files, and the sort order used to show them. sizedEntry
 * builds the heap's inputs and content reads the heap back through AnalyzeFS::sorted, so the heap
 * tests depend on that order too. The heap is checked for what it keeps, for replacing an id it
 * already holds, for the early mayKeep question, and for giving one result whatever the order of
 * offers.
 */
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeKindRules.h"
#include "analyze/engine/AnalyzeLargestFileHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quarnvel::test {
namespace {

TEST(AnalyzeKindTest, Classification)
{
    struct Case {
        const char *path;
        bool directory;
        bool link;
        std::optional<std::string> displayName;
        AnalyzeSizeStatus status;
        std::int64_t size;
        AnalyzeKind kind;
    };
    const auto sized = AnalyzeSizeStatus::sized;
    const auto incomplete = AnalyzeSizeStatus::incomplete;
    // The rows pin which rule wins. A link is an alias even when its name ends in .jpg and its
    // size is incomplete. A parent folder can decide: README is developer below node_modules but
    // other directly in /h. The developer rule goes before the hidden one, so .git is developer
    // and .config a hidden folder, while the hidden file .env is just other. backup2 stays a plain
    // folder, and the last row gets its kind from the display name, despite its spaces and
    // newline.
    const Case cases[] = {
        {"/h/photo.jpg", false, true, {}, incomplete, 0, AnalyzeKind::alias},
        {"/h/file", false, false, {}, incomplete, 0, AnalyzeKind::incomplete},
        {"/h/file.pdf", false, false, {}, incomplete, 1, AnalyzeKind::document},
        {"/h/folder", true, false, {}, incomplete, 0, AnalyzeKind::folder},
        {"/h/Report.PDF", false, false, {}, sized, 5, AnalyzeKind::document},
        {"/h/Time Machine Backup", true, false, {}, sized, 5, AnalyzeKind::backup},
        {"/h/Backup", true, false, {}, sized, 5, AnalyzeKind::backup},
        {"/h/backups", true, false, {}, sized, 5, AnalyzeKind::backup},
        {"/h/backup2", true, false, {}, sized, 5, AnalyzeKind::folder},
        {"/h/手机备份", true, false, {}, sized, 5, AnalyzeKind::backup},
        {"/h/Foo.app", true, false, {}, sized, 5, AnalyzeKind::installerApp},
        {"/h/Photos.sparsebundle", true, false, {}, sized, 5, AnalyzeKind::diskImage},
        {"/h/MobileSync/Backup/x/Info.plist", false, false, {}, sized, 5, AnalyzeKind::backup},
        {"/h/node_modules/pkg/index.js", false, false, {}, sized, 5, AnalyzeKind::developer},
        {"/h/node_modules/pkg/README", false, false, {}, sized, 5, AnalyzeKind::developer},
        {"/h/README", false, false, {}, sized, 5, AnalyzeKind::other},
        {"/h/DerivedData", true, false, {}, sized, 5, AnalyzeKind::developer},
        {"/h/.config", true, false, {}, sized, 5, AnalyzeKind::hiddenFolder},
        {"/h/.git", true, false, {}, sized, 5, AnalyzeKind::developer},
        {"/h/.env", false, false, {}, sized, 5, AnalyzeKind::other},
        {"/h/x", true, false, std::string("  backup \n"), sized, 5, AnalyzeKind::backup},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            classifyAnalyzeKind(FileUrl::file(c.path), c.directory, c.link, c.displayName, c.status, c.size), c.kind)
            << c.path;
}

// The id doubles as the path. Without an inode the entry has no fingerprint at all; with one,
// fingerprints differ in the inode alone, so a test can say "same file" or "another file" by that
// number.
AnalyzeEntry sizedEntry(const std::string &id, std::int64_t bytes, AnalyzeSizeBasis basis = AnalyzeSizeBasis::logical,
    std::optional<std::uint64_t> inode = std::nullopt)
{
    AnalyzeEntry entry;
    entry.id = id;
    entry.url = FileUrl::file(id);
    entry.measurement.displayBytes = bytes;
    entry.measurement.basis = basis;
    if (inode) {
        entry.fingerprint = FileRecord {};
        entry.fingerprint->inode = *inode;
    }
    return entry;
}

// A heap fixes only which entry is at the root, not the order of the rest, so the entries are
// sorted before tests compare them.
std::vector<std::pair<std::string, std::int64_t>> content(const AnalyzeLargestFileHeap &heap)
{
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const AnalyzeEntry &entry : AnalyzeFS::sorted(heap.heap()))
        out.emplace_back(entry.id, entry.measurement.displayBytes);
    return out;
}

TEST(AnalyzeLargestFileHeapTest, KeepsTheLargest)
{
    // Three places for four sizes: 40 arrives when the heap is full and pushes out 10, the
    // smallest.
    AnalyzeLargestFileHeap heap(3);
    for (int size : {10, 20, 30, 40})
        heap.insert(sizedEntry("/f" + std::to_string(size), size));
    EXPECT_EQ(
        content(heap), (std::vector<std::pair<std::string, std::int64_t>> {{"/f40", 40}, {"/f30", 30}, {"/f20", 20}}));

    // Equal sizes are ranked by id, the smaller one winning: /z can't displace /m, but /a does.
    AnalyzeLargestFileHeap ties(1);
    ties.insert(sizedEntry("/m", 100));
    ties.insert(sizedEntry("/z", 100));
    EXPECT_EQ(content(ties).front().first, "/m");
    ties.insert(sizedEntry("/a", 100));
    EXPECT_EQ(content(ties).front().first, "/a");

    // A limit of zero or below keeps nothing, and insert must cope with a heap that has no root to
    // compare with.
    for (int limit : {0, -1}) {
        AnalyzeLargestFileHeap none(limit);
        none.insert(sizedEntry("/x", 5));
        EXPECT_TRUE(none.heap().empty());
    }
}

TEST(AnalyzeLargestFileHeapTest, SameIdReplacesUnlessTheIndexSizedTheSameFile)
{
    AnalyzeLargestFileHeap heap(3);
    heap.insert(sizedEntry("/a", 500, AnalyzeSizeBasis::metadataPhysical, 1));
    heap.insert(sizedEntry("/b", 300));
    // Same id and same inode, so the 500 bytes from metadataPhysical stand against the logical
    // 100.
    heap.insert(sizedEntry("/a", 100, AnalyzeSizeBasis::logical, 1));
    EXPECT_EQ(content(heap).front(), (std::pair<std::string, std::int64_t> {"/a", 500}));
    // Inode 2 means another file now has this path, so the older size no longer holds and /a falls
    // from 500 to 100, below /b.
    heap.insert(sizedEntry("/a", 100, AnalyzeSizeBasis::logical, 2));
    EXPECT_EQ(content(heap), (std::vector<std::pair<std::string, std::int64_t>> {{"/b", 300}, {"/a", 100}}));
    heap.insert(sizedEntry("/a", 900, AnalyzeSizeBasis::logical, 2));
    EXPECT_EQ(content(heap).front(), (std::pair<std::string, std::int64_t> {"/a", 900}));
    // A replaced entry must not leave its id behind or be held twice.
    EXPECT_EQ(heap.ids().size(), heap.heap().size());
    // The root is again the smallest after the rebuild.
    EXPECT_EQ(heap.heap().front().id, "/b");
}

TEST(AnalyzeLargestFileHeapTest, FileTurnedAwayBeforeItsEntryIsMadeIsOneInsertWouldNotKeep)
{
    AnalyzeLargestFileHeap heap(2);
    // While places are free, even an empty file may be kept.
    EXPECT_TRUE(heap.mayKeep(0, "/empty-heap"));
    heap.insert(sizedEntry("/b", 300));
    heap.insert(sizedEntry("/c", 200));
    // The full heap's smallest entry is /c with 200. So 199 is refused, 200 passes under /a, which
    // ranks before /c, and /b passes with only 100 because its id is already held and insert may
    // have to replace it.
    const struct {
        std::int64_t bytes;
        const char *id;
        bool mayKeep;
    } cases[] = {{150, "/x", false}, {199, "/a", false}, {200, "/a", true}, {900, "/y", true}, {100, "/b", true}};
    for (const auto &c : cases)
        EXPECT_EQ(heap.mayKeep(c.bytes, c.id), c.mayKeep) << c.id << " " << c.bytes;
    EXPECT_FALSE(AnalyzeLargestFileHeap(0).mayKeep(900, "/y"));

    // Over many offers, one turned away never changes what insert keeps.
    AnalyzeLargestFileHeap offered(5);
    for (int i = 0; i < 100; ++i) {
        // Ids repeat after 40 offers with other sizes: /f0 comes first with 0 bytes and again at i
        // = 40 with 8. Replacement is thus exercised along with eviction.
        const AnalyzeEntry entry = sizedEntry("/f" + std::to_string(i % 40), (i * 37) % 23);
        const auto before = content(offered);
        const bool mayKeep = offered.mayKeep(entry.measurement.displayBytes, entry.id);
        offered.insert(entry);
        // Only a refusal is a promise. After a true answer insert may still leave the heap as it
        // was, so that case is not checked.
        if (!mayKeep) {
            EXPECT_EQ(content(offered), before) << entry.id;
        }
    }
}

TEST(AnalyzeLargestFileHeapTest, ResultDoesNotDependOnOfferOrder)
{
    std::vector<AnalyzeEntry> entries;
    // Each size from 0 to 49 occurs four times, so the twenty places go to the sizes 45 to 49.
    for (int i = 0; i < 200; ++i)
        entries.push_back(sizedEntry("/f" + std::to_string(i), (i * 37) % 50));
    std::vector<std::pair<std::string, std::int64_t>> first;
    // The fixed seed makes a failing order repeatable.
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(entries.begin(), entries.end(), random);
        AnalyzeLargestFileHeap heap(20);
        for (const AnalyzeEntry &entry : entries)
            heap.insert(entry);
        if (round == 0)
            first = content(heap);
        EXPECT_EQ(content(heap), first);
    }
}

TEST(AnalyzeFSTest, SortedIsStableAndUsesTheStandardOrder)
{
    // a and b tie on size and id; only the name tells them apart, which makes their input order
    // visible after sorting.
    AnalyzeEntry a = sizedEntry("/x", 5);
    AnalyzeEntry b = sizedEntry("/x", 5);
    b.name = "second";
    const auto sorted = AnalyzeFS::sorted({sizedEntry("/b", 1), a, b, sizedEntry("/a", 1)});
    EXPECT_EQ(sorted[0].name, "");
    EXPECT_EQ(sorted[1].name, "second");
    EXPECT_EQ(sorted[2].id, "/a");
    // Composed and decomposed spellings of one name compare equal, so input order stays.
    const auto equivalent = AnalyzeFS::sorted({sizedEntry("/e\u0301", 1), sizedEntry("/\u00e9", 1)});
    EXPECT_EQ(equivalent[0].id, "/e\u0301");
}

} // namespace
} // namespace quarnvel::test
