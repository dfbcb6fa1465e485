#include "platform/HomeLayout.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

TEST(HomeLayout, FoldersDeriveFromTheInjectedHome)
{
    const HomeLayout layout = HomeLayout::forHome("/fixture/home/", 1234);
    EXPECT_EQ(layout.home, "/fixture/home");
    EXPECT_EQ(layout.dataFolder, "/fixture/home/.local/share/Quarnvel");
    EXPECT_EQ(layout.logFolder, "/fixture/home/.local/state/Quarnvel");
    EXPECT_EQ(layout.preferencesFile, "/fixture/home/.config/Quarnvel/com.quarnvel.app.plist");
    EXPECT_EQ(layout.inHome("Library/Caches"), "/fixture/home/Library/Caches");
    EXPECT_EQ(layout.inHome("/Library"), "/fixture/home/Library");
    EXPECT_EQ(layout.inHome(""), "/fixture/home");
}

TEST(HomeLayout, ProductionIgnoresTheHomeVariable)
{
    const char *saved = std::getenv("HOME");
    const std::string previous = saved ? saved : "";
    ::setenv("HOME", "/nonexistent-fixture-home", 1);
    auto layout = HomeLayout::production();
    ::setenv("HOME", previous.c_str(), 1);
    ASSERT_TRUE(layout);
    EXPECT_NE(layout->home, "/nonexistent-fixture-home");
    EXPECT_EQ(layout->home, passwordDatabaseHome(::getuid()).value());
}

} // namespace
} // namespace quarnvel
