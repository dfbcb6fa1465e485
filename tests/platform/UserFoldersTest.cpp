/*
 * Checks how downloadFolder(home, config folder) turns the XDG_DOWNLOAD_DIR line of user-dirs.dirs
 * into a path. Each test sets up a home inside a temporary folder, writes the settings there and
 * compares the answer as plain text. Accepted folders such as Fetched are not created, so the
 * answer cannot depend on their existing.
 */
#include "platform/UserFolders.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(UserFolders, TheDownloadFolderIsAFolderInsideTheHomeOrTheDefault)
{
    test::TemporaryFolder folder;
    const std::string home = folder / "me";
    const std::string fallback = home + "/Downloads";
    struct Case {
        std::string line; // "" for no settings file
        std::string expected;
    };
    // A path counts only when quoted and strictly below the home. A "." or ".." part gives the
    // fallback even where the path would still end up inside, as with "$HOME/./Fetched".
    const Case cases[] = {
        {"", fallback},
        {R"(XDG_DOWNLOAD_DIR="$HOME/Fetched")", home + "/Fetched"},
        {"XDG_DOWNLOAD_DIR=\"" + home + "/Net/In\"", home + "/Net/In"},
        {R"(XDG_DOWNLOAD_DIR="$HOME")", fallback},
        {R"(XDG_DOWNLOAD_DIR="$HOME/")", fallback},
        {R"(XDG_DOWNLOAD_DIR="$HOME/..")", fallback},
        {R"(XDG_DOWNLOAD_DIR="$HOME/Fetched/../..")", fallback},
        {R"(XDG_DOWNLOAD_DIR="$HOME/./Fetched")", fallback},
        {R"(XDG_DOWNLOAD_DIR="/")", fallback},
        {"XDG_DOWNLOAD_DIR=\"" + home + "x/Downloads\"", fallback}, // a sibling sharing the prefix
        {"XDG_DOWNLOAD_DIR=\"" + folder.path() + "\"", fallback},
        {R"(XDG_DOWNLOAD_DIR=$HOME/Unquoted)", fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The cases share one temporary folder, so the case without a settings file has to stay
        // first: a file written by an earlier case would still be there.
        folder.makeFolder("me/.config");
        if (!c.line.empty())
            folder.writeFile("me/.config/user-dirs.dirs", "# written by the desktop\n" + c.line + "\n");
        EXPECT_EQ(downloadFolder(home, home + "/.config"), c.expected);
    }
}

// The desktop writes user-dirs.dirs into $XDG_CONFIG_HOME; a stale ~/.config copy is not read.
TEST(UserFolders, TheDownloadFolderIsReadFromTheDesktopsConfigFolder)
{
    test::TemporaryFolder folder;
    const std::string home = folder / "me";
    folder.makeFolder("me/.config");
    folder.makeFolder("elsewhere");
    folder.writeFile("me/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Stale\"\n");
    folder.writeFile("elsewhere/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    EXPECT_EQ(downloadFolder(home, folder / "elsewhere"), home + "/Fetched");
    // A config folder that does not exist gives the default under the home, not the Stale folder
    // that ~/.config names.
    EXPECT_EQ(downloadFolder(home, folder / "nothing-here"), home + "/Downloads");
}

} // namespace
} // namespace quarnvel
