#include "foundation/EnumNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarnvel {
namespace {

// Declared in another order than the table lists it: the table's order is the one that counts.
enum class Shelf { cacheFolder, cache, logs };
enum class Unstored { one };

} // namespace

template <> struct StoredNames<Shelf> {
    static constexpr EnumNames<Shelf, 3> names {{
        {Shelf::cache, "cache"},
        {Shelf::cacheFolder, "cacheFolder"},
        {Shelf::logs, "logs"},
    }};
};

namespace {

static_assert(StoredEnum<Shelf>);
static_assert(!StoredEnum<Unstored>, "an enumeration without a table keeps its own toString overloads");
static_assert(toString(Shelf::logs) == "logs");

TEST(EnumNames, LooksUpBothWaysExactlyAndListsTheCasesInTableOrder)
{
    for (const Shelf shelf : allCases<Shelf>)
        EXPECT_EQ(fromString<Shelf>(toString(shelf)), shelf) << toString(shelf);
    EXPECT_EQ(std::vector(allCases<Shelf>.begin(), allCases<Shelf>.end()),
        (std::vector {Shelf::cache, Shelf::cacheFolder, Shelf::logs}));
    EXPECT_EQ(toString(Shelf::cacheFolder), "cacheFolder");

    for (const std::string_view text : {"", "Cache", "cach", "cache ", " logs", "cacheFolder\n", "LOGS"})
        EXPECT_EQ(fromString<Shelf>(text), std::nullopt) << '"' << text << '"';
    // A value outside the table, as a cast of a damaged number gives, has no text.
    EXPECT_EQ(toString(static_cast<Shelf>(7)), "");
}

} // namespace
} // namespace quarnvel
