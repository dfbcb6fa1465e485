/*
 * Checks opening folders one component at a time without following symbolic links, and the errors
 * that come back. openFromRoot takes an absolute path and yields the descriptor that openBeneath
 * starts from, so the first open must succeed before the rest can run. An error carries a reason,
 * the component that failed and a system error code.
 */
#include "platform/NoFollowPath.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace quarnvel {
namespace {

TEST(NoFollowPath, StepErrorsNameTheFailingComponent)
{
    test::TemporaryFolder root;
    root.makeFolder("a/b");
    root.writeFile("a/file", "x");
    root.makeSymlink("b", "a/link");
    auto rootFd = nofollow::openFromRoot(root.path());
    ASSERT_TRUE(rootFd);

    struct Case {
        std::vector<std::string> components;
        PathStepError::Reason reason;
        std::string name;
        int code;
    };
    // a/link points at a/b, a real folder, so following it would move the failure on to c with
    // ENOENT; ENOTDIR at link shows it was not followed. The .. is refused as a name although a
    // exists, and its code is 0 because no system call failed.
    const Case cases[] = {
        {{"a", "link", "c"}, PathStepError::Reason::system, "link", ENOTDIR},
        {{"a", "file"}, PathStepError::Reason::system, "file", ENOTDIR},
        {{"a", "missing", "b"}, PathStepError::Reason::system, "missing", ENOENT},
        {{"a", "..", "a"}, PathStepError::Reason::invalidName, "..", 0},
    };
    for (const MountRule rule : {MountRule::mayCross, MountRule::stayOnMount}) {
        EXPECT_TRUE(nofollow::openBeneath(rootFd->get(), std::vector<std::string> {"a", "b"}, rule, "root"));
        for (const Case &c : cases) {
            auto opened = nofollow::openBeneath(rootFd->get(), c.components, rule, "root");
            ASSERT_FALSE(opened) << c.name;
            EXPECT_EQ(opened.error().reason, c.reason) << c.name;
            EXPECT_EQ(opened.error().name, c.name);
            EXPECT_EQ(opened.error().code, c.code) << c.name;
        }
    }
}

TEST(NoFollowPath, FromRootRefusesLinksAndBeneathStopsWhenCancelled)
{
    test::TemporaryFolder root;
    root.makeFolder("real");
    root.makeSymlink("real", "link");
    EXPECT_TRUE(nofollow::openFromRoot(root / "real"));
    auto linked = nofollow::openFromRoot(root / "link");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().name, "link");
    EXPECT_EQ(linked.error().code, ENOTDIR);

    auto rootFd = nofollow::openFromRoot(root.path());
    ASSERT_TRUE(rootFd);
    std::stop_source stop;
    // The stop comes before the call, and real could otherwise be opened, so the failure can be
    // put down to cancellation.
    stop.request_stop();
    auto cancelled = nofollow::openBeneath(
        rootFd->get(), std::vector<std::string> {"real"}, MountRule::stayOnMount, "root", stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().reason, PathStepError::Reason::cancelled);
}

} // namespace
} // namespace quarnvel
