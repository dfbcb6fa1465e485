#pragma once

#include "privileged/PrivilegedError.h"

#include <string>

namespace quarnvel {

// A helper's executable is copied for the installer into a place only this account can
// change, never read by root from the build or install tree.
namespace HelperStaging {

// Replaces folder with a fresh 0700 folder holding a copy, with its permissions, of the file
// source reads.
[[nodiscard]] PrivilegedResult<void> stage(int source, const std::string &folder, const std::string &staged);
// Replaces folder with a fresh 0700 folder holding a copy of source at staged.
[[nodiscard]] PrivilegedResult<void> stageExecutable(
    const std::string &source, const std::string &folder, const std::string &staged);

} // namespace HelperStaging

} // namespace quarnvel
