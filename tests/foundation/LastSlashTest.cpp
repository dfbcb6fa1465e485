/*
 * Checks that a path is cut at its last slash into a name and a folder.
 */
#include "foundation/LastSlash.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(LastSlash, CutsAPathIntoItsNameAndTheFolderItStandsIn)
{
    struct Case {
        const char *path;
        const char *name;
        const char *folder;
    };
    // For "/report.pdf" the folder stays "/", not empty. A trailing slash gives an empty name, and
    // no slash an empty folder.
    const Case cases[] = {
        {"/home/ada/Documents/report.pdf", "report.pdf", "/home/ada/Documents"},
        {"/report.pdf", "report.pdf", "/"},
        {"report.pdf", "report.pdf", ""},
        {"/home/ada/Cache/", "", "/home/ada/Cache"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nameAfterLastSlash(c.path), c.name) << c.path;
        EXPECT_EQ(folderBeforeLastSlash(c.path), c.folder) << c.path;
    }
}

} // namespace
} // namespace quarnvel
