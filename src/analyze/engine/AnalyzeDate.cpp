/*
 * Reads the system clock as fractional Unix seconds and shifts them to 2001.
 */
#include "analyze/engine/AnalyzeDate.h"

#include <chrono>

namespace quarnvel {

AnalyzeDate AnalyzeDate::now()
{
    using namespace std::chrono;
    return fromUnixSeconds(duration<double>(system_clock::now().time_since_epoch()).count());
}

} // namespace quarnvel
