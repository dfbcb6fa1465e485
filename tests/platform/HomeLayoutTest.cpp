/*
 * Checks how the application's folders are derived from a home folder, a user id and the XDG base
 * folders. Most tests inject these through forHome and compare plain strings; production instead
 * takes the home from the password database and the XDG folders from the environment. The
 * temporary and staging folders are really created, so their permissions are checked on disk.
 * Environment variables belong to the whole process, so tests that change them put the earlier
 * values back.
 */
#include "platform/HomeLayout.h"

#include "platform/TrashLocation.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {
namespace {

TEST(HomeLayout, FoldersDeriveFromTheInjectedHome)
{
    // The trailing slash of the home is dropped, or the joined paths would contain a double one.
    const HomeLayout layout = HomeLayout::forHome("/fixture/home/", 1234);
    EXPECT_EQ(layout.home, "/fixture/home");
    EXPECT_EQ(layout.dataFolder, "/fixture/home/.local/share/Quarnvel");
    EXPECT_EQ(layout.logFolder, "/fixture/home/.local/state/Quarnvel");
    EXPECT_EQ(layout.preferencesFile, "/fixture/home/.config/Quarnvel/com.quarnvel.app.plist");
    EXPECT_EQ(layout.inHome("Library/Caches"), "/fixture/home/Library/Caches");
    // A leading slash does not make the argument absolute; it is still placed below the home.
    EXPECT_EQ(layout.inHome("/Library"), "/fixture/home/Library");
    EXPECT_EQ(layout.inHome(""), "/fixture/home");
}

TEST(HomeLayout, XdgBaseFoldersWhenAbsolute)
{
    struct Case {
        const char *config;
        const char *data;
        const char *state;
        XdgHomes expected;
    };
    // An absolute value is taken over unchanged, even with its trailing slash. A relative, empty
    // or unset one leaves the field empty, so that the default below the home applies.
    const Case cases[] = {
        {"/x/config", "/x/data/", "/x/state", {"/x/config", "/x/data/", "/x/state", {}}},
        {"relative", "", nullptr, {}},
    };
    const char *names[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};
    // Copies are kept because a pointer from getenv may no longer be valid after setenv.
    std::vector<std::optional<std::string>> saved;
    for (const char *name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    for (const Case &c : cases) {
        const char *values[] = {c.config, c.data, c.state};
        for (int i = 0; i < 3; ++i) {
            // A null pointer stands for an unset variable, which differs from one set to an empty
            // string.
            if (values[i])
                ::setenv(names[i], values[i], 1);
            else
                ::unsetenv(names[i]);
        }
        const XdgHomes homes = XdgHomes::fromEnvironment();
        EXPECT_EQ(homes.config, c.expected.config);
        EXPECT_EQ(homes.data, c.expected.data);
        EXPECT_EQ(homes.state, c.expected.state);
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }

    // Here the trailing slashes go: "/x/data/" gives "/x/data/Quarnvel" and "/x/data/Trash".
    const HomeLayout layout
        = HomeLayout::forHome("/fixture/home", 1234, {}, {"/x/config", "/x/data/", "/x/state", "/x/cache/"});
    EXPECT_EQ(layout.preferencesFile, "/x/config/Quarnvel/com.quarnvel.app.plist");
    EXPECT_EQ(layout.desktopConfig, "/x/config");
    EXPECT_EQ(HomeLayout::forHome("/fixture/home", 1234).desktopConfig, "/fixture/home/.config");
    EXPECT_EQ(layout.dataFolder, "/x/data/Quarnvel");
    EXPECT_EQ(layout.trashFolder, "/x/data/Trash");
    EXPECT_EQ(layout.logFolder, "/x/state/Quarnvel");
    EXPECT_EQ(layout.cacheFolder, "/x/cache/Quarnvel");
    EXPECT_EQ(HomeLayout::forHome("/fixture/home", 1234).cacheFolder, "/fixture/home/.cache/Quarnvel");
    // The trash location must agree with the layout, so a moved data folder moves the trash as
    // well.
    EXPECT_EQ(TrashLocation::production(layout).homeTrash(), "/x/data/Trash");
    EXPECT_EQ(HomeLayout::forHome("/fixture/home", 1234).trashFolder, "/fixture/home/.local/share/Trash");
}

TEST(HomeLayout, ProductionIgnoresTheHomeVariable)
{
    const char *saved = std::getenv("HOME");
    const std::string previous = saved ? saved : "";
    ::setenv("HOME", "/nonexistent-fixture-home", 1);
    // HOME is put back before the assertion, since a failed ASSERT leaves the test at once and
    // later tests would see the fixture value.
    auto layout = HomeLayout::production();
    ::setenv("HOME", previous.c_str(), 1);
    ASSERT_TRUE(layout);
    EXPECT_NE(layout->home, "/nonexistent-fixture-home");
    EXPECT_EQ(layout->home, passwordDatabaseHome(::getuid()).value());

    // The XDG variables do count.
    const char *data = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> savedData = data ? std::optional<std::string>(data) : std::nullopt;
    ::setenv("XDG_DATA_HOME", "/nonexistent-fixture-data", 1);
    // The variable is restored before the result is asserted, for the same reason as HOME above.
    auto xdg = HomeLayout::production();
    if (savedData)
        ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(xdg);
    EXPECT_EQ(xdg->trashFolder, "/nonexistent-fixture-data/Trash");
    EXPECT_EQ(xdg->dataFolder, "/nonexistent-fixture-data/Quarnvel");
}

// The folder is created on demand with access for its owner only, although the cache folder above
// it is open to others with mode 0755.
TEST(HomeLayout, LargeTemporaryFolderIsPrivateAndResolved)
{
    const test::TemporaryFolder home;
    home.makeFolder("real-cache", 0755);
    home.makeSymlink(home / "real-cache", "cache-link");
    const HomeLayout layout = HomeLayout::forHome(home.path(), ::getuid(), {}, {{}, {}, {}, home / "cache-link"});
    auto folder = layout.largeTemporaryFolder();
    ASSERT_TRUE(folder) << folder.error().message();
    // The returned path goes through real-cache, not cache-link, so links have been resolved.
    EXPECT_EQ(*folder, home / "real-cache/Quarnvel/tmp");
    struct stat info { };
    ASSERT_EQ(::stat(folder->c_str(), &info), 0);
    // The mask 07777 includes the set-id and sticky bits, so none of these may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(layout.largeTemporaryFolder().value_or(""), *folder); // made once, found again

    // The default sits below the home folder's .cache, never in the runtime folder.
    const HomeLayout plain = HomeLayout::forHome(home.path(), ::getuid());
    EXPECT_EQ(plain.largeTemporaryFolder().value_or(""), home / ".cache/Quarnvel/tmp");
}

// A session without logind has no runtime folder: the copy for the installer is then staged
// below the home folder, never in a shared folder such as $TMPDIR.
TEST(HomeLayout, StagingIsPrivateWithOrWithoutARuntimeFolder)
{
    const test::TemporaryFolder folder;
    folder.makeFolder("home", 0755);
    folder.makeFolder("runtime", 0700);
    folder.makeFolder("shared", 01777);
    // The layout is built once, before the variable changes, so each staging call below has to
    // look at XDG_RUNTIME_DIR itself.
    const HomeLayout layout = HomeLayout::forHome(folder / "home", ::getuid());
    const std::string belowHome = folder / "home/.cache/Quarnvel/tmp";
    const char *kept = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> previous = kept ? std::optional<std::string>(kept) : std::nullopt;
    // The runtime folder is used only if it is absolute and closed to others. Mode 01777 fails
    // that test, and a relative path could depend on the working directory; both fall back to the
    // folder below the home.
    const struct {
        const char *name;
        std::optional<std::string> runtime;
        std::string staging;
    } cases[] = {
        {"no runtime folder", std::nullopt, belowHome},
        {"a private runtime folder", folder / "runtime", folder / "runtime"},
        {"a runtime folder others may enter", folder / "shared", belowHome},
        {"a relative runtime folder", "runtime", belowHome},
    };
    for (const auto &c : cases) {
        if (c.runtime)
            ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        const auto staging = privateStagingFolder(layout);
        ASSERT_TRUE(staging) << c.name << ": " << staging.error().message();
        EXPECT_EQ(*staging, c.staging) << c.name;
        struct stat info { };
        ASSERT_EQ(::stat(staging->c_str(), &info), 0) << c.name;
        // No bit for group or others may be set, whichever folder was chosen.
        EXPECT_EQ(info.st_mode & 0077, 0u) << c.name;
    }
    if (previous)
        ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace quarnvel
