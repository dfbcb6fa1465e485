/*
 * Checks path helpers that work on the text of a path. One resolves dots and repeated slashes, one
 * splits at slashes and keeps the dots, and one strips slashes from the end and leaves the inside
 * alone. The no-follow splitter must give the same components as the plain one.
 */
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(PathText, OneNormaliserForEveryPathHelper)
{
    struct Case {
        const char *path;
        const char *standardized;
        std::vector<std::string_view> components;
        const char *withoutTrailingSlashes;
    };
    // In ../a/../../b the second .. cancels a, the third finds just another .. before it and
    // stays, giving ../../b. At the root there is nothing to climb to, so /../.. becomes /. A
    // relative path that cancels out becomes a single dot, but an empty one stays empty. Three
    // dots are an ordinary name, and bytes that are not UTF-8 pass through unchanged.
    const Case cases[] = {
        {"/", "/", {}, "/"},
        {"//", "/", {}, "/"},
        {"", "", {}, ""},
        {"/Users/a", "/Users/a", {"Users", "a"}, "/Users/a"},
        {"/Users//a///", "/Users/a", {"Users", "a"}, "/Users//a"},
        {"/Users/./a/.", "/Users/a", {"Users", ".", "a", "."}, "/Users/./a/."},
        {"/Users/a/../b", "/Users/b", {"Users", "a", "..", "b"}, "/Users/a/../b"},
        {"/../..", "/", {"..", ".."}, "/../.."},
        {"/tmp/../tmpdir", "/tmpdir", {"tmp", "..", "tmpdir"}, "/tmp/../tmpdir"},
        {"/a/...", "/a/...", {"a", "..."}, "/a/..."},
        {"/caf\xC3\xA9/\xFF", "/caf\xC3\xA9/\xFF", {"caf\xC3\xA9", "\xFF"}, "/caf\xC3\xA9/\xFF"},
        {"a/./b/", "a/b", {"a", ".", "b"}, "a/./b"},
        {"a/..", ".", {"a", ".."}, "a/.."},
        {"../a/../../b", "../../b", {"..", "a", "..", "..", "b"}, "../a/../../b"},
        {"./", ".", {"."}, "."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(path::standardized(c.path), c.standardized) << c.path;
        EXPECT_EQ(path::components(c.path), c.components) << c.path;
        EXPECT_EQ(path::withoutTrailingSlashes(c.path), c.withoutTrailingSlashes) << c.path;
        // pathComponents returns owned strings, so the expected views are copied to compare like
        // with like.
        const std::vector<std::string> owned(c.components.begin(), c.components.end());
        EXPECT_EQ(nofollow::pathComponents(c.path), owned) << c.path;
    }
}

} // namespace
} // namespace quarnvel
