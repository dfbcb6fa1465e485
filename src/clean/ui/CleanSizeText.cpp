/*
 * Converts the engine formatter's std::string result to the QString that widgets take.
 */
#include "clean/ui/CleanSizeText.h"

#include "clean/engine/CleanNativeByteFormatter.h"

namespace quarnvel {

QString cleanSizeText(std::int64_t bytes, const std::string &locale)
{
    return QString::fromStdString(CleanNativeByteFormatter::string(bytes, locale));
}

} // namespace quarnvel
