/*
 * Checks how measured entries become the rows of a list. visibleEntries drops entries with nothing
 * to show and sorts the rest, then rows folds small entries into one aggregate row if grouping is
 * on, and totalSize adds up the rows. An aggregate's id is derived from the ids of its members, so
 * the expected ids are computed with the same function, whose output is pinned by fixed strings.
 * Entries come from makeEntry, so their ids start with "/r/".
 */
#include "analyze/presentation/AnalyzeListPresentation.h"
#include "AnalyzeEntryMaker.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarnvel::test {
namespace {

using namespace AnalyzeListPresentation;

std::vector<std::string> ids(const std::vector<AnalyzeEntry> &entries)
{
    std::vector<std::string> out;
    for (const AnalyzeEntry &entry : entries)
        out.push_back(entry.id);
    return out;
}

std::vector<std::string> rowIDs(const std::vector<AnalyzeListRow> &rows)
{
    std::vector<std::string> out;
    for (const AnalyzeListRow &row : rows)
        out.push_back(row.id());
    return out;
}

TEST(AnalyzeListPresentationTest, AggregateIdentityVectors)
{
    // The id is the member count, a colon and a hash in hexadecimal. The hash has no leading
    // zeros, as the next line shows with 15 digits where the others have 16. Because these strings
    // are fixed, a change to the hash or the separator fails here first.
    EXPECT_EQ(aggregateIdentity({"a", "b"}), "2:e8bcb18230513c4a");
    EXPECT_EQ(aggregateIdentity({"a"}), "1:89be907b544fdc9");
    EXPECT_EQ(aggregateIdentity({}), "0:cbf29ce484222325");
    // The separator byte keeps ["ab"] apart from ["a", "b"].
    EXPECT_NE(aggregateIdentity({"ab"}).substr(2), aggregateIdentity({"a", "b"}).substr(2));
}

TEST(AnalyzeListPresentationTest, PercentageTexts)
{
    struct Case {
        std::int64_t size;
        std::int64_t total;
        const char *text;
    };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // The share is cut, not rounded: 99.9 percent reads "99%", and a share above zero but below
    // one reads "<1%". A total of 0 or a negative size gives "0%", and shares above 100 are not
    // capped. The last text is 2^63 times 100: max becomes 2^63 as a double, where a 64-bit
    // multiplication would overflow.
    const Case cases[] = {
        {0, 100, "0%"},
        {1, 1000, "<1%"},
        {999, 1000, "99%"},
        {5, 0, "0%"},
        {150, 100, "150%"},
        {-3, 100, "0%"},
        {10, 10, "100%"},
        {max, 1, "922337203685477580800%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(percentage(c.size, c.total), c.text) << c.size << "/" << c.total;
}

TEST(AnalyzeListPresentationTest, VisibilityAndDisplayOrder)
{
    // A size of zero hides an entry that is sized or estimated, but not one that is incomplete or
    // partial, whose real size may be larger. A cloud placeholder of zero bytes is hidden although
    // it is partial, and a negative size is hidden too.
    const std::vector<AnalyzeEntry> entries = {
        makeEntry("sized-zero", 0),
        makeEntry("estimated-zero", 0, AnalyzeSizeStatus::estimated),
        makeEntry("incomplete-zero", 0, AnalyzeSizeStatus::incomplete),
        makeEntry("partial-zero", 0, AnalyzeSizeStatus::partial),
        makeEntry("cloud-zero", 0, AnalyzeSizeStatus::partial, false, true),
        makeEntry("negative", -5),
        makeEntry("b", 10),
        makeEntry("a", 10),
        makeEntry("big", 99),
    };
    const std::vector<AnalyzeEntry> visible = visibleEntries(entries);
    // Larger sizes come first and ties go by name, so a precedes b although b was given first.
    EXPECT_EQ(ids(visible),
        (std::vector<std::string> {"/r/big", "/r/a", "/r/b", "/r/incomplete-zero", "/r/partial-zero"}));
    // Filtering and sorting a second time must change nothing.
    EXPECT_EQ(visibleEntries(visible), visible);
}

TEST(AnalyzeListPresentationTest, RowsFoldSmallEntries)
{
    const std::int64_t kb = 10'000;
    struct Case {
        const char *name;
        std::vector<AnalyzeEntry> entries;
        bool grouping;
        std::vector<std::string> rows;
    };
    // The members are listed in display order, s1 to s3, while the case gives s2 first. The hash
    // depends on the order, so the ids match only if rows are built from the sorted list.
    const std::string threeSmall
        = "list-aggregate:" + aggregateIdentity({"/r/s1", "/r/s2", "/r/s3"});
    const Case cases[] = {
        {"one large, three small",
            {makeEntry("s2", kb), makeEntry("big", 5'000'000), makeEntry("s1", kb), makeEntry("s3", kb)}, true,
            {"/r/big", threeSmall}},
        {"no grouping", {makeEntry("s1", kb), makeEntry("s2", kb)}, false, {"/r/s1", "/r/s2"}},
        {"a lone small entry", {makeEntry("s1", kb)}, true, {"/r/s1"}},
        // Mended: a lone small entry beside single rows keeps its own row.
        {"a lone small entry beside a large one", {makeEntry("big", 5'000'000), makeEntry("s1", kb)}, true,
            {"/r/big", "/r/s1"}},
        {"links and incomplete entries stay single",
            {makeEntry("link", 1'000, AnalyzeSizeStatus::sized, true),
                makeEntry("sizing", 1'000, AnalyzeSizeStatus::incomplete)},
            true, {"/r/link", "/r/sizing"}},
        {"a cloud placeholder of 0 bytes is hidden", {makeEntry("cloud", 0, AnalyzeSizeStatus::partial, false, true)},
            true, {}},
        {"nothing", {}, true, {}},
    };
    for (const Case &c : cases) {
        const std::vector<AnalyzeEntry> visible = visibleEntries(c.entries);
        const std::vector<AnalyzeListRow> made = rows(visible, c.grouping);
        EXPECT_EQ(rowIDs(made), c.rows) << c.name;
        // Folding must neither lose nor repeat bytes. In the first case both sums are 5,030,000:
        // one row of 5,000,000 and an aggregate of three times 10,000.
        std::int64_t expectedTotal = 0;
        for (const AnalyzeEntry &entry : visibleEntries(c.entries))
            expectedTotal += entry.measurement.displayBytes;
        EXPECT_EQ(totalSize(made), expectedTotal) << c.name << ": every visible entry is in a row";
    }
    // members() gives pointers to entries, so the vector is kept in a variable while the rows are
    // in use.
    const std::vector<AnalyzeEntry> entries = visibleEntries(
        {makeEntry("s2", kb), makeEntry("big", 5'000'000), makeEntry("s1", kb), makeEntry("s3", kb)});
    const std::vector<AnalyzeListRow> grouped = rows(entries, true);
    ASSERT_EQ(grouped.size(), 2u);
    // An aggregate row stands for several entries and so has no single entry of its own.
    EXPECT_FALSE(grouped[1].entry());
    std::vector<std::string> memberIDs;
    for (const AnalyzeEntry *member : grouped[1].members())
        memberIDs.push_back(member->id);
    EXPECT_EQ(memberIDs, (std::vector<std::string> {"/r/s1", "/r/s2", "/r/s3"}));
    // The prefix has 15 characters, so 17 also take in the member count and its colon.
    EXPECT_EQ(grouped[1].id().substr(0, 17), "list-aggregate:3:");
}

TEST(AnalyzeListPresentationTest, TotalsSaturate)
{
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Adding these two sizes would overflow a signed 64-bit integer; the total must stop at the
    // maximum instead.
    const std::vector<AnalyzeEntry> entries = {makeEntry("a", max), makeEntry("b", max)};
    const std::vector<AnalyzeListRow> made = rows(entries, false);
    EXPECT_EQ(totalSize(made), max);
}

} // namespace
} // namespace quarnvel::test
