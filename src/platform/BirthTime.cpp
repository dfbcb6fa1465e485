#include "platform/BirthTime.h"

#include "platform/SysError.h"

#include <fcntl.h>
#include <linux/stat.h>
#include <sys/stat.h>

namespace quarnvel {

std::optional<std::chrono::system_clock::time_point> birthTime(const std::string &path)
{
    struct statx s {};
    if (retryOnInterrupt([&] {
            return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BTIME, &s);
        }) != 0
        || (s.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    return std::chrono::system_clock::time_point {}
    + std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(s.stx_btime.tv_sec) + std::chrono::nanoseconds(s.stx_btime.tv_nsec));
}

} // namespace quarnvel
