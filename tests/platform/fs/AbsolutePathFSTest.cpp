/*
 * Checks, from tables of plain strings, which paths count as valid absolute ones and which lie
 * strictly below a root.
 */
#include "platform/fs/AbsolutePathFS.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnvel {
namespace {

TEST(AbsolutePathFS, PathRules)
{
    struct Case {
        std::string path;
        bool valid;
    };
    // The NUL case passes its length, 4, because the string would otherwise stop at "/a" and be
    // valid.
    const Case absolute[] = {
        {"/", true}, {"//a//b", true}, {"/a/./b", false}, {"/a/../b", false}, {"a/b", false},
        {"/a\nb", false}, {"/a\rb", false}, {std::string("/a\0b", 4), false}, {"/a/b/", true},
    };
    for (const Case &c : absolute)
        EXPECT_EQ(AbsolutePathFS::validAbsolute(c.path), c.valid) << c.path;

    struct Within {
        const char *path;
        const char *root;
        bool within;
    };
    // Whole components are compared, with case: "/Applications2" starts with the same letters as
    // "/Applications" but is another folder. A slash at the end of the root changes nothing.
    const Within within[] = {
        {"/Applications/X.app", "/Applications/", true},
        {"/Applications", "/Applications", false},
        {"/Applications2/X.app", "/Applications", false},
        {"/applications/X.app", "/Applications", false},
        {"/x", "/", true},
        {"/", "/", false},
        {"/Applications/../etc", "/Applications", false},
    };
    for (const Within &c : within)
        EXPECT_EQ(AbsolutePathFS::isWithin(c.path, c.root), c.within) << c.path << " in " << c.root;
}

} // namespace
} // namespace quarnvel
