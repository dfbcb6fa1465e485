/*
 * Checks the wording that RecoverTexts gives recovered items: place, title, summary and size. Each
 * check builds a fresh RecoverTexts through texts() and feeds it entries dated relative to the
 * shared fixed now, so the expected strings can be exact.
 */
#include "ui/RecoverTexts.h"

#include "clean/engine/CleanNativeByteFormatter.h"
#include "ui/history/RecoverViewClock.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;

using test::now;

RecoverTexts texts()
{
    // Home folder, locale, time zone and clock are all pinned, so results don't depend on the
    // machine or the time of the run.
    return RecoverTexts(
        "/home/ada", DateTexts("en_US", "UTC"),
        [](std::int64_t bytes) { return QString::fromStdString(CleanNativeByteFormatter::string(bytes, "en_US")); },
        [] { return now; });
}

RecoveryEntry entry(std::string original, Date movedAt, std::optional<std::int64_t> bytes)
{
    // The feature is fixed to "Clean", which is why every expected place starts with that word.
    return {Uuid::random(), std::move(original), "/trash/x", movedAt, "Clean", std::nullopt, bytes, {}, {}};
}

TEST(RecoverTexts, PlaceShowsFeatureWhenAndFolder)
{
    struct Case {
        const char *original;
        Date movedAt;
        const char *place;
    };
    // /home/adam begins with the text /home/ada but lies outside that home, so it must stay
    // unshortened. 26 hours before Wednesday noon is Tuesday 10:00, hence "yesterday".
    const Case cases[] = {
        {"/home/ada/Documents/notes.txt", now - 2h, "Clean · 2 hours ago · from ~/Documents"},
        {"/home/ada/notes.txt", now - 26h, "Clean · yesterday · from ~"},
        {"/home/adam/notes.txt", now - 3 * 24h, "Clean · 3 days ago · from /home/adam"},
        {"/srv/shared/a/b", now - 30s, "Clean · 30 seconds ago · from /srv/shared/a"},
        {"/top", now, "Clean · now · from /"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(texts().place(entry(c.original, c.movedAt, 5)).toStdString(), c.place) << c.original;
}

TEST(RecoverTexts, TitleAndSummaryOfOneItemAndOfACleanup)
{
    const RecoveryEntry single = entry("/home/ada/Documents/notes.txt", now - 2h, 1'500'000);
    const RecoveryBatch one {"b1", "Clean", single.movedAt, {single}};
    EXPECT_EQ(texts().title(one), "notes.txt");
    EXPECT_EQ(texts().summary(one), "Clean · 2 hours ago · from ~/Documents · 1.5 MB");

    // Sizes are 2000, missing and negative, yet the summary must still read 2 KB.
    RecoveryBatch three {"b3", "Clean", now - 5min,
        {entry("/home/ada/a", now - 5min, 2000), entry("/home/ada/b", now - 5min, std::nullopt),
            entry("/home/ada/c", now - 5min, -7)}};
    EXPECT_EQ(texts().title(three), "Cleanup · 3 items");
    EXPECT_EQ(texts().summary(three), "Clean · 5 minutes ago · 2 KB");
    // Each feature's own phrase for what it did.
    for (const auto &[feature, title] : {std::pair {"Apps", "Uninstall · 3 items"},
             std::pair {"Duplicates", "Duplicates cleanup · 3 items"}, std::pair {"Old Files", "Old Files cleanup · 3 items"}}) {
        // Changing a copy keeps three as "Clean" for the summary check after the loop.
        RecoveryBatch other = three;
        other.feature = feature;
        EXPECT_EQ(texts().title(other).toStdString(), title);
    }

    // No entry with a size: no size in the summary; a negative size reads as zero.
    for (RecoveryEntry &e : three.entries)
        e.bytes.reset();
    EXPECT_EQ(texts().summary(three), "Clean · 5 minutes ago");
    EXPECT_EQ(texts().size(-1), "0 KB");
}

} // namespace
} // namespace quarnvel
