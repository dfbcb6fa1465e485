#include "foundation/Utf8.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(Utf8, ValidityReplacementAndEscapes)
{
    struct Case {
        std::string text;
        bool valid;
        std::string replaced;
        std::string escaped; // every byte of an ill-formed sequence, readable
    };
    const std::string mark = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"", true, "", ""},
        {"plain", true, "plain", "plain"},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
            false, "a" + mark + "b", R"(a\xFFb)"},
        {"\xC0\xAF", false, mark + mark, R"(\xC0\xAF)"}, // overlong "/"
        {"\xED\xA0\x80", false, mark + mark + mark, R"(\xED\xA0\x80)"}, // a surrogate
        {"\xF4\x90\x80\x80", false, mark + mark + mark + mark, R"(\xF4\x90\x80\x80)"}, // above U+10FFFF
        {"\xE2\x82", false, mark, R"(\xE2\x82)"}, // cut short: one maximal ill-formed subsequence
        {"\xE2\x82x\xF0\x9F", false, mark + "x" + mark, R"(\xE2\x82x\xF0\x9F)"},
        {"core.\xFF\xFE.zst", false, "core." + mark + mark + ".zst", R"(core.\xFF\xFE.zst)"},
        // A backslash is escaped too, so an escape written out in a name never reads as a byte.
        {R"(a\b)", true, R"(a\b)", R"(a\\b)"},
        {R"(core.\xFF.zst)", true, R"(core.\xFF.zst)", R"(core.\\xFF.zst)"},
        {"\\\xFF", false, "\\" + mark, R"(\\\xFF)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
        EXPECT_EQ(withValidUtf8(c.text), c.replaced) << c.text;
        EXPECT_EQ(withEscapedBytes(c.text), c.escaped) << c.text;
    }
}

} // namespace
} // namespace quarnvel
