#pragma once

#include "optimize/engine/OptimizeHelperPlan.h"
#include "platform/HomeLayout.h"
#include "privileged/HelperLayoutFixture.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace quarnvel::test {

// The maintenance helper's plan over a private stand-in for "/", owned by the test's account.
struct OptimizeHelperFixture : HelperLayoutFixture {
    OptimizeHelperPlan plan = makePlan(layout);

    static OptimizeHelperPlan makePlan(const HelperLayout &layout)
    {
        // A root test run stands in for an account; the plan never names root.
        const uid_t uid = ::getuid() == 0 ? 1000 : ::getuid();
        return OptimizeHelperPlan::make(passwordDatabaseName(uid).value_or("tester"), uid, layout).value();
    }

    // The installer as the prompt runs it, without the prompt.
    [[nodiscard]] ProgramResult runInstaller(const std::function<void(ChildCommand &)> &change = {}) const
    {
        ChildCommand command = plan.installer();
        if (change)
            change(command);
        return runProgram(command.arguments);
    }
};

} // namespace quarnvel::test
