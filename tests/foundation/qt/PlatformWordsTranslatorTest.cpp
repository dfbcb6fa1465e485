/*
 * Checks that an installed translator rewrites Mac wording whatever the context, here a made-up
 * "AnyPage", and that texts it does not change come back as written.
 */
#include "foundation/qt/PlatformWordsTranslator.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(PlatformWordsTranslator, EveryTextGivenToTrPassesTheTable)
{
    PlatformWordsTranslator words;
    // Qt also reports false here for a translator whose isEmpty() is true, even with an
    // application running.
    ASSERT_TRUE(QCoreApplication::installTranslator(&words));
    struct Case {
        const char *source;
        int count;
        const char *shown;
    };
    // Qt takes a null string as no translation, so the hidden row depends on an empty but non-null
    // one.
    const Case cases[] = {
        {"Reveal in Finder", -1, "Show in Folder"},
        {"Reveal %1 in Finder", -1, "Reveal %1 in the file manager"},
        {"%n items on your Mac", 3, "3 items on your computer"},
        {"\u2318Q quits", -1, "Ctrl+Q quits"},
        {"Your MacBook is fine", -1, "Your MacBook is fine"},
        {"Settings\u2026", -1, "Settings\u2026"},
        {"Hide Dock icon", -1, ""}, // a row Linux has no setting for
    };
    for (const Case &c : cases)
        EXPECT_EQ(QCoreApplication::translate("AnyPage", c.source, nullptr, c.count).toStdString(), c.shown)
            << c.source;
    QCoreApplication::removeTranslator(&words);
    EXPECT_EQ(QCoreApplication::translate("AnyPage", "Reveal in Finder").toStdString(), "Reveal in Finder");
}

} // namespace
} // namespace quarnvel
