/*
 * Exercises refusals of makePlan that take root to set up: an item made immutable, and bind mounts
 * inside or above an item in the Trash. A test enters private mounts first and skips when that
 * fails, then builds its own fixture home. The immutable case plans in the test process, while the
 * two mount cases go through a forked child that has given up root and reports the outcome as its
 * exit status. The flag or mount is undone before the outcome is asserted.
 */
#include "../AnalyzeDisposalFixture.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// Reads the whole flag set, changes the given bits and writes the set back, so the file's other
// flags survive. False means that the open or one of the two ioctls failed.
bool setFlag(const std::string &path, int flag, bool on)
{
    // Read-only access is enough for the flag ioctls, and an immutable file could not be opened
    // for writing to clear the flag again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | flag) : (flags & ~flag);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

TEST(AnalyzeDisposalRoot, RefusesAnItemMadeImmutableAfterReview)
{
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    DisposalFixture home;
    home.write("locked.txt", "data");
    // The entry has to be made while the file is still unlocked; made after the flag is set, there
    // would be no change for the plan to notice.
    const AnalyzeEntry entry = reviewedEntry(home.inHome("locked.txt"));
    if (!setFlag(home.inHome("locked.txt"), FS_IMMUTABLE_FL, true))
        GTEST_SKIP() << "the temporary folder's file system has no immutable attribute";
    AnalyzeTrashService service = home.service();
    // The flag is cleared right after planning and ahead of the assertion: a failed ASSERT leaves
    // the test at once, and an immutable file cannot be removed with its folder.
    const auto plan = service.makePlan(entry.id, resultOf({entry}));
    (void)setFlag(home.inHome("locked.txt"), FS_IMMUTABLE_FL, false);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message(), "Item identity, ownership, parent or locked state changed after review.");
    EXPECT_TRUE(fs::exists(home.inHome("locked.txt")));
}

// Permanent deletion works only for an ordinary account: the fixture is handed to nobody,
// and a child that has given up root asks for a plan to delete item. The child's exit
// status: 0 refused with a sentence starting with refusal, 1 planned, 2 refused otherwise.
int planAsNobody(const DisposalFixture &home, const std::string &item, const std::string &refusal)
{
    // The child reaches its fixture through the temporary folder above it.
    fs::permissions(home.fixture.folder().path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The iterator enters the bind mount too, so the mounted files change owner as well. lchown
    // changes a symbolic link itself and not its target.
    for (const auto &entry : fs::recursive_directory_iterator(home.fixture.root()))
        if (::lchown(entry.path().c_str(), nobody, nobody) != 0)
            return 5;
    // The iteration leaves out the root folder itself, so it is handed over separately.
    if (::lchown(home.fixture.root().c_str(), nobody, nobody) != 0)
        return 5;
    // Statuses 3 and 4 come from the child's setup and 5 to 7 from the parent, so a failed
    // comparison shows which stage went wrong.
    const pid_t child = ::fork();
    if (child < 0)
        return 6;
    if (child == 0) {
        // The user id goes last, because giving it up also gives up the right to change the
        // groups. _exit ends the child without running destructors, so it cannot clean up a
        // fixture the parent still uses.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(3);
        auto configuration = AnalyzeScanConfiguration::fixture(home.fixture.root(), {});
        if (!configuration)
            ::_exit(4);
        AnalyzeTrashService service(*configuration, {}, std::nullopt);
        const AnalyzeEntry entry = reviewedEntry(item);
        const auto plan = service.makePlan(entry.id, resultOf({entry}));
        if (plan)
            ::_exit(1);
        std::fprintf(stderr, "%s\n", plan.error().message().c_str());
        ::_exit(plan.error().message().starts_with(refusal) ? 0 : 2);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 7;
    return WEXITSTATUS(status);
}

// A bind mount inside the Trash item shares the device but not the mount.
TEST(AnalyzeDisposalRoot, RefusesToDeleteATrashItemHoldingAMount)
{
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    DisposalFixture home;
    home.write(".local/share/Trash/files/old/inner/file.txt", "x");
    home.write("outside/secret.txt", "keep");
    fs::permissions(home.inHome(".local/share/Trash"), fs::perms::owner_all);
    fs::permissions(home.trash(), fs::perms::owner_all);
    const std::string inner = home.trash() + "/old/inner";
    ASSERT_EQ(::mount(home.inHome("outside").c_str(), inner.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    // The status is kept and compared after the unmount, so the mount is detached whatever the
    // child answered.
    const int status = planAsNobody(home, home.trash() + "/old", "Trash manifest review was incomplete: ");
    ::umount2(inner.c_str(), MNT_DETACH);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(home.inHome("outside/secret.txt")));
}

// The same for a bind mount among the folders above the item: the chain down from the
// home must stay on one mount.
TEST(AnalyzeDisposalRoot, RefusesToDeleteBelowAMountedTrashFolder)
{
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    DisposalFixture home;
    home.folder(".local/share/Trash/files/sub");
    home.write("outside/old/secret.txt", "keep");
    // The expected refusal also speaks of ownership and privacy. Mode 0700 here and the change of
    // owner in planAsNobody leave the mount as the reason.
    fs::permissions(home.inHome(".local/share/Trash"), fs::perms::owner_all);
    fs::permissions(home.trash(), fs::perms::owner_all);
    const std::string sub = home.trash() + "/sub";
    ASSERT_EQ(::mount(home.inHome("outside").c_str(), sub.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    // The item exists through the mount alone: sub/old is outside/old seen from the Trash.
    const int status = planAsNobody(home, sub + "/old",
        "The permanent Trash namespace must be owned, physical, private and on the home filesystem.");
    ::umount2(sub.c_str(), MNT_DETACH);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(home.inHome("outside/old/secret.txt")));
}

} // namespace
} // namespace quarnvel::test
