#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "foundation/ChildCommand.h"
#include "privileged/HelperLayout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The desktop helper's installation through the one administrator route: a copy of this
// executable, its sudoers rule, its journal folder and its guardian unit.
namespace DesktopToolsHelperPlan {

inline constexpr std::string_view marker = "__QUARNVEL_DESKTOP_INSTALLED__";

// The prompt running the installer for source (a copy of this executable, bound by its
// lower-case SHA-256) on behalf of account uid, named username. Invalid inputs, and an
// executable that carries a run path, are refused before anything runs.
[[nodiscard]] DesktopToolsResult<ChildCommand> installer(const HelperLayout &admin,
    const std::string &source, const std::string &sha256, std::uint32_t uid, const std::string &username);

// The sentence for an installation that did not finish: what it needed and did not find,
// or the step at which it stopped and took back what it had written.
[[nodiscard]] std::string failureSentence(const std::vector<std::string> &scriptLines);

} // namespace DesktopToolsHelperPlan

} // namespace quarnvel
