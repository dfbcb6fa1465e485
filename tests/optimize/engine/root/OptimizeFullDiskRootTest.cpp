#include "../UserTaskFixture.h"

#include "optimize/engine/OptimizeUserFS.h"
#include "platform/HomeLayout.h"
#include "platform/PropertyList.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "support/FileChecks.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {
namespace {

// Fills the file system of folder to the last byte.
void fill(const std::string &folder)
{
    const UniqueFd filler(::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(filler) << std::strerror(errno);
    const std::string block(4096, 'f');
    while (::write(filler.get(), block.data(), block.size()) > 0) { }
    EXPECT_EQ(errno, ENOSPC);
}

// A home on a small file system that fills up after the first of two stale agents moved:
// the clean-up of background services says the disk is full in the words every other mover
// uses, the second agent stays, and the first stays in the Trash.
TEST(OptimizeFullDiskRoot, TheBackgroundServiceCleanUpSaysTheDiskIsFull)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    test::TemporaryFolder home;
    ASSERT_EQ(::mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);
    home.makeFolder(".local/share/Trash/files", 0700);
    home.makeFolder(".local/share/Trash/info", 0700);
    for (const std::string label : {"org.example.first", "org.example.second"})
        home.writeFile("Library/LaunchAgents/" + label + ".plist",
            serializePropertyList(
                PlistValue::Dictionary {{"Label", label}, {"Program", home / "bin/gone"}}, PropertyListFormat::xml));

    const OptimizeUserFS::TrashOperation trash
        = OptimizeUserFS::trashOperation(TrashLocation::production(HomeLayout::forHome(home.path(), ::getuid())));
    auto environment = test::fixtureEnvironment();
    std::vector<std::string> tried; // names, in the order the clean-up moves them
    environment.trashItem = [&](const std::string &path) -> OptimizeUserResult<void> {
        const std::string name = path.substr(path.rfind('/') + 1);
        tried.push_back(name);
        const auto parent = sys::openat(AT_FDCWD, path.substr(0, path.rfind('/')), O_RDONLY | O_DIRECTORY);
        if (!parent)
            return std::unexpected(OptimizeUserError::posix(path, parent.error().code));
        auto moved = trash(parent->get(), name, path, {});
        if (moved)
            fill(home.path());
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
    ::umount2(home.path().c_str(), MNT_DETACH);
}

} // namespace
} // namespace quarnvel
