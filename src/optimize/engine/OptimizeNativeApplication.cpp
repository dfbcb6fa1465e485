/*
 * Looks for a live process of the current user with a given bundle identifier, probing each match
 * from the process table with signal 0.
 */
#include "optimize/engine/OptimizeNativeApplication.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace quarnvel {

bool OptimizeNativeApplication::isRunning(std::string_view bundleIdentifier)
{
    return isRunning(bundleIdentifier, ProcessTable::production());
}

bool OptimizeNativeApplication::isRunning(std::string_view bundleIdentifier, const ProcessTable &table)
{
    for (const ProcessInfo &process : table.listOwnedBy(::getuid())) {
        if (process.bundleIdentifier != bundleIdentifier || process.pid == ::getpid() || process.zombie)
            continue;
        // kill() takes a pid of 0 or below as a process group, so such an entry counts as running
        // without a probe.
        if (process.pid <= 0)
            return true;
        if (::kill(process.pid, 0) == 0 || errno == EPERM)
            return true;
    }
    return false;
}

} // namespace quarnvel
