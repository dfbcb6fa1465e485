#pragma once

#include "clean/system/CleanSystemHelperLayout.h"
#include "support/TemporaryFolder.h"

#include <string>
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
};

struct ProgramResult {
    int exitCode = -1;
    std::string output; // standard output and standard error together
};
// Runs argv[0] with exactly these arguments and an empty environment.
[[nodiscard]] ProgramResult runProgram(const std::vector<std::string> &argv);

// A minimal 64-bit ELF file whose dynamic section holds the given tag.
[[nodiscard]] std::string elfWithDynamicTag(long tag);

} // namespace quarnvel::test
