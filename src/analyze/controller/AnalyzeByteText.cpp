#include "analyze/controller/AnalyzeByteText.h"

// Kept apart from the Analyze model headers: the Clean and Analyze engines each declare
// their own enumeration helpers.
#include "foundation/qt/FileTexts.h"

#include <algorithm>

namespace quarnvel {

QString analyzeByteText(std::int64_t bytes)
{
    return FileTexts::byteFormatter().string(std::max<std::int64_t>(bytes, 0));
}

QString analyzePathText(const std::string &path)
{
    return FileTexts::path(path);
}

} // namespace quarnvel
