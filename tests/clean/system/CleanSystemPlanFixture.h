#pragma once

#include "clean/system/CleanSystemHelperPlan.h"
#include "platform/HomeLayout.h"
#include "privileged/HelperLayoutFixture.h"
#include "privileged/RootFileTrust.h"

#include <elf.h>
#include <functional>
#include <unistd.h>

namespace quarnvel::test {

// A plan over a private layout whose installer copies a small ELF file staged beside it.
struct CleanSystemPlanFixture : HelperLayoutFixture {
    CleanSystemHelperPlan plan;

    CleanSystemPlanFixture()
        : plan(makePlan())
    {
    }

    CleanSystemHelperPlan makePlan() const
    {
        // The running program is a small ELF file; the staging already holds its copy.
        folder.writeFile("running", elfWithDynamicTag(DT_NEEDED), 0755);
        folder.makeFolder("runtime/QuarnvelAdminStage", 0700);
        folder.writeFile("runtime/QuarnvelAdminStage/quarnvel", elfWithDynamicTag(DT_NEEDED), 0755);
        const auto digest = RootFileTrust::digest(folder / "running");
        // A root test run stands in for an account; the policy never names root.
        const uid_t uid = ::getuid() == 0 ? 1000 : ::getuid();
        CleanSystemHelperPolicy policy {
            1, uid, passwordDatabaseName(uid).value_or("tester"), digest.value_or(""), "com.quarnvel.app"};
        return CleanSystemHelperPlan::make(layout, policy, folder / "runtime/QuarnvelAdminStage", folder / "running");
    }

    // The installer as the prompt runs it, without the prompt.
    [[nodiscard]] ProgramResult runInstaller(std::function<void(ChildCommand &)> change = {}) const
    {
        ChildCommand command = plan.fallback();
        if (change)
            change(command);
        return runProgram(command.arguments);
    }
};

} // namespace quarnvel::test
