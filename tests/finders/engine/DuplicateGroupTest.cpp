/*
 * Checks how a group of duplicates picks the copy it suggests keeping. One table fixes the rank of
 * single paths, where lower is better; the other feeds whole groups to suggestedKeep(), which
 * settles on rank first, then date, path length and list order. The paths are made up, and no test
 * here creates a file.
 */
#include "finders/engine/DuplicateGroup.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

Date epochDay(int n)
{
    return Date(std::chrono::days(n));
}

// Size, device and inode are the same in each result, which leaves path and dates to decide a
// comparison.
DuplicateFile file(
    std::string path, std::optional<Date> created = std::nullopt, std::optional<Date> modified = std::nullopt)
{
    return {.path = std::move(path),
        .size = 1,
        .modifiedAt = modified,
        .createdAt = created,
        .device = 1,
        .inode = 1,
        .mountId = 0};
}

TEST(DuplicateGroup, RankOfPaths)
{
    // Two marks add up: 2 for a Downloads folder above the file and 1 for a copy-like name, so
    // Downloads/Report copy.pdf gets 2 + 1 = 3. Letter case does not matter.
    struct Case {
        const char *path;
        int rank;
    };
    const Case cases[] = {
        {"/home/a/Documents/Report.pdf", 0},
        {"/home/a/Documents/Report copy.pdf", 1},
        {"/home/a/Documents/Report (1).pdf", 1},
        {"/home/a/Documents/Report-(2).pdf", 1},
        {"/home/a/Documents/Report(3).pdf", 1},
        {"/home/a/Documents/Report copy 4.pdf", 1},
        {"/home/a/Documents/REPORT COPY.PDF", 1},
        {"/home/a/Documents/Copy of Report.pdf", 0},
        {"/home/a/Documents/Report 2.pdf", 0},
        {"/home/a/Documents/archive (1).tar.gz", 0}, // only the final extension goes
        {"/home/a/Downloads/Report.pdf", 2},
        {"/home/a/downloads/x/Report.pdf", 2},
        {"/home/a/Downloads", 0},
        {"/home/a/Downloads/Report copy.pdf", 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DuplicateGroup::rank(file(c.path)), c.rank) << c.path;
}

TEST(DuplicateGroup, SuggestedKeep)
{
    struct Case {
        const char *name;
        std::vector<DuplicateCopy> files;
        std::string keep;
    };
    // Dates often favour the loser, to show which rule is stronger: Documents wins with day 5
    // against day 1. In the creation date row the first file counts as day 3, not as its
    // modification day 1, and loses to day 2. The accented path has 8 characters but 11 bytes,
    // against 9 of both for its rival, so counting bytes would pick the other.
    const Case cases[] = {
        {"Documents beats Downloads",
            {file("/h/Documents/r.pdf", epochDay(5)), file("/h/Downloads/r.pdf", epochDay(1))}, "/h/Documents/r.pdf"},
        {"a plain name beats a copy-like one",
            {file("/h/d/Report copy.pdf", epochDay(1)), file("/h/d/Report.pdf", epochDay(9))}, "/h/d/Report.pdf"},
        {"created first wins", {file("/h/a/r.pdf", epochDay(3)), file("/h/b/r.pdf", epochDay(2))}, "/h/b/r.pdf"},
        {"creation date before modification date",
            {file("/h/a/r.pdf", epochDay(3), epochDay(1)), file("/h/b/r.pdf", std::nullopt, epochDay(2))},
            "/h/b/r.pdf"},
        {"an undated copy loses", {file("/h/a/r.pdf"), file("/h/b/r.pdf", std::nullopt, epochDay(100))}, "/h/b/r.pdf"},
        {"shorter path in characters",
            {file("/h/\xc3\xa9\xc3\xa9\xc3\xa9/r", epochDay(1)), file("/h/abcd/r", epochDay(1))},
            "/h/\xc3\xa9\xc3\xa9\xc3\xa9/r"},
        {"complete tie keeps the first", {file("/h/a/r", epochDay(1)), file("/h/b/r", epochDay(1))}, "/h/a/r"},
    };
    for (const Case &c : cases) {
        const DuplicateGroup group {"id", 1, c.files};
        EXPECT_EQ(group.suggestedKeep().path(), c.keep) << c.name;
    }
}

} // namespace
} // namespace quarnvel
