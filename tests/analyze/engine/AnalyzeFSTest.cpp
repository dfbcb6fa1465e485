/*
 * Tests how AnalyzeFS opens folders, lists names and converts stat results, and how
 * AnalyzeVolumeAccounting works out volume figures. The listing tests create real files in a
 * fixture, open the folder with openPhysical and list it through the descriptor that returns. The
 * accounting tests first pass plain numbers to usage, then read a real folder's volume with a
 * mountinfo table written by the test.
 */
#include "analyze/engine/AnalyzeFS.h"

#include "AnalyzeFixture.h"
#include "analyze/engine/AnalyzeVolumeAccounting.h"
#include "platform/Sys.h"
#include "platform/VolumeCapacity.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace quarnvel::test {
namespace {

TEST(AnalyzeFSTest, OpeningRefusesBadPathsAndLinks)
{
    AnalyzeFixture fixture;
    fixture.makeFolder("Users/current/real/inside");
    fixture.makeSymlink(fixture.home() + "/real", "Users/current/link");
    const auto configuration = fixture.configuration();

    // Doubled and trailing slashes are tolerated, unlike the dot components refused below.
    EXPECT_TRUE(AnalyzeFS::openPhysical(FileUrl::directory(fixture.home() + "//real/inside/")).has_value());
    // The link stands in the middle of the path and its target is a real folder inside the home,
    // yet opening fails: links are not followed in the ancestry either.
    const auto throughLink = AnalyzeFS::openPhysical(FileUrl::directory(fixture.home() + "/link/inside"));
    ASSERT_FALSE(throughLink.has_value());
    EXPECT_EQ(throughLink.error().kind, AnalyzeError::Kind::filesystem);
    EXPECT_TRUE(throughLink.error().message().starts_with(fixture.home() + "/link/inside: "))
        << throughLink.error().message();

    struct Case {
        std::string path;
        const char *physical;
        const char *validate;
    };
    // The same bad path gets a different sentence from each function. The explicit length of 6
    // keeps the NUL and the letters behind it; without it the string would end at "/re".
    const Case cases[] = {
        {fixture.home() + "/real/../real", "Analyze path has invalid ancestry.",
            "Path is outside the supported Analyze roots."},
        {fixture.home() + "/./real", "Analyze path has invalid ancestry.",
            "Path is outside the supported Analyze roots."},
        {fixture.home() + std::string("/re\0al", 6), "Analyze path has invalid ancestry.",
            "Path is outside the supported Analyze roots."},
    };
    for (const Case &c : cases) {
        const FileUrl url = FileUrl::directory(c.path);
        EXPECT_EQ(AnalyzeFS::openPhysical(url).error(), AnalyzeError::refused(c.physical));
        EXPECT_EQ(AnalyzeFS::validate(url, configuration).error(), AnalyzeError::refused(c.validate));
    }
    EXPECT_EQ(AnalyzeFS::validate(FileUrl::directory("/etc"), configuration).error(),
        AnalyzeError::refused("Path is outside the supported Analyze roots."));
    EXPECT_TRUE(AnalyzeFS::openScopedDirectory(FileUrl::directory(fixture.home() + "/real"), configuration));
    EXPECT_TRUE(AnalyzeFS::openScopedDirectory(configuration.applications(), configuration));
}

TEST(AnalyzeFSTest, NamesHonourTheMaximumAndCooperate)
{
    AnalyzeFixture fixture;
    for (int i = 0; i < 600; ++i)
        fixture.writeFile("Users/current/many/" + std::to_string(i), "");
    fixture.makeFolder("Users/current/empty");
    const auto many = AnalyzeFS::openPhysical(FileUrl::directory(fixture.home() + "/many"));
    const auto empty = AnalyzeFS::openPhysical(FileUrl::directory(fixture.home() + "/empty"));
    ASSERT_TRUE(many && empty);

    // The maximum equals the number of files, so the listing is complete and must not be marked as
    // truncated.
    int calls = 0;
    const auto all = AnalyzeFS::names(many->get(), 600,
        [&]() -> std::expected<void, AnalyzeWalkError> {
            ++calls;
            return {};
        },
        {});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->names.size(), 600u);
    EXPECT_FALSE(all->truncated);
    // The callback runs at intervals and not once per name: 600 names lead to two calls.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(std::is_sorted(all->names.begin(), all->names.end()));

    // Truncated means that something was left out, so a maximum of zero sets it for a full folder
    // but not for an empty one. The descriptor was already read to its end above, so a listing has
    // to start again from the beginning.
    const auto none = AnalyzeFS::names(many->get(), 0, {}, {});
    EXPECT_TRUE(none->names.empty() && none->truncated);
    const auto nothing = AnalyzeFS::names(empty->get(), 0, {}, {});
    EXPECT_TRUE(nothing->names.empty() && !nothing->truncated);

    // An error from the callback ends the listing and becomes its result, in place of the names
    // found so far.
    const auto stopped = AnalyzeFS::names(many->get(), 600,
        [] {
            return std::expected<void, AnalyzeWalkError>(
                std::unexpected(AnalyzeWalkError::budget(AnalyzeBudgetReason::duration)));
        },
        {});
    EXPECT_TRUE(stopped.error().isBudget());
}

TEST(AnalyzeFSTest, ListingOrderIsTotalOverValidAndInvalidNames)
{
    // Valid UTF-8 first in composed code-point order, equivalent spellings by bytes, then the rest.
    const std::vector<std::string> expected
        = {"B", "a", "b", "a\xCC\x81", "\xC3\xA1", "\xC3\xA9", "\xF0\x9F\x98\x80", "a\xFF", "\xC3\xA1\xFF", "\xFF"};
    // Checks what a sort needs of its comparison: no name comes before itself, no two names come
    // before each other, and the order carries over from a to b to c. Sorting with a comparison
    // that breaks these rules is undefined behaviour.
    for (const std::string &a : expected) {
        EXPECT_FALSE(AnalyzeFS::listingOrder(a, a));
        for (const std::string &b : expected) {
            EXPECT_FALSE(AnalyzeFS::listingOrder(a, b) && AnalyzeFS::listingOrder(b, a));
            for (const std::string &c : expected) {
                if (AnalyzeFS::listingOrder(a, b) && AnalyzeFS::listingOrder(b, c)) {
                    EXPECT_TRUE(AnalyzeFS::listingOrder(a, c));
                }
            }
        }
    }

    AnalyzeFixture fixture;
    // The files are created in reverse, so creation order cannot pass for the listing order.
    for (auto name = expected.rbegin(); name != expected.rend(); ++name)
        fixture.writeFile("Users/current/names/" + *name, "");
    const auto folder = AnalyzeFS::openPhysical(FileUrl::directory(fixture.home() + "/names"));
    ASSERT_TRUE(folder.has_value());
    const auto listing = AnalyzeFS::names(folder->get(), 100, {}, {});
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->names, expected);

    // The walk orders indices of a listing, all of it or its first names only, by keys made once.
    const std::vector<std::string> shuffled = {
        "\xC3\xA9", "a\xFF", "B", "\xFF", "a\xCC\x81", "b", "\xC3\xA1", "\xF0\x9F\x98\x80", "a", "\xC3\xA1\xFF", "zz"};
    // Sorts the first count names of shuffled through their indices. The indices start as 0, 1, 2
    // and so on, listingSort rearranges them, and the views stay as they are.
    const auto inOrder = [&](std::size_t count) {
        const std::vector<std::string_view> views(shuffled.begin(), shuffled.begin() + static_cast<std::ptrdiff_t>(count));
        std::vector<std::uint32_t> order(count);
        for (std::uint32_t i = 0; i < count; ++i)
            order[i] = i;
        AnalyzeFS::listingSort(views, order);
        std::vector<std::string> names;
        for (const std::uint32_t index : order)
            names.push_back(shuffled[index]);
        return names;
    };
    // One less than the full size leaves out "zz", which is not among the expected names.
    EXPECT_EQ(inOrder(shuffled.size() - 1), expected);
    // The first three are \xC3\xA9, a\xFF and B. B and \xC3\xA9 are valid and go by code point;
    // a\xFF is invalid and comes last despite its first letter.
    EXPECT_EQ(inOrder(3), (std::vector<std::string> {"B", "\xC3\xA9", "a\xFF"}));
    EXPECT_EQ(inOrder(0), std::vector<std::string> {});
}

TEST(AnalyzeFSTest, RecordOfADirectoryAndOutOfRangeSizes)
{
    AnalyzeFixture fixture;
    const auto stat = sys::statAt(AT_FDCWD, fixture.home());
    ASSERT_TRUE(stat.has_value());
    const auto record = AnalyzeFS::record(*stat, "");
    ASSERT_TRUE(record.has_value());
    // A directory's own size does not count as content, while its blocks do count as allocated, at
    // 512 bytes each.
    EXPECT_EQ(record->logicalBytes, 0);
    EXPECT_EQ(record->allocatedBytes, static_cast<std::int64_t>(stat->blocks * 512));
    EXPECT_EQ(record->mountID, stat->mountId);

    RawStat huge = *stat;
    // 2^54 blocks of 512 bytes make 2^63 bytes, one more than a signed 64-bit number can hold.
    huge.blocks = std::uint64_t {1} << 54;
    EXPECT_EQ(
        AnalyzeFS::record(huge, "").error(), AnalyzeError::refused("Filesystem size exceeds the supported range."));
    // The blocks go back to zero so that the size alone is out of range. It is refused even though
    // a directory's logical size is reported as 0.
    huge.blocks = 0;
    huge.size = std::uint64_t {1} << 63;
    EXPECT_FALSE(AnalyzeFS::record(huge, "").has_value());
}

TEST(AnalyzeVolumeAccountingTest, Figures)
{
    constexpr std::int64_t gb = 1'000'000'000;
    struct Case {
        const char *name;
        std::optional<std::int64_t> total, available;
        bool startup;
        std::optional<std::int64_t> important;
        std::optional<AnalyzeVolumeUsage> usage;
    };
    // The usage figures are capacity, available, used and purgeable. For the startup volume the
    // important figure counts as available: 40 of 100 leaves 60 used, and 40 - 25 = 15 is
    // purgeable. Another volume uses the plain figure and has no purgeable value. An important
    // figure of 0 is believed when nothing is available, but gives no result when 5 bytes are.
    const Case cases[] = {
        {"startup", 100 * gb, 25 * gb, true, 40 * gb, AnalyzeVolumeUsage {100 * gb, 40 * gb, 60 * gb, 15 * gb}},
        {"external", 100 * gb, 25 * gb, false, std::nullopt,
            AnalyzeVolumeUsage {100 * gb, 25 * gb, 75 * gb, std::nullopt}},
        {"no total", std::nullopt, 25 * gb, false, std::nullopt, std::nullopt},
        {"zero total", 0, 0, false, std::nullopt, std::nullopt},
        {"startup without importance", 100 * gb, 25 * gb, true, std::nullopt, std::nullopt},
        {"startup full", 100 * gb, 0, true, 0, AnalyzeVolumeUsage {100 * gb, 0, 100 * gb, 0}},
        {"startup zero but space", 100 * gb, 5, true, 0, std::nullopt},
        {"negative available", 100 * gb, -1, false, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnalyzeVolumeAccounting::usage(c.total, c.available, c.startup, c.important), c.usage) << c.name;
    // The root reserve is not used space.
    EXPECT_EQ(AnalyzeVolumeAccounting::usage(100 * gb, 25 * gb, false, std::nullopt, 5 * gb),
        (AnalyzeVolumeUsage {100 * gb, 25 * gb, 70 * gb, std::nullopt}));
    // Both free figures are 25, so nothing is purgeable, and used is 100 - 25 - 5 = 70.
    EXPECT_EQ(AnalyzeVolumeAccounting::usage(100 * gb, 25 * gb, true, 25 * gb, 5 * gb),
        (AnalyzeVolumeUsage {100 * gb, 25 * gb, 70 * gb, 0}));
}

TEST(AnalyzeVolumeAccountingTest, ReadsTheVolumeOfAFolder)
{
    AnalyzeFixture fixture;
    const auto stat = sys::statAt(AT_FDCWD, fixture.home());
    ASSERT_TRUE(stat.has_value());
    // The folder's own mount stands as "/": the available space is then the deciding figure.
    fixture.folder().writeFile("mountinfo", std::to_string(stat->mountId) + " 1 8:1 / / rw - ext4 /dev/x rw\n");
    // The table line carries the folder's real mount id, which ties the folder to the mount point
    // "/", while the sizes come from the actual file system.
    const auto usage = AnalyzeVolumeAccounting(fixture.folder() / "mountinfo").read(FileUrl::directory(fixture.home()));
    ASSERT_TRUE(usage.has_value());
    EXPECT_GT(usage->capacityBytes, 0);
    // Zero, not empty: the folder was treated as being on the startup volume.
    EXPECT_EQ(usage->purgeableBytes, 0);
    // The root reserve is not used space.
    const auto capacity = volumeCapacity(fixture.home());
    ASSERT_TRUE(capacity);
    // Capacity and available space come from the same reading and only the reserve from the second
    // one, so free space that changes in between does not upset the sum.
    EXPECT_EQ(usage->usedBytes, usage->capacityBytes - usage->availableBytes - capacity->reserved);

    // No line has the folder's mount id now, so there is no result at all.
    fixture.folder().writeFile("other", "999999 1 8:1 / / rw - ext4 /dev/x rw\n");
    EXPECT_FALSE(AnalyzeVolumeAccounting(fixture.folder() / "other").read(FileUrl::directory(fixture.home())));
}

} // namespace
} // namespace quarnvel::test
