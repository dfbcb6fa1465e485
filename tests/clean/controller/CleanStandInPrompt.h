#pragma once

#include "CleanControllerFixture.h"
#include "clean/system/CleanSystemPlanFixture.h"
#include "clean/system/CleanSystemPrivilege.h"
#include "support/StandInPrompts.h"

#include <memory>
#include <string_view>

namespace quarnvel::test {

// The unlock as the application wires it, down to the started process, with a stand-in
// for pkexec in a folder the command runner is confined to.
struct CleanStandInPrompt {
    CleanSystemPlanFixture system;
    ConfinedPrompt prompt;
    std::shared_ptr<CleanSystemPrivilege> privilege;

    explicit CleanStandInPrompt(std::string_view body)
        : prompt(confinedPrompt(system.folder, body))
    {
        if (!prompt.runner)
            return;
        HelperLayout layout = system.layout;
        layout.prompt = prompt.prompt;
        const CleanSystemHelperPlan plan = CleanSystemHelperPlan::make(
            layout, system.plan.policy(), system.plan.stagingFolder(), system.folder / "running");
        const CleanSystemConfiguration account {plan.policy().uid, {}, 1'000'000, 64, std::nullopt};
        privilege = std::make_shared<CleanSystemPrivilege>(
            account, prompt.runner, plan, CleanSystemPrivilege::Hooks {[] { return true; }, {}, {}, {}});
    }

    // The page's unlock, going through the stand-in.
    void wire(CleanControllerFixture &fixture) const
    {
        fixture.prepare = [privilege = privilege](std::stop_token stop) { return privilege->prepare(std::move(stop)); };
    }
};

// An agent's Cancel as pkexec reports it, and what the unlock then says: a graphical
// agent's dismisses the request, a tty agent's ends in a refusal.
struct CancelledPrompt {
    std::string_view prompt;
    std::string_view sentence;
};
inline constexpr CancelledPrompt cancelledPrompts[] = {
    {dismissedPrompt, "System Data wasn't unlocked. Try again and enter your administrator password."},
    {refusedPrompt, OptimizePrivilegePreparation::refusedSentence},
};

} // namespace quarnvel::test
