#include "app/SingleInstance.h"

#include "FakeFeatures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel {
namespace {

using Claim = SingleInstance::Claim;
using Check = SingleInstance::Check;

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

    // The relaunch after a move takes the socket over; later copies come to it.
    SingleInstance moved(folder);
    EXPECT_EQ(moved.claim(Check::skip), Claim::owner);
    QSignalSpy movedActivations(&moved, &SingleInstance::activationRequested);
    SingleInstance third(folder);
    EXPECT_EQ(third.claim(Check::enforce), Claim::handedOver);
    EXPECT_TRUE(movedActivations.count() == 1 || movedActivations.wait(10'000));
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
