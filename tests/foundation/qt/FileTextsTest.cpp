/*
 * Pins down two display rules for files: how a byte count becomes a short size text, with the
 * locale's separators, and how a path under the home folder is shortened with a tilde.
 */
#include "foundation/qt/FileTexts.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// Every page shows sizes through this formatter: its output is a contract.
TEST(FileTexts, ByteFormatterOutputIsFrozen)
{
    struct Case {
        std::int64_t bytes;
        const char *text;
    };
    // Rounding can carry a value into the next unit: 999'960'000 is 999.96 MB, which at one
    // decimal would read 1,000 MB, so 1 GB is expected. KB shows no decimals, MB at most one, GB
    // and TB at most two.
    const Case cases[] = {
        {-5, "0 KB"},
        {0, "0 KB"},
        {1, "1 KB"},
        {499, "1 KB"},
        {500, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'000'000, "1 MB"},
        {1'234'567, "1.2 MB"},
        {1'250'000, "1.3 MB"},
        {12'345'678, "12.3 MB"},
        {999'960'000, "1 GB"},
        {1'500'000'000, "1.5 GB"},
        {12'345'678'901, "12.35 GB"},
        {2'000'000'000'000, "2 TB"},
        {1'234'567'000'000'000, "1,234.57 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372.04 TB"},
    };
    const FileSizeFormatter formatter {QLocale(QLocale::English, QLocale::UnitedStates)};
    for (const Case &c : cases)
        EXPECT_EQ(formatter.string(c.bytes).toStdString(), c.text) << c.bytes;
    const FileSizeFormatter german {QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_EQ(german.string(1'234'567'000).toStdString(), "1,23 GB");
    // Equal addresses mean that both calls return the same formatter.
    EXPECT_EQ(&FileTexts::byteFormatter(), &FileTexts::byteFormatter());
}

TEST(FileTexts, PathShowsTheHomeFolderAsTilde)
{
    struct Case {
        std::string path;
        std::string home;
        const char *text;
    };
    // The home folder must be followed by a slash to be replaced, so neither "/Users/username/x"
    // nor the bare home folder changes.
    const Case cases[] = {
        {"/Users/user/Library/Caches/x", "/Users/user", "~/Library/Caches/x"},
        {"/Users/user/", "/Users/user", "~/"},
        {"/Users/user", "/Users/user", "/Users/user"},
        {"/Users/username/x", "/Users/user", "/Users/username/x"},
        {"/Volumes/Data/x", "/Users/user", "/Volumes/Data/x"},
        {"/Users/user/caf\xc3\xa9", "/Users/user", "~/caf\u00e9"},
        {"/Users/user/x", "", "/Users/user/x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileTexts::path(c.path, c.home).toStdString(), c.text) << c.path;
}

} // namespace
} // namespace quarnvel
