/*
 * Walks a real folder tree and checks that the recorded paths spell, sort and compare just as the
 * same paths do as plain strings. The test builds the tree, lists it with listInto() as the
 * reference, then walks it twice through walkTree(). Both sides are sorted by text, so index i
 * means the same entry in each, and the later comparisons rely on that. Part of the tree lies too
 * deep to be named by one path, so it is built, listed and taken down through descriptors, one
 * level at a time.
 */
#include "clean/engine/CleanFS.h"
#include "platform/UniqueFd.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// Reduces operator< to -1, 0 or 1, so that the order of two strings and the order of two paths can
// be compared as numbers.
int order(const std::string &a, const std::string &b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

int order(const RelativePath &a, const RelativePath &b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// Every entry below fd, the paths joined by this test while it goes down; an independent
// account of what a walk's records must spell.
void listInto(int fd, const std::string &relative, std::vector<std::string> &paths)
{
    // A list of open folders takes the place of recursion, which would go a thousand calls deep
    // here. Paths come out in no useful order, and the caller sorts them.
    std::vector<std::pair<int, std::string>> pending {{fd, relative}};
    while (!pending.empty()) {
        auto [folder, prefix] = pending.back();
        pending.pop_back();
        // The stream takes the descriptor over and closedir() closes it, so the caller must not
        // close the fd it passed in.
        DIR *dir = ::fdopendir(folder);
        ASSERT_NE(dir, nullptr);
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = prefix.empty() ? name : prefix + "/" + name;
            paths.push_back(path);
            // Opens by single name from the folder's own descriptor, so the length of the whole
            // path doesn't matter. A file or a symbolic link fails to open with these flags; that
            // is how a leaf is told from a folder, not an error.
            const int inside = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inside >= 0)
                pending.emplace_back(inside, path);
        }
        ::closedir(dir);
    }
}

CleanWalkState walkTree(const test::TemporaryFolder &root)
{
    // The request carries only the bare descriptor number, so this owner has to live until the
    // walk is over.
    const UniqueFd parent(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info { };
    EXPECT_EQ(::lstat((root / "tree").c_str(), &info), 0);
    CleanWalkState state;
    std::vector<CleanScanIssue> issues;
    const CleanWalkRequest request {
        parent.get(), "tree", root / "tree", info.st_dev, std::nullopt, 100'000, CleanLinkPolicy::unlinkEntries};
    const auto walked = CleanFS::walk(request, state, issues, {}, {});
    EXPECT_TRUE(walked) << walked.error().message();
    EXPECT_TRUE(issues.empty());
    // The walk goes into a folder before it reaches the folder's next sibling, which is not text
    // order; the test needs text order to pair entries by index.
    state.records.sortByRelativePath();
    return state;
}

TEST(CleanFSWalk, WalkedPathsAreTheWholePathsInTextOrder)
{
    test::TemporaryFolder root;
    // "-" (0x2D) and "." (0x2E) come before "/" (0x2F), so by text the order is a, a-c, a.b,
    // a.b/y, a/hard, whereas a walk lists the entries of a straight after a.
    for (const char *folder : {"tree", "tree/a", "tree/a.b", "tree/caf\xC3\xA9"})
        ASSERT_EQ(::mkdir((root / folder).c_str(), 0755), 0) << folder;
    for (const char *file : {"tree/a/x", "tree/a-c", "tree/a.b/y", "tree/caf\xC3\xA9/n", "tree/\xFF\xFE"})
        ASSERT_TRUE(UniqueFd(::open((root / file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644))) << file;
    // Both links point at folders. They must appear as entries, with nothing from behind them.
    root.makeSymlink("/etc", "tree/a/link");
    root.makeSymlink("a", "tree/b-link");
    ASSERT_EQ(::link((root / "tree/a-c").c_str(), (root / "tree/a/hard").c_str()), 0);
    // A chain of eight-character names with a file at every level and a folder beside every
    // hundredth, built through descriptors: its paths pass any limit on a path's length.
    constexpr int levels = 1'000;
    {
        UniqueFd current(::open((root / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int level = 0; level < levels; ++level) {
            ASSERT_EQ(::mkdirat(current.get(), "deepdeep", 0755), 0);
            // The next level is opened from the current one before the assignment closes it. The
            // deepest folder spells 1,000 names of 8 bytes and 999 slashes, 8,999 bytes, where
            // Linux takes 4,096 in one path.
            current = UniqueFd(::openat(current.get(), "deepdeep", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(current);
            const UniqueFd file(::openat(current.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            // True for levels 0, 100 and so on to 900, which makes ten extra folders. By text
            // "deepdeep-" falls between "deepdeep" and "deepdeep/f".
            if (level % 100 == 0) {
                ASSERT_EQ(::mkdirat(current.get(), "deepdeep-", 0755), 0);
            }
        }
    }

    // listInto() gives only what is below the folder, while the walk also records the folder
    // itself, with an empty path.
    std::vector<std::string> expected {""};
    listInto(::open((root / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "", expected);
    std::ranges::sort(expected);
    const CleanWalkState first = walkTree(root);
    std::vector<std::string> spelled;
    for (const FileRecord &record : first.records) {
        spelled.push_back(record.relativePath());
        EXPECT_EQ(record.path.length(), spelled.back().size());
        EXPECT_TRUE(record.path.staysBelow()) << spelled.back();
    }
    ASSERT_EQ(spelled.size(), expected.size());
    // As the sizes are equal, reaching the end of spelled means that every entry matched.
    const auto differs = std::ranges::mismatch(spelled, expected).in1;
    ASSERT_TRUE(differs == spelled.end()) << "first differs: " << *differs;

    // Order and equality agree with the texts, against the same walk, a second one and texts.
    const CleanWalkState second = walkTree(root);
    const std::vector<FileRecord> firstRecords = first.records.records();
    const std::vector<FileRecord> secondRecords = second.records.records();
    ASSERT_EQ(secondRecords.size(), firstRecords.size());
    RelativePathMatch match;
    const std::size_t count = firstRecords.size();
    for (std::size_t i = 0; i < count; ++i) {
        const RelativePath &path = firstRecords[i].path;
        // Pairs the first entry with the last and moves inward, then outward again, so each pair
        // is asked both ways round. With the 2,022 entries here no path meets itself.
        const std::size_t far = count - 1 - i;
        const int textOrder = order(expected[i], expected[far]);
        EXPECT_EQ(order(path, firstRecords[far].path), textOrder) << expected[i];
        EXPECT_EQ(order(path, secondRecords[far].path), textOrder) << expected[i];
        EXPECT_TRUE(path == RelativePath(expected[i])) << expected[i];
        EXPECT_TRUE(firstRecords[i].matches(secondRecords[i], match)) << expected[i];
        // The neighbour in the second walk is a different entry and must not match; the last entry
        // has no neighbour.
        if (i + 1 < count) {
            EXPECT_FALSE(firstRecords[i].matches(secondRecords[i + 1], match)) << expected[i];
        }
    }
    EXPECT_TRUE(first.records == second.records);

    // Clean up from the bottom, a level a step: the temporary folder's removal works by path.
    UniqueFd level(::open((root / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // If an open fails, the ones after it fail as well, and the assertion in the loop below stops
    // the test.
    for (int down = 0; down < levels; ++down)
        level = UniqueFd(::openat(level.get(), "deepdeep", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int up = 0; up < levels; ++up) {
        ASSERT_TRUE(level);
        ASSERT_EQ(::unlinkat(level.get(), "f", 0), 0);
        (void)::unlinkat(level.get(), "deepdeep-", AT_REMOVEDIR);
        // The parent has to be opened before the folder is removed, as unlinkat() needs it. After
        // the last round level is "tree" again.
        level = UniqueFd(::openat(level.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_EQ(::unlinkat(level.get(), "deepdeep", AT_REMOVEDIR), 0);
    }
}

} // namespace
} // namespace quarnvel
