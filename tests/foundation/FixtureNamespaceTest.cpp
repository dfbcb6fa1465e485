/*
 * Builds real folders on disk and checks which of them are accepted as a fixture namespace, and
 * with which sentence the others are refused. One helper makes complete fixtures; the test then
 * spoils a separate copy for each missing property, so a refusal points to one cause.
 */
#include "foundation/FixtureNamespace.h"

#include "foundation/Uuid.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

TEST(FixtureNamespace, OnlyAPrivateMarkedFolderWithAHomeIsAFixture)
{
    test::TemporaryFolder folder;
    // Returns the name relative to the temporary folder, so callers join it with folder / to get a
    // full path. The random UUID keeps repeated calls under the same place apart.
    const auto make = [&](const std::string &place) {
        const std::string name = place + "/QuarnvelAppsFixture-" + Uuid::random().toString();
        folder.makeFolder(name, 0700);
        folder.writeFile(name + "/.fixture-owner", "fixture\n", 0600);
        folder.makeFolder(name + "/home", 0700);
        return name;
    };
    folder.makeFolder("real");
    folder.makeSymlink(folder / "real", "link");

    struct Case {
        const char *what;
        std::string path;
        std::optional<std::string> refusal;
    };
    const std::string good = make("real");
    const std::string open = make("real");
    // 0750 lets the group read and enter. The assertion matters: if the change failed, this would
    // still be a valid fixture and its row would test nothing.
    ASSERT_EQ(::chmod((folder / open).c_str(), 0750), 0);
    const std::string homeless = make("real");
    ASSERT_EQ(::rmdir((folder / homeless + "/home").c_str()), 0);
    const std::string unmarked = make("real");
    ASSERT_EQ(::unlink((folder / unmarked + "/.fixture-owner").c_str()), 0);
    // Swaps the leading "real" for "link", so the path reaches the good fixture through the
    // symlink.
    const std::string linked = "link" + good.substr(std::string("real").size());
    // The linked, climbing and relative rows all name the good fixture, so it is the form of the
    // path that is refused, not the folder.
    const Case cases[] = {
        {"a fixture", folder / good, std::nullopt},
        {"a fixture, trailing slash", folder / good + "/", std::nullopt},
        {"another name", folder / "real", "The fixture namespace needs its own UUID."},
        {"group-readable", folder / open, "The fixture namespace is not privately owned."},
        {"no marker", folder / unmarked, "The fixture ownership marker is missing."},
        {"no home", folder / homeless, "The fixture home cannot be opened without following links."},
        {"through a link", folder / linked, "The fixture namespace cannot be opened without following links."},
        {"climbing", folder / ("real/../" + good), "The fixture namespace cannot be opened without following links."},
        {"relative", good, "The fixture namespace cannot be opened without following links."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FixtureNamespace::refusal(c.path), c.refusal) << c.what;
}

} // namespace
} // namespace quarnvel
