#pragma once

#include "clean/system/CleanSystemHelperLayout.h"
#include "desktoptools/helper/DesktopToolsError.h"
#include "foundation/OptimizeCommand.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The desktop helper's installation through the one administrator route: a copy of this
// executable, its sudoers rule, its journal folder and its guardian unit.
namespace DesktopToolsHelperPlan {

inline constexpr std::string_view marker = "__QUARNVEL_DESKTOP_INSTALLED__";

// Whether the installer is to make sure Wi-Fi Low Latency can work (iw is there).
enum class WirelessCheck { skip, require };

// The prompt running the installer for source (a copy of this executable, bound by its
// lower-case SHA-256) on behalf of account uid, named username. Invalid inputs, and an
// executable that carries a run path, are refused before anything runs.
[[nodiscard]] DesktopToolsResult<OptimizeCommand> installer(const CleanSystemHelperLayout &admin,
    const std::string &source, const std::string &sha256, std::uint32_t uid, const std::string &username,
    WirelessCheck wireless);
// Where in an installer line the wireless check stands, "0" or "1".
inline constexpr std::size_t wirelessPosition = 16;

// The sentence for an installation that did not finish: what it needed and did not find,
// or the step at which it stopped and took back what it had written.
[[nodiscard]] std::string failureSentence(const std::vector<std::string> &scriptLines);

} // namespace DesktopToolsHelperPlan

} // namespace quarnvel
