/*
 * Scans text byte by byte for ASCII breaks and NUL, then for three UTF-8 sequences.
 */
#include "analyze/disposal/AnalyzeTrashText.h"

namespace quarnvel {

bool hasLineBreakOrNul(std::string_view text)
{
    for (const char c : text) {
        // The range covers bytes 0x0A to 0x0D.
        if (c == '\0' || (c >= '\n' && c <= '\r'))
            return true;
    }
    return text.find("\xC2\x85") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos
        || text.find("\xE2\x80\xA9") != std::string_view::npos;
}

} // namespace quarnvel
