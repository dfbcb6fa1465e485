#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quarnvel {

// The desktop's settings pages: the first known settings program found in one of folders,
// with its fixed arguments. Empty when none is installed.
[[nodiscard]] std::vector<std::string> powerSettingsCommand(const std::vector<std::string> &folders);
[[nodiscard]] std::vector<std::string> startupSettingsCommand(const std::vector<std::string> &folders);
// Starts the command detached; nothing when the command is empty.
[[nodiscard]] std::function<void()> commandStarter(std::vector<std::string> command);

} // namespace quarnvel
