#pragma once

#include <set>
#include <string>

namespace quarnvel {

// The file extensions, lower-cased, of the installers people download: the Parts' disk
// images and packages, and the Linux packages, images and self-extracting scripts.
[[nodiscard]] const std::set<std::string, std::less<>> &installerExtensions();

} // namespace quarnvel
