#include "foundation/StandardStringOrder.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quarnvel {
namespace {

TEST(StandardStringOrder, ComposedTextFirstThenOtherBytesAlikeBySortKeys)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        int order;
    };
    const Case cases[] = {
        {"a-c", "a/b", -1}, // hyphen before slash
        {"B", "a", -1}, // code points, not letters
        {"e\xCC\x81", "\xC3\xA9", 0}, // decomposed and composed é
        {"\xC3\xA9", "f", 1},
        {"z", "\xFF", -1}, // valid text before a name that is not
        {"\xFF", "\xC3\xA9", 1},
        {"\xFE", "\xFF", -1}, // the others by their bytes
        {"", "a", -1},
    };
    for (const Case &c : cases) {
        const int forward = standardCompare(c.a, c.b);
        EXPECT_EQ((forward > 0) - (forward < 0), c.order) << c.a << " / " << c.b;
        const int backward = standardCompare(c.b, c.a);
        EXPECT_EQ((backward > 0) - (backward < 0), -c.order) << c.b << " / " << c.a;
        const int keys = standardSortKey(c.a).compare(standardSortKey(c.b));
        EXPECT_EQ((keys > 0) - (keys < 0), c.order) << "keys of " << c.a << " / " << c.b;
    }
}

} // namespace
} // namespace quarnvel
