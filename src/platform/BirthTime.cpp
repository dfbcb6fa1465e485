/*
 * Turns the birth time that a stat of the path reports, in seconds and nanoseconds, into a system
 * clock time point, or nothing where none is recorded.
 */
#include "platform/BirthTime.h"

#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

std::optional<std::chrono::system_clock::time_point> birthTime(const std::string &path)
{
    const auto stat = sys::statAt(AT_FDCWD, path);
    if (!stat || !stat->hasBirthTime)
        return std::nullopt;
    return std::chrono::system_clock::time_point {}
    + std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(stat->bornSeconds) + std::chrono::nanoseconds(stat->bornNanoseconds));
}

} // namespace quarnvel
