#include "CleanStandInPrompt.h"
#include "support/StandInPrompts.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::waitUntil;

// Each Cancel ends the prompt it meant, and the next unlock starts a prompt of its own.
TEST(CleanControllerPrompt, CancelEndsAPromptNobodyAnswersAndEverythingItStarted)
{
    const test::CleanStandInPrompt prompt(test::unansweredPrompt);
    ASSERT_TRUE(prompt.privilege);
    test::CleanControllerFixture fixture;
    prompt.wire(fixture);
    CleanController &controller = fixture.make();
    ASSERT_TRUE(fixture.scanTo(fixture.result({test::cleanItem(fixture.layout.home + "/a", 1)})));
    // No prompt has process number 0, so the first one found counts as new.
    pid_t previous = 0;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        controller.authorizeSystemData();
        std::optional<test::PromptProcesses> started;
        // The first prompt may still be found on the second attempt, so only a different shell
        // counts as started. The wait also ends when the unlock does, which the assertion below
        // then reports.
        ASSERT_TRUE(waitUntil([&] {
            started = test::startedPrompt(prompt.prompt.root);
            return (started && started->shell != previous) || !controller.authorizingSystemData();
        }));
        ASSERT_TRUE(controller.authorizingSystemData()) << "the unlock ended without asking";
        previous = started->shell;

        controller.cancelOperation();
        ASSERT_TRUE(waitUntil([&] { return !controller.authorizingSystemData(); }));
        EXPECT_FALSE(controller.errorMessage());
        EXPECT_EQ(controller.phase(), CleanPhase::review);
        EXPECT_TRUE(waitUntil([&] { return started->ended(); }));
    }
}

TEST(CleanControllerPrompt, AfterTheAgentsCancelTheNextUnlockAsksAgain)
{
    // Each sentence gets its own prompt and fixture, so the count of questions starts afresh.
    for (const test::CancelledPrompt &answer : test::cancelledPrompts) {
        SCOPED_TRACE(answer.sentence);
        const test::CleanStandInPrompt prompt(answer.prompt);
        ASSERT_TRUE(prompt.privilege);
        test::CleanControllerFixture fixture;
        prompt.wire(fixture);
        CleanController &controller = fixture.make();
        ASSERT_TRUE(fixture.scanTo(fixture.result({test::cleanItem(fixture.layout.home + "/a", 1)})));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            controller.authorizeSystemData();
            ASSERT_TRUE(controller.authorizingSystemData());
            ASSERT_TRUE(waitUntil([&] { return !controller.authorizingSystemData(); }));
            // The count adds up over both attempts, so it equals the attempt number.
            EXPECT_EQ(test::timesAsked(prompt.prompt.root), attempt);
            EXPECT_EQ(controller.errorMessage(), std::string(answer.sentence));
            // Without this the first message would still be there and could satisfy the check of
            // the second attempt.
            controller.setErrorMessage(std::nullopt); // the alert's OK
        }
    }
}

} // namespace
} // namespace quarnvel
