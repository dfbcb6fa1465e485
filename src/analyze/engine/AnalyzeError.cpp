/*
 * Joins subject and system text, as in "Trash: " followed by the errno's description.
 */
#include "analyze/engine/AnalyzeError.h"

#include "platform/SysError.h"

namespace quarnvel {

AnalyzeError AnalyzeError::filesystem(const std::string &subject, int code)
{
    return {Kind::filesystem, subject + ": " + errnoText(code)};
}

} // namespace quarnvel
