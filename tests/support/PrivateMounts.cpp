/*
 * Wraps the mount calls for tests that run as root; enterPrivateMounts has to succeed first for a
 * bind to stay hidden from the host.
 */
#include "support/PrivateMounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quarnvel::test {

bool enterPrivateMounts()
{
    // A new namespace inherits shared propagation, so without the recursive MS_PRIVATE later
    // mounts could still reach the host.
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool bindOver(const std::string &source, const std::string &target)
{
    return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

} // namespace quarnvel::test
