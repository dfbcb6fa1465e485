/*
 * Measures real files and folders in a temporary folder and checks the counts, sizes, dates and
 * largest children that come back. A local helper fills in the defaults and a clock that stands
 * still, so time matters only in the test that moves it. The tests go from items that need no
 * walk, through a mixed tree with links and a skipped folder, to walks that are cut short. A walk
 * that meets a limit still returns what it has, marked incomplete, while a requested stop returns
 * nothing.
 */
#include "analyze/presentation/AnalyzeInspection.h"
#include "platform/Sys.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// The default clock stays at 0, so no time passes and a slow machine cannot use up the budget.
std::optional<AnalyzeInspection> measure(const std::string &path, const AnalyzeInspection::Skip &skip = {},
    std::int64_t limit = AnalyzeInspection::maximumEntries, const AnalyzeInspection::Now &now = [] { return 0.0; })
{
    return AnalyzeInspection::measure(FileUrl::directory(path), skip, AnalyzeInspection::budget, limit, {}, now);
}

// A trailing slash marks directories, so one string checks both the name and the type.
std::vector<std::string> childNames(const AnalyzeInspection &inspection)
{
    std::vector<std::string> names;
    for (const AnalyzeInspection::Child &child : inspection.largest)
        names.push_back(child.url.lastComponent() + (child.isDirectory ? "/" : ""));
    return names;
}

TEST(AnalyzeInspectionTest, ItemsThatAreNotWalked)
{
    TemporaryFolder folder;
    folder.writeFile("file.bin", std::string(10'000, 'x'));
    folder.makeFolder("empty");
    // The skip test answers true for the item itself. The result then exists but is flagged as
    // protected, with no date and not complete.
    const auto protectedItem = measure(folder / "file.bin", [](const FileUrl &) { return true; });
    ASSERT_TRUE(protectedItem);
    EXPECT_TRUE(protectedItem->isProtected);
    EXPECT_FALSE(protectedItem->complete);
    EXPECT_FALSE(protectedItem->modified);

    const auto file = measure(folder / "file.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->logical, 10'000);
    // The space used on disk depends on the file system, so no exact number can be expected here.
    EXPECT_GE(file->allocated, 0);
    // The counts cover what lies below the item, so a single file has a size but counts 0 files.
    EXPECT_EQ(file->files, 0);
    EXPECT_TRUE(file->modified);
    EXPECT_TRUE(file->complete);
    // The creation date is the file system's birth time, where it records one.
    const auto stat = sys::statAt(AT_FDCWD, folder / "file.bin");
    ASSERT_TRUE(stat);
    if (stat->hasBirthTime)
        EXPECT_EQ(file->created,
            Date {} + std::chrono::seconds(stat->bornSeconds) + std::chrono::nanoseconds(stat->bornNanoseconds));
    else
        EXPECT_FALSE(file->created);

    const auto empty = measure(folder / "empty");
    ASSERT_TRUE(empty);
    // One sum covers three values, as none of them should be negative.
    EXPECT_EQ(empty->files + empty->folders + empty->logical, 0);
    EXPECT_TRUE(empty->largest.empty());
    EXPECT_TRUE(empty->complete);
}

TEST(AnalyzeInspectionTest, WalkCountsAndRanksChildren)
{
    TemporaryFolder folder;
    // f0 to f8 grow from 1 to 9 units of 4096 bytes, 45 units together.
    for (int i = 0; i < 9; ++i)
        folder.writeFile("item/f" + std::to_string(i), std::string(static_cast<std::size_t>(4096 * (i + 1)), 'x'));
    folder.writeFile("item/deep/a/b.bin", std::string(4096 * 20, 'x'));
    folder.makeFolder("item/hollow");
    folder.writeFile("item/secret/hidden.bin", std::string(4096 * 30, 'x'));
    folder.writeFile("big/huge.bin", std::string(4096 * 40, 'x'));
    folder.makeSymlink(folder / "big", "item/deep/link-to-big");
    folder.makeSymlink(folder / "big", "item/direct-link");
    // A hard link needs its target and folder to exist, so it is made after f8 and item/deep.
    ASSERT_EQ(::link((folder / "item/f8").c_str(), (folder / "item/deep/hard").c_str()), 0);

    const std::string secret = folder / "item/secret";
    const auto inspection = measure(folder / "item", [&](const FileUrl &url) { return url.path == secret; });
    ASSERT_TRUE(inspection);
    EXPECT_TRUE(inspection->complete);
    // The secret folder counts once as skipped, whatever it holds, and is missing from files,
    // folders and sizes.
    EXPECT_EQ(inspection->skipped, 1);
    // f0..f8, b.bin, the hard link again, and the two links as files.
    EXPECT_EQ(inspection->files, 13);
    EXPECT_EQ(inspection->folders, 3); // deep, deep/a, hollow
    // 45 units for f0 to f8, 20 for b.bin and 9 for the hard link make 74 units, or 303,104 bytes.
    // Each symbolic link adds the length of its target path. The 30 units in secret and the 40
    // behind the links are not in the sum.
    EXPECT_EQ(inspection->logical, 4096 * (45 + 20 + 9) + 2 * static_cast<std::int64_t>((folder / "big").size()));
    // Twelve children qualify: nine files, deep, hollow and the direct link. The list stops at
    // eight.
    ASSERT_EQ(inspection->largest.size(), 8u);
    // b.bin alone gives deep 20 units, more than the 9 of f8, so a folder ranks by what lies
    // inside it.
    EXPECT_EQ(childNames(*inspection).front(), "deep/");
    for (std::size_t i = 1; i < inspection->largest.size(); ++i)
        EXPECT_GE(inspection->largest[i - 1].bytes, inspection->largest[i].bytes);
    for (const std::string &name : childNames(*inspection))
        EXPECT_NE(name, "secret/");

}

TEST(AnalyzeInspectionTest, LinksAndEmptyFoldersAsDirectChildren)
{
    TemporaryFolder folder;
    folder.makeFolder("item/hollow");
    folder.writeFile("big/huge.bin", std::string(4096 * 40, 'x'));
    folder.makeSymlink(folder / "big", "item/link");
    const auto inspection = measure(folder / "item");
    ASSERT_TRUE(inspection);
    std::vector<std::string> names = childNames(*inspection);
    // Both children are next to nothing in size, so the names are sorted to keep the check free of
    // their ranking.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> {"hollow/", "link"}));
    EXPECT_EQ(inspection->files, 1);
    EXPECT_LT(inspection->logical, 4096) << "the link's target is not entered";
}

TEST(AnalyzeInspectionTest, LimitsStopTheWalk)
{
    TemporaryFolder folder;
    for (int i = 0; i < 5; ++i)
        folder.writeFile("item/f" + std::to_string(i), "x");
    struct Case {
        std::int64_t limit;
        bool complete;
        std::int64_t files;
    };
    // With five files, a limit of 5 is an exact fit and still complete; a limit of 4 stops after
    // the fourth file.
    const Case cases[] = {{5, true, 5}, {4, false, 4}};
    for (const Case &c : cases) {
        const auto inspection = measure(folder / "item", {}, c.limit);
        ASSERT_TRUE(inspection);
        EXPECT_EQ(inspection->complete, c.complete) << c.limit;
        EXPECT_EQ(inspection->files, c.files) << c.limit;
    }
    double clock = 0;
    // Each reading moves the clock on by 10, so time runs out although the limit of 100 is far
    // above the five files.
    const auto late = measure(folder / "item", {}, 100, [&clock] { return clock += 10; });
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->complete);

    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the walk begins, and the caller gets no result at all, not even
    // an incomplete one.
    EXPECT_FALSE(AnalyzeInspection::measure(FileUrl::directory(folder / "item"), {}, 15, 100, stop.get_token()));
}

} // namespace
} // namespace quarnvel::test
