#pragma once

#include "clean/system/CleanSystemFileTrust.h"
#include "clean/system/CleanSystemHelperLayout.h"
#include "clean/system/CleanSystemHelperPlan.h"
#include "foundation/ChildProcessRunning.h"
#include "platform/HomeLayout.h"
#include "support/ScriptedRunner.h"
#include "support/TemporaryFolder.h"

#include <elf.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace quarnvel::test {

// A private stand-in for "/" with the helper's folders, owned by whoever runs the test:
// the layout trusts that account as it trusts root in production.
struct CleanSystemHelperFixture {
    TemporaryFolder folder;
    CleanSystemHelperLayout layout;

    CleanSystemHelperFixture();

    [[nodiscard]] std::string operator/(const std::string &relative) const { return layout.absolute(relative); }
    // Installs an executable file at the layout's helper path.
    void installExecutable(const std::string &contents) const;
    // Temporary files an installer left in the helper or sudoers folder.
    [[nodiscard]] std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const std::string &relative : {layout.helperFolder, layout.sudoersFolder}) {
            std::error_code ignored;
            for (const auto &entry : std::filesystem::directory_iterator(layout.absolute(relative), ignored)) {
                if (entry.path().filename().string().starts_with('.'))
                    names.push_back(entry.path().string());
            }
        }
        return names;
    }
};

struct ProgramResult {
    int exitCode = -1;
    std::string output; // standard output and standard error together
};
// Runs argv[0] with exactly these arguments and an empty environment.
[[nodiscard]] ProgramResult runProgram(const std::vector<std::string> &argv);

// A runner that really starts the command, with standard error folded into standard output.
[[nodiscard]] std::shared_ptr<ScriptedRunner> executingRunner();

// A stand-in for pkexec made of a shell body, in a folder of its own inside folder, and a
// runner confined to that folder as a fixture runner must be.
struct ConfinedPrompt {
    std::string root;
    std::string prompt;
    std::shared_ptr<const ChildProcessRunning> runner; // none when the runner refused the folder
};
[[nodiscard]] ConfinedPrompt confinedPrompt(const TemporaryFolder &folder, std::string_view body);

// A minimal 64-bit ELF file whose dynamic section holds the given tag.
[[nodiscard]] std::string elfWithDynamicTag(long tag);

// A plan over a private layout whose installer copies a small ELF file staged beside it.
struct CleanSystemPlanFixture : CleanSystemHelperFixture {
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
        const auto digest = CleanSystemFileTrust::digest(folder / "running");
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
