#include "../UserTaskFixture.h"

#include "optimize/engine/OptimizeUserFS.h"
#include "platform/HomeLayout.h"
#include "platform/PropertyList.h"
#include "platform/TrashLocation.h"
#include "support/FileChecks.h"
#include "support/SmallHome.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace quarnvel {
namespace {

// A home on a small file system that fills up after the first of two stale agents moved:
// the clean-up of background services says the disk is full in the words every other mover
// uses, the second agent stays, and the first stays in the Trash.
TEST(OptimizeFullDiskRoot, TheBackgroundServiceCleanUpSaysTheDiskIsFull)
{
    const test::SmallHome small;
    if (!small.mounted())
        GTEST_SKIP() << "needs root and a private mount namespace";
    const test::TemporaryFolder &home = small.folder();
    for (const std::string label : {"org.example.first", "org.example.second"})
        home.writeFile("Library/LaunchAgents/" + label + ".plist",
            serializePropertyList(
                PlistValue::Dictionary {{"Label", label}, {"Program", home / "bin/gone"}}, PropertyListFormat::xml));

    const OptimizeUserFS::TrashOperation trash
        = OptimizeUserFS::trashOperation(TrashLocation::production(HomeLayout::forHome(home.path(), ::getuid())));
    auto environment = test::fixtureEnvironment();
    std::vector<std::string> tried; // names, in the order the clean-up moves them
    environment.trashItem = [&](int parent, const std::string &name, const std::string &path,
                                std::stop_token stop) -> OptimizeUserResult<void> {
        tried.push_back(name);
        auto moved = trash(parent, name, path, stop);
        if (moved) {
            EXPECT_TRUE(small.fill("filler"));
        }
        return moved;
    };
    EXPECT_EQ(test::userMaintenance(home.path(), environment).run(TuneUpTask::removeOrphanAgents),
        test::outcome(TuneUpTask::removeOrphanAgents, OptimizeTaskStatus::failed,
            "The disk is full, so nothing was moved. Free some space, then try again. Completed repairs are not "
            "rolled back.",
            1));
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_TRUE(test::exists(home / (".local/share/Trash/files/" + tried[0])));
    EXPECT_TRUE(test::exists(home / ("Library/LaunchAgents/" + tried[1])));
    EXPECT_FALSE(test::exists(home / (".local/share/Trash/files/" + tried[1])));
    EXPECT_FALSE(test::exists(home / (".local/share/Trash/info/" + tried[1] + ".trashinfo")));
}

} // namespace
} // namespace quarnvel
