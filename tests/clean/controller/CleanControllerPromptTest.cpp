#include "CleanControllerFixture.h"
#include "clean/system/CleanSystemHelperFixture.h"
#include "clean/system/CleanSystemPrivilege.h"
#include "foundation/OptimizeCommandRunner.h"
#include "foundation/Uuid.h"
#include "support/ControllingTerminal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <sstream>

namespace quarnvel {
namespace {

using test::waitUntil;

// The unlock as the application wires it, down to the started process, with a stand-in
// for pkexec in a folder the command runner is confined to.
struct StandInPrompt {
    test::CleanSystemPlanFixture system;
    std::string rootName = "QuarnvelOptimizeFixture-" + Uuid::random().toString();
    std::string root = system.folder / rootName;
    std::shared_ptr<CleanSystemPrivilege> privilege;

    explicit StandInPrompt(const std::string &script)
    {
        system.folder.makeFolder(rootName, 0700);
        system.folder.makeFolder("tmp", 0700);
        system.folder.writeFile(rootName + "/.fixture-owner", "", 0600);
        system.folder.writeFile(rootName + "/pkexec", "#!/bin/sh\n" + script, 0700);
        CleanSystemHelperLayout layout = system.layout;
        layout.prompt = root + "/pkexec";
        const CleanSystemHelperPlan plan = CleanSystemHelperPlan::make(
            layout, system.plan.policy(), system.plan.stagingFolder(), system.folder / "running");
        auto runner = OptimizeCommandRunner::fixtureRunner(root, {layout.prompt}, {}, system.folder / "tmp");
        EXPECT_TRUE(runner) << (runner ? "" : runner.error().message);
        if (!runner)
            return;
        const CleanSystemConfiguration account {plan.policy().uid, {}, 1'000'000, 64, std::nullopt};
        privilege = std::make_shared<CleanSystemPrivilege>(account,
            std::make_shared<OptimizeCommandRunner>(std::move(*runner)), plan,
            CleanSystemPrivilege::Hooks {[] { return true; }, {}, {}, {}});
    }

    // The page's controller in review, its unlock going through the stand-in.
    CleanController &review(test::CleanControllerFixture &fixture) const
    {
        fixture.prepare = [privilege = privilege](std::stop_token stop) { return privilege->prepare(std::move(stop)); };
        CleanController &controller = fixture.make();
        EXPECT_TRUE(fixture.scanTo(fixture.result({test::cleanItem(fixture.layout.home + "/a", 1)})));
        return controller;
    }
};

bool running(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    return text.find(") Z ") == std::string::npos;
}

TEST(CleanControllerPrompt, StartedFromATerminalWithoutAnAgentTheUnlockSaysSoAtOnce)
{
    if (test::ranUnderControllingTerminal())
        return;
    // pkexec without a polkit agent falls back to asking on the controlling terminal.
    const StandInPrompt prompt(R"sh(if ( : </dev/tty ) 2>/dev/null; then
  echo 'Password: asked on the terminal' >&2
  exit 1
fi
echo "Error creating textual authentication agent: Error opening current controlling terminal for the process (\`/dev/tty'): No such device or address (polkit-error-quark, 0)" >&2
exit 127
)sh");
    ASSERT_TRUE(prompt.privilege);
    test::CleanControllerFixture fixture;
    CleanController &controller = prompt.review(fixture);
    controller.authorizeSystemData();
    ASSERT_TRUE(waitUntil([&] { return !controller.authorizingSystemData(); }));
    EXPECT_EQ(controller.errorMessage(), std::string(OptimizePrivilegePreparation::noPromptSentence));
    EXPECT_EQ(controller.phase(), CleanPhase::review);
}

TEST(CleanControllerPrompt, CancelEndsAPromptNobodyAnswersAndEverythingItStarted)
{
    // A prompt that waits for ever, with a helper of its own.
    const StandInPrompt prompt(R"sh(sleep 100000 &
echo "$$ $!" > "${0%/*}/started"
wait
)sh");
    ASSERT_TRUE(prompt.privilege);
    test::CleanControllerFixture fixture;
    CleanController &controller = prompt.review(fixture);
    controller.authorizeSystemData();
    pid_t shell = 0, helper = 0;
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream started(prompt.root + "/started");
        return static_cast<bool>(started >> shell >> helper);
    }));
    EXPECT_TRUE(controller.authorizingSystemData());

    controller.cancelOperation();
    ASSERT_TRUE(waitUntil([&] { return !controller.authorizingSystemData(); }));
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_EQ(controller.phase(), CleanPhase::review);
    EXPECT_TRUE(waitUntil([&] { return !running(shell) && !running(helper); }));
}

} // namespace
} // namespace quarnvel
