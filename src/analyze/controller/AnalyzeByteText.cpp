#include "analyze/controller/AnalyzeByteText.h"

// Kept apart from the Analyze model headers: the Clean and Analyze engines each declare
// their own enumeration helpers.
#include "clean/controller/CleanPresentation.h"

#include <algorithm>

namespace quarnvel {

QString analyzeByteText(std::int64_t bytes)
{
    return CleanPresentation::byteFormatter().string(std::max<std::int64_t>(bytes, 0));
}

QString analyzePathText(const std::string &path)
{
    return CleanPresentation::path(path);
}

} // namespace quarnvel
