/*
 * Checks that a count is joined to the right form of its noun.
 */
#include "foundation/Plural.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(Plural, SingularOnlyForExactlyOne)
{
    struct Case {
        std::int64_t count;
        const char *singular;
        std::optional<std::string_view> pluralForm;
        const char *expected;
    };
    // Without a plural form an "s" is added, so 0 and -1 give "items". An empty form is not a
    // missing one: it leaves "2 " with its space.
    const Case cases[] = {
        {1, "item", {}, "1 item"}, {0, "item", {}, "0 items"}, {2, "item", {}, "2 items"}, {-1, "item", {}, "-1 items"},
        {3, "entry", "entries", "3 entries"}, {1, "entry", "entries", "1 entry"},
        {2, "child", "children", "2 children"}, {2, "file", "", "2 "}, // a given plural is used as given
    };
    for (const Case &c : cases)
        EXPECT_EQ(plural(c.count, c.singular, c.pluralForm), c.expected);
}

} // namespace
} // namespace quarnvel
