#pragma once

#include <string>

namespace quarnvel {

// Whether the home folder itself is shown as "~" or as its full path.
enum class HomeItself { shownInFull, shownAsTilde };

// A path below the home shown with "~" in the home's place; a sibling whose name merely
// extends the home's, and every path when the home is unknown (empty), stays in full.
[[nodiscard]] std::string abbreviatingHome(const std::string &path, const std::string &home, HomeItself itself);

} // namespace quarnvel
