/*
 * Pins down which version texts are valid and which of two counts as newer. Tables hold the chosen
 * cases; a random run then checks that the relation never holds in both directions.
 */
#include "foundation/VersionOrder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quarnvel::test {
namespace {

TEST(VersionOrderTest, Validity)
{
    struct Case {
        std::string text;
        bool valid;
    };
    // The limit is inclusive: 256 characters pass and 257 fail. Tabs, newlines, invisible
    // characters and a byte that is not UTF-8 are refused, while a plain inner space passes.
    const Case cases[] = {
        {"", false},
        {std::string(257, '1'), false},
        {std::string(256, '1'), true},
        {"1.2\t3", false},
        {"1.3\n", false},
        {"1.2\u200D", false}, // zero-width joiner
        {"\uFEFF1.2", false},  // byte-order mark
        {"1.2 beta", true},
        {"1.2\xff", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionOrder::valid(c.text), c.valid) << c.text;
}

TEST(VersionOrderTest, Newer)
{
    struct Case {
        const char *candidate;
        const char *reference;
        bool newer;
    };
    // Pieces compare as numbers, so 10 beats 9, and a missing piece equals 0. A pair that is false
    // both ways, such as 1.2 and 1.2.0, has no newer side. A small v in front is skipped but a
    // capital V is not.
    const Case cases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.1", "1.2", true},
        {"v2.0", "1.9", true},
        {"V2.0", "1.9", false},
        {"V2.0", "0", false},
        {"1.0", "V2.0", false},
        {"2.0", "2.0-beta", true},
        {"2.0-beta", "2.0", false},
        {"2.0-beta10", "2.0-beta9", true},
        {"2.0-beta9", "2.0-beta10", false},
        {"2.0-Beta", "2.0-beta", false},
        {"2.0-beta", "2.0-Beta", false},
        {" 1.3 ", "1.2", true},
        {"1.3\n", "1.2", false},
        {".5", "0.4", true},
        {"1..2", "1.1", true},
        {"12345678901234567890.1", "1.0", false}, // a piece too large for 64 bits reads as 0
        {"0.2", "12345678901234567890.1", true},
        {"2024.1 (45)", "2024.1", false},
        {"2024.1", "2024.1 (45)", true},
        {"\u0661.0", "0.5", false}, // Arabic-Indic one: numeric, but reads as 0
        {"1\u00BD", "1", false},     // a fraction ends no prefix, and reads as 0
        {"beta", "1.0", false},
        {"", "1.0", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionOrder::isNewer(c.candidate, c.reference), c.newer)
            << c.candidate << " against " << c.reference;
}

// The relation is a strict order: never newer both ways, whatever the texts.
TEST(VersionOrderTest, NeverNewerBothWays)
{
    const std::string pieces[] = {"0", "1", "9", "10", "007", ".", "..", "v", "V", "-", " ", "beta", "Beta", "rc",
        "a", "\u0661", "\u00BD", "\u2167", "(", "é", "É", "\u200D"};
    // The fixed seed repeats the same draws with a given standard library, so a failing round can
    // be reproduced.
    std::mt19937 random(36);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 8);
    const auto text = [&] {
        std::string result;
        // The count is drawn once, in the loop's initializer; a draw of 0 gives the empty text.
        for (int count = length(random); count > 0; --count)
            result += pieces[pick(random)];
        return result;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string a = text();
        const std::string b = text();
        EXPECT_FALSE(VersionOrder::isNewer(a, b) && VersionOrder::isNewer(b, a)) << a << " | " << b;
        // Two random texts are seldom equal, so a text against itself is tested directly.
        EXPECT_FALSE(VersionOrder::isNewer(a, a)) << a;
    }
}

} // namespace
} // namespace quarnvel::test
