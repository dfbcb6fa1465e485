/*
 * Checks how scanned items become rows of the review list. Normally each item gets its own row,
 * titled with the last part of its path, but two or more single iOS Simulator logs are folded into
 * one group row. The tests build items of a chosen size, record count and category, then compare
 * the rows and their order.
 */
#include "clean/controller/CleanReviewRow.h"

#include "CleanControllerFixture.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

const std::string home = "/home/user";
const std::string logs = home + "/Library/Logs/CoreSimulator";

// The record count sets the length of the fingerprint, which is what tells a single entry from a
// folder tree. The records themselves stay at their defaults because only their number matters
// here.
CleanItem item(const std::string &url, std::int64_t bytes, std::size_t records = 1,
    CleanCategory category = CleanCategory::appCachesAndLogs)
{
    CleanItem made = test::cleanItem(url, bytes, category);
    made.fingerprint = std::vector<FileRecord>(records);
    return made;
}

std::vector<std::string> ids(const std::vector<CleanReviewRow> &rows)
{
    std::vector<std::string> result;
    for (const CleanReviewRow &row : rows)
        result.push_back(row.id);
    return result;
}

TEST(CleanReviewRow, OneRowPerItemWithoutSimulatorLogs)
{
    const std::vector<CleanItem> items {item(home + "/Library/Caches/a", 5), item(home + "/Library/Caches/b", 3)};
    const auto rows = CleanReviewRow::make(items, home);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (CleanReviewRow {items[0].id, items[0].url, "a", {items[0]}}));
    EXPECT_EQ(rows[1], (CleanReviewRow {items[1].id, items[1].url, "b", {items[1]}}));
}

// Items fold when they lie below the logs folder, hold one record and share the category. The tree
// has four records, folder is the logs folder itself and dev.log belongs to developerTools, so
// these keep their own rows.
TEST(CleanReviewRow, SingleEntrySimulatorLogsFoldWhereTheFirstOfThemWas)
{
    const CleanItem cache = item(home + "/Library/Caches/a", 9'000'000);
    const CleanItem first = item(logs + "/one.log", 3'000'000);
    const CleanItem tree = item(logs + "/Device", 2'500'000, 4);
    CleanItem second = item(logs + "/two.log", 2'000'000);
    // The two sizes differ to show which one is added up: 3 + 2 + 1 million reported bytes give
    // the expected 6 million, while the allocated size would give 12 million.
    second.reportedBytes = 2'000'000;
    second.allocatedBytes = 8'000'000;
    const CleanItem third = item(logs + "/three.log", 1'000'000);
    const CleanItem folder = item(logs, 700);
    const CleanItem otherCategory = item(logs + "/dev.log", 600, 1, CleanCategory::developerTools);
    // The logs to fold stand at positions 1, 3 and 5; their group takes position 1 and the other
    // rows keep their order.
    const std::vector<CleanItem> items {cache, first, tree, second, folder, third, otherCategory};

    const auto rows = CleanReviewRow::make(items, home);
    EXPECT_EQ(
        ids(rows), (std::vector<std::string> {cache.id, "log-group:" + logs, tree.id, folder.id, otherCategory.id}));
    const CleanReviewRow &group = rows[1];
    EXPECT_EQ(group.url, logs);
    EXPECT_EQ(group.title, "iOS Simulator logs");
    EXPECT_EQ(group.members, (std::vector<CleanItem> {first, second, third}));
    EXPECT_EQ(group.displayBytes(), 6'000'000);
    // The group's id comes from the folder, not from its members, so it stays the same with one
    // log fewer and the order reversed.
    EXPECT_EQ(CleanReviewRow::make({third, first}, home)[0].id, group.id);
}

// A group needs at least two logs. Device has three records and doesn't count as the second.
TEST(CleanReviewRow, ASingleSimulatorLogKeepsItsOwnRow)
{
    const CleanItem only = item(logs + "/one.log", 1);
    const auto rows = CleanReviewRow::make({only, item(logs + "/Device", 2, 3)}, home);
    EXPECT_EQ(ids(rows), (std::vector<std::string> {only.id, "appCachesAndLogs:" + logs + "/Device"}));
}

} // namespace
} // namespace quarnvel
