/*
 * Builds a small folder tree with chosen permissions, then opens, lists and reads it as another
 * account. The callback's work comes back as one string, holding either the results or an error
 * message, and the assertion matches its beginning.
 */
#include "platform/fs/AbsolutePathFS.h"
#include "support/AccountRun.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::TemporaryFolder;

// Root reads every folder, so the opens run as an account that does not own them: a folder on
// the way needs only to be entered, the one opened to be read as well.
TEST(AbsolutePathFSAccess, FoldersOnTheWayAreEnteredAndOnlyTheLastIsRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to open folders as another account";
    struct Case {
        const char *name;
        unsigned way;
        unsigned last;
        std::string expected;
    };
    // The group and other digits are equal in each mode, so either one gives the same outcome: 1
    // allows entering but not listing, 5 allows both, 0 neither.
    const Case cases[] = {
        {"a way that can be entered but not listed", 0711, 0755, "names: file; read: data"},
        {"a way that cannot be entered", 0700, 0755, "Quarnvel has no permission to read"},
        {"a last folder that cannot be listed", 0755, 0711, "Quarnvel has no permission to read"},
    };
    for (const Case &c : cases) {
        const TemporaryFolder folder;
        folder.makeFolder("way/last");
        folder.writeFile("way/last/file", "data");
        // The temporary folder must itself be enterable by the other account, or a refusal could
        // come from there instead of from way or last.
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod((folder / "way").c_str(), c.way), 0);
        ASSERT_EQ(::chmod((folder / "way/last").c_str(), c.last), 0);
        const std::string last = folder / "way/last";
        const std::string said = test::textAs({65534, 65534, ""}, [&]() -> std::string {
            auto opened = AbsolutePathFS::openDirectory(last);
            if (!opened)
                return opened.error().message();
            auto names = AbsolutePathFS::names(opened->get(), 10);
            // Unlike the listing, which uses the descriptor already open, this goes by the full
            // path and so passes through way again.
            auto data = AbsolutePathFS::readData(last + "/file", 100, std::nullopt);
            return "names: " + (names ? names->at(0) : names.error().message())
                + "; read: " + (data ? *data : data.error().message());
        });
        EXPECT_TRUE(said.starts_with(c.expected)) << c.name << ": " << said;
    }
}

} // namespace
} // namespace quarnvel
