/*
 * Checks that a path below the home folder is shortened with a tilde, and that the caller chooses
 * how the home itself is shown.
 */
#include "foundation/HomeAbbreviation.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(HomeAbbreviation, OnlyTheHomeAndWhatLiesBelowItBecomeTilde)
{
    struct Case {
        const char *path;
        const char *home;
        HomeItself itself;
        const char *expected;
    };
    // "/home/adam" begins with "/home/ada" but is another folder, so the match has to end at a
    // slash. An empty home shortens nothing.
    const Case cases[] = {
        {"/home/ada/Documents", "/home/ada", HomeItself::shownInFull, "~/Documents"},
        {"/home/ada", "/home/ada", HomeItself::shownInFull, "/home/ada"},
        {"/home/ada", "/home/ada", HomeItself::shownAsTilde, "~"},
        {"/home/adam/Documents", "/home/ada", HomeItself::shownAsTilde, "/home/adam/Documents"},
        {"/home/ada/x", "", HomeItself::shownAsTilde, "/home/ada/x"},
        {"/srv/data", "/home/ada", HomeItself::shownInFull, "/srv/data"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(abbreviatingHome(c.path, c.home, c.itself), c.expected) << c.path << " home " << c.home;
}

} // namespace
} // namespace quarnvel
