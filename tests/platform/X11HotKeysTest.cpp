/*
 * Runs two X11HotKeys objects as rival clients of one Xvfb server, where a key grab belongs to a
 * single client at a time. A combination passes from one to the other through release() and
 * stop(), and starting without a server must give an error number.
 */
#include "platform/X11HotKeys.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

constexpr std::uint32_t controlOptionCommand = 0x1000 | 0x0800 | 0x0100;
// Latin-1 keysyms equal their character codes, so 0x77 is a lower-case w.
constexpr std::uint32_t keysymW = 0x77;

TEST(X11HotKeys, AGrabHeldByOneClientIsRefusedToAnother)
{
    test::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb could not start here";
    X11HotKeys first(server.display());
    X11HotKeys second(server.display());
    ASSERT_EQ(first.start(), 0);
    ASSERT_EQ(second.start(), 0);
    EXPECT_GE(first.eventDescriptor(), 0);

    EXPECT_TRUE(first.grab(1, keysymW, controlOptionCommand));
    EXPECT_FALSE(second.grab(1, keysymW, controlOptionCommand));
    // Another combination is free; a key with no key code cannot be grabbed.
    EXPECT_TRUE(second.grab(2, keysymW, controlOptionCommand | 0x0200));
    EXPECT_FALSE(second.grab(3, 0x10ffff, controlOptionCommand));

    // Released, stopped or gone: the combination is free again.
    first.release(1);
    EXPECT_TRUE(second.grab(1, keysymW, controlOptionCommand));
    second.stop();
    EXPECT_EQ(second.eventDescriptor(), -1);
    // This succeeds only if stop() gave up second's grab, as second never called release().
    EXPECT_TRUE(first.grab(1, keysymW, controlOptionCommand));
    EXPECT_TRUE(first.takePresses().empty());
}

TEST(X11HotKeys, NoServerGivesAStatusNumber)
{
    X11HotKeys nowhere(":65000");
    EXPECT_NE(nowhere.start(), 0);
    EXPECT_EQ(nowhere.eventDescriptor(), -1);
    EXPECT_NE(GlobalHotKeys::unavailable()->start(), 0);
}

} // namespace
} // namespace quarnvel
