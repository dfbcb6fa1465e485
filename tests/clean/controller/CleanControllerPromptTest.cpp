#include "CleanStandInPrompt.h"
#include "support/StandInPrompts.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::waitUntil;

TEST(CleanControllerPrompt, CancelEndsAPromptNobodyAnswersAndEverythingItStarted)
{
    const test::CleanStandInPrompt prompt(test::unansweredPrompt);
    ASSERT_TRUE(prompt.privilege);
    test::CleanControllerFixture fixture;
    prompt.wire(fixture);
    CleanController &controller = fixture.make();
    ASSERT_TRUE(fixture.scanTo(fixture.result({test::cleanItem(fixture.layout.home + "/a", 1)})));
    controller.authorizeSystemData();
    std::optional<test::PromptProcesses> started;
    ASSERT_TRUE(waitUntil([&] { return (started = test::startedPrompt(prompt.prompt.root)).has_value(); }));
    EXPECT_TRUE(controller.authorizingSystemData());

    controller.cancelOperation();
    ASSERT_TRUE(waitUntil([&] { return !controller.authorizingSystemData(); }));
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_EQ(controller.phase(), CleanPhase::review);
    EXPECT_TRUE(waitUntil([&] { return started->ended(); }));
}

} // namespace
} // namespace quarnvel
