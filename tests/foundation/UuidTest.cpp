/*
 * Checks that random Uuids differ and that parsing accepts the hyphenated form in either letter
 * case, while printing gives upper case.
 */
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(Uuid, TextFormAndRandomness)
{
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    // The version is the high half of byte 6, hence the shift: 0x49 >> 4 gives 4.
    EXPECT_EQ(a.bytes[6] >> 4, 4) << "version 4";
    EXPECT_EQ(Uuid::fromString(a.toString()), a);

    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", false},
        {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A+93FC-0C247A3E6E5F", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Uuid::fromString(c.text).has_value(), c.valid) << c.text;
    // The value survives the round trip, but the letter case of the text does not.
    EXPECT_EQ(
        Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

} // namespace
} // namespace quarnvel
