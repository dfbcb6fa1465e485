#pragma once

#include "privileged/PrivilegedError.h"

#include <string>

namespace quarnvel {

// A helper's executable is copied for the installer into a place only this account can
// change, never read by root from the build or install tree.
namespace HelperStaging {

// Removes a stage on every way out of the installation that made it: a copy of the program
// left behind would only take room.
class Removal {
public:
    explicit Removal(std::string folder);
    ~Removal();
    Removal(const Removal &) = delete;
    Removal &operator=(const Removal &) = delete;

private:
    std::string m_folder;
};

// Replaces folder with a fresh 0700 folder holding a copy, with its permissions, of the file
// source reads.
[[nodiscard]] PrivilegedResult<void> stage(int source, const std::string &folder, const std::string &staged);
// Replaces folder with a fresh 0700 folder holding a copy of source at staged.
[[nodiscard]] PrivilegedResult<void> stageExecutable(
    const std::string &source, const std::string &folder, const std::string &staged);

} // namespace HelperStaging

} // namespace quarnvel
