/*
 * Checks how the text of sysfs attributes becomes values: strict whole numbers, and the active
 * word of a choice list; anything doubtful gives no value.
 */
#include "platform/SysfsAttribute.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(SysfsAttribute, NumbersParseWholeOrNotAtAll)
{
    // Surrounding blanks are dropped, but a unit, a plus sign or an inner newline spoils the
    // number. The twenty nines exceed the signed 64-bit maximum, about 9.2e18, and give nothing
    // rather than a clamped value.
    const std::pair<const char *, std::optional<std::int64_t>> cases[] = {
        {"1500\n", 1500}, {"-7", -7}, {" 42 \n", 42}, {"0", 0}, {"", std::nullopt}, {"\n", std::nullopt},
        {"12 rpm", std::nullopt}, {"0x10", std::nullopt}, {"+5", std::nullopt}, {"1.5", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"4\n2", std::nullopt},
    };
    for (const auto &[text, number] : cases)
        EXPECT_EQ(sysfs::parseInteger(text), number) << text;
}

TEST(SysfsAttribute, SelectedChoiceIsTheBracketedWord)
{
    // A lone word counts as selected without brackets; two words without brackets leave the choice
    // open.
    const std::pair<const char *, std::optional<std::string>> cases[] = {
        {"[auto] inhibit-charge force-discharge\n", "auto"},
        {"auto [inhibit-charge] force-discharge", "inhibit-charge"},
        {"auto\n", "auto"},
        {"auto inhibit-charge", std::nullopt},
        {"[] auto", std::nullopt},
        {"[auto", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, choice] : cases)
        EXPECT_EQ(sysfs::selectedChoice(text), choice) << text;
}

} // namespace
} // namespace quarnvel
