/*
 * Runs setAside repeatedly on one file and checks which copies remain beside it. The time passed
 * in becomes part of the copy's name, so the results are predictable.
 */
#include "platform/DamagedFile.h"

#include "support/FileChecks.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace std::chrono;

TEST(DamagedFile, MovesTheFileAsideAndKeepsTheNewestCopies)
{
    test::TemporaryFolder root;
    const std::string file = root / "data/Activity.json";
    const auto start = sys_days {2026y / 3 / 1} + 9h;

    root.makeFolder("data", 0700);
    root.writeFile("data/Activity.json.lock", "");
    // This name also begins with "Activity.json" and carries the oldest date, so a loose prefix
    // match would delete it as surplus.
    root.writeFile("data/Activity.jsonl.damaged-20200101T000000Z", "another file's copy");
    EXPECT_TRUE(DamagedFile::setAside(file, start)) << "a missing file needs nothing";
    root.writeFile("data/Activity.json", "");
    EXPECT_TRUE(DamagedFile::setAside(file, start)) << "an empty file holds nothing to keep";
    EXPECT_TRUE(test::exists(file));

    // Two within one second keep their order; only the newest three stay.
    const std::pair<int, const char *> rounds[] = {{0, "first"}, {1, "second"}, {1, "third"}, {2, "fourth"}};
    // The copies are stamped 09:00:00, 09:00:01 twice, and 09:00:02. The fourth call exceeds the
    // limit of three, and "first" goes.
    for (const auto &[offset, contents] : rounds) {
        root.writeFile("data/Activity.json", contents);
        ASSERT_TRUE(DamagedFile::setAside(file, start + seconds {offset})) << contents;
        EXPECT_FALSE(test::exists(file)) << contents;
    }
    EXPECT_EQ(test::damagedCopies(file), (std::vector<std::string> {"second", "third", "fourth"}));
    // The second copy within a second gets the suffix -01, which sorts after the plain name.
    EXPECT_TRUE(test::exists(file + ".damaged-20260301T090001Z-01"));
    EXPECT_TRUE(test::exists(file + ".lock"));
    EXPECT_EQ(root.readFile("data/Activity.jsonl.damaged-20200101T000000Z"), "another file's copy");
}

} // namespace
} // namespace quarnvel
