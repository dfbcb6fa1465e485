/*
 * Reads the details of one process at the moment of the call, from the process table and the user
 * database, and follows its parents upwards. Each fact is read by itself, so one failure leaves
 * the others filled.
 */
#include "status/engine/StatusProcessDetails.h"

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr int maximumChain = 8;

std::optional<std::string> loginName(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry {};
    passwd *found = nullptr;
    // A return of 0 with a null result means that no such user exists.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return std::string(found->pw_name);
}

} // namespace

StatusProcessDetails StatusProcessDetails::read(pid_t pid, const ProcessTable &table)
{
    StatusProcessDetails details;
    const auto usage = table.usageOf(pid);
    if (usage) {
        if (usage->threads > 0)
            details.threads = usage->threads;
        details.user = loginName(usage->owner);
    }
    details.openFiles = table.openFileCount(pid);
    details.workingDirectory = table.workingDirectory(pid);
    pid_t current = pid;
    for (int step = 0; step < maximumChain; ++step) {
        // The first step uses the reading already made; if that failed, the chain stays empty.
        const auto link = step == 0 ? usage : table.usageOf(current);
        if (!link)
            break;
        // Inserting in front turns the walk 50, 20, 1 into the chain 1, 20, 50.
        details.parentChain.insert(details.parentChain.begin(), Ancestor {link->pid, link->name});
        if (link->pid <= 1)
            break;
        current = link->parent;
    }
    return details;
}

bool StatusProcessDetails::operator==(const StatusProcessDetails &other) const
{
    return user == other.user && threads == other.threads && openFiles == other.openFiles
        && workingDirectory == other.workingDirectory
        && std::ranges::equal(parentChain, other.parentChain, {}, &Ancestor::pid, &Ancestor::pid);
}

} // namespace quarnvel
