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

bool setFlag(const std::string &path, int flag, bool on)
{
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
    const AnalyzeEntry entry = reviewedEntry(home.inHome("locked.txt"));
    if (!setFlag(home.inHome("locked.txt"), FS_IMMUTABLE_FL, true))
        GTEST_SKIP() << "the temporary folder's file system has no immutable attribute";
    AnalyzeTrashService service = home.service();
    const auto plan = service.makePlan(entry.id, resultOf({entry}));
    (void)setFlag(home.inHome("locked.txt"), FS_IMMUTABLE_FL, false);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message(), "Item identity, ownership, parent or locked state changed after review.");
    EXPECT_TRUE(fs::exists(home.inHome("locked.txt")));
}

// Permanent deletion works only for an ordinary account: the check runs in a child that
// has given up root, on a tree it owns, with a bind mount made inside the Trash item.
TEST(AnalyzeDisposalRoot, RefusesToDeleteATrashItemHoldingAMount)
{
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    DisposalFixture home;
    home.write(".local/share/Trash/files/old/inner/file.txt", "x");
    home.write("outside/secret.txt", "keep");
    fs::permissions(home.inHome(".local/share/Trash"), fs::perms::owner_all);
    fs::permissions(home.trash(), fs::perms::owner_all);
    // The child reaches its fixture through the temporary folder above it.
    fs::permissions(home.fixture.folder().path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const std::string inner = home.trash() + "/old/inner";
    ASSERT_EQ(::mount(home.inHome("outside").c_str(), inner.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    for (const auto &item : fs::recursive_directory_iterator(home.fixture.root()))
        ASSERT_EQ(::lchown(item.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(::lchown(home.fixture.root().c_str(), nobody, nobody), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(3);
        auto configuration = AnalyzeScanConfiguration::fixture(home.fixture.root(), {});
        if (!configuration)
            ::_exit(4);
        AnalyzeTrashService service(*configuration, {}, std::nullopt);
        const AnalyzeEntry entry = reviewedEntry(home.trash() + "/old");
        const auto plan = service.makePlan(entry.id, resultOf({entry}));
        if (plan)
            ::_exit(1);
        std::fprintf(stderr, "%s\n", plan.error().message().c_str());
        ::_exit(plan.error().message().starts_with("Trash manifest review was incomplete: ") ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::umount2(inner.c_str(), MNT_DETACH);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(home.inHome("outside/secret.txt")));
}

} // namespace
} // namespace quarnvel::test
