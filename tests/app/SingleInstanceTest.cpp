#include "app/SingleInstance.h"

#include "FakeFeatures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Claim = SingleInstance::Claim;
using Check = SingleInstance::Check;

constexpr std::chrono::milliseconds shortWait {100};

TEST(SingleInstance, ASecondCopyBringsTheFirstForwardUnlessItWasMoved)
{
    test::TemporaryFolder root;
    const std::string folder = root / "Quarnvel";
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(Check::enforce), Claim::owner);
    struct stat info { };
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    SingleInstance second(folder);
    EXPECT_EQ(second.claim(Check::enforce), Claim::handedOver);
    EXPECT_TRUE(activations.count() == 1 || activations.wait(10'000));
    EXPECT_EQ(activations.count(), 1);

    // The relaunch after a move waits a while for the copy it replaces, then takes the
    // socket over; later copies come to it.
    SingleInstance moved(folder, shortWait);
    EXPECT_EQ(moved.claim(Check::skip), Claim::owner);
    QSignalSpy movedActivations(&moved, &SingleInstance::activationRequested);
    SingleInstance third(folder);
    EXPECT_EQ(third.claim(Check::enforce), Claim::handedOver);
    EXPECT_TRUE(movedActivations.count() == 1 || movedActivations.wait(10'000));
}

TEST(SingleInstance, AFreshAccountOrADeepHomeIsClaimedAndHandsOver)
{
    // No XDG runtime folder: the lock lives in the state folder, which a new account lacks;
    // below a deep home the socket's path is longer than a socket address holds, and just
    // short of that it fills the address up to the last bytes Qt takes.
    const std::string tail = "/.local/state/Quarnvel/instance/" + std::string(SingleInstance::socketName);
    for (const std::size_t socketLength : {std::size_t {0}, std::size_t {106}, std::size_t {107}, std::size_t {300}}) {
        test::TemporaryFolder root;
        std::string home = "home";
        if (socketLength > 0) {
            const std::size_t used = (root / home).size() + 1 + tail.size();
            home += "/" + std::string(std::max(socketLength, used + 1) - used, 'h');
        }
        const std::string folder = root / (home + "/.local/state/Quarnvel/instance");
        SingleInstance first(folder);
        ASSERT_EQ(first.claim(Check::enforce), Claim::owner) << home;
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        SingleInstance second(folder);
        EXPECT_EQ(second.claim(Check::enforce), Claim::handedOver) << home;
        EXPECT_TRUE(activations.count() == 1 || activations.wait(10'000)) << home;
    }
}

TEST(SingleInstance, ACopyHoldingTheLockWithoutAnsweringMakesTheNextOneStepAside)
{
    test::TemporaryFolder root;
    root.makeFolder("Quarnvel", 0700);
    // A copy that is still starting: it holds the lock but does not listen yet.
    const int held = ::open((root / "Quarnvel/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SingleInstance second(root / "Quarnvel", shortWait);
    EXPECT_EQ(second.claim(Check::enforce), Claim::busy);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(root / "Quarnvel/instance.socket")));

    // Once it has gone, the next copy runs and holds the lock itself.
    ::close(held);
    {
        SingleInstance third(root / "Quarnvel", shortWait);
        EXPECT_EQ(third.claim(Check::enforce), Claim::owner);
        SingleInstance moved(root / "Quarnvel", shortWait);
        EXPECT_EQ(moved.claim(Check::skip), Claim::owner) << "runs beside it, as a relaunch after a move does";
    }
    SingleInstance relaunched(root / "Quarnvel", shortWait);
    EXPECT_EQ(relaunched.claim(Check::skip), Claim::owner);
    const int probe = ::open((root / "Quarnvel/instance.lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "a relaunch that finds the lock free holds it";
    ::close(probe);
}

TEST(SingleInstance, ALeftoverSocketOrAWideFolderDoesNotStopTheFirstCopy)
{
    test::TemporaryFolder root;
    root.makeFolder("Quarnvel", 0755);
    root.writeFile("Quarnvel/instance.socket", "left by a crashed copy");
    SingleInstance instance(root / "Quarnvel");
    EXPECT_EQ(instance.claim(Check::enforce), Claim::owner);
    struct stat info { };
    ASSERT_EQ(::stat((root / "Quarnvel").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(SingleInstance, AFolderThatIsALinkIsRefused)
{
    test::TemporaryFolder root;
    root.makeFolder("elsewhere", 0700);
    root.makeSymlink(root / "elsewhere", "Quarnvel");
    SingleInstance instance(root / "Quarnvel");
    EXPECT_EQ(instance.claim(Check::enforce), Claim::unavailable);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(root / "elsewhere/instance.socket")));
}

} // namespace
} // namespace quarnvel
