#include "foundation/Utf8.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(Utf8, ValidityAndReplacement)
{
    struct Case {
        std::string text;
        bool valid;
        std::string replaced;
    };
    const std::string mark = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"", true, ""}, {"plain", true, "plain"}, {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
            false, "a" + mark + "b"},
        {"\xC0\xAF", false, mark + mark}, // overlong "/"
        {"\xED\xA0\x80", false, mark + mark + mark}, // a surrogate
        {"\xF4\x90\x80\x80", false, mark + mark + mark + mark}, // above U+10FFFF
        {"\xE2\x82", false, mark}, // cut short: one maximal ill-formed subsequence
        {"\xE2\x82x\xF0\x9F", false, mark + "x" + mark},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
        EXPECT_EQ(withValidUtf8(c.text), c.replaced) << c.text;
    }
}

} // namespace
} // namespace quarnvel
