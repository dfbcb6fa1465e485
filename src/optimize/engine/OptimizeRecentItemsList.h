#pragma once

#include <string_view>

namespace quarnvel {

// Whether the shared recent-items list (XBEL, recently-used.xbel) is damaged: it says it is
// XML but does not read as an XBEL document. A file that does not claim to be XML, such as
// an empty one the desktop is about to write, is not judged and never touched.
[[nodiscard]] bool isDamagedRecentItemsList(std::string_view content);

// The content from its first character of markup: past a UTF-8 byte-order mark and white
// space. Empty when there is none.
[[nodiscard]] std::string_view markupStart(std::string_view content);

} // namespace quarnvel
