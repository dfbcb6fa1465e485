#pragma once

#include "foundation/ChildProcessRunning.h"
#include "privileged/HelperLayout.h"
#include "privileged/RootFileTrust.h"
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
struct HelperLayoutFixture {
    TemporaryFolder folder;
    HelperLayout layout;

    HelperLayoutFixture();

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

} // namespace quarnvel::test
