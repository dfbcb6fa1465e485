/*
 * Holds the encoder and the decoder to the same known pairs, then has the decoder refuse other
 * spellings.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesOnlyTheCanonicalForm)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
        {"alice ALL=(root)\n", "YWxpY2UgQUxMPShyb290KQo="},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
    }
    // Zh== differs from Zg== only in bits that padding leaves unused; accepting it would give one
    // value two spellings.
    for (const char *text : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zm-v"})
        EXPECT_FALSE(base64Decode(text)) << text;
}

} // namespace
} // namespace quarnvel
