/*
 * Loads the user's skip list in two steps: read() fetches the bytes under a size limit, and
 * parse() turns them into a set of trimmed entries. skippedTasks() then maps those entries to
 * tasks. A failed read gives nothing, which parse() takes as an empty list, so no task is skipped.
 */
#include "optimize/engine/TuneUpSkipList.h"

#include "foundation/Utf8.h"
#include "platform/Sys.h"
#include "platform/UniqueFd.h"
#include "privileged/AdministratorInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

std::set<TuneUpTask> TuneUpSkipListSnapshot::skippedTasks() const
{
    std::set<TuneUpTask> tasks;
    for (const std::string &entry : entries) {
        // An unknown identifier is passed over here but stays in entries.
        if (const auto task = tuneUpTaskFromString(entry))
            tasks.insert(*task);
    }
    return tasks;
}

TuneUpSkipListSnapshot TuneUpSkipList::parse(const std::optional<std::string> &data)
{
    TuneUpSkipListSnapshot snapshot;
    if (!data || !isValidUtf8(*data))
        return snapshot;
    for (const std::string &line : AdministratorInstaller::lines(*data)) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // For two blanks, "releaseMemory" and a tab, first is 2 and the last kept index 14, so 13
        // characters remain.
        snapshot.entries.insert(line.substr(first, line.find_last_not_of(" \t") - first + 1));
    }
    return snapshot;
}

std::optional<std::string> TuneUpSkipList::read(const std::string &path)
{
    auto opened = sys::openKeepingAccessTime(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    const UniqueFd fd = opened ? std::move(*opened) : UniqueFd();
    struct stat info { };
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size > static_cast<off_t>(maximumBytes))
        return std::nullopt;
    // The spare byte reveals a file that grew past the limit after fstat; without it the data
    // would be cut silently.
    std::string data(maximumBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < data.size()) {
        const ssize_t got = ::read(fd.get(), data.data() + filled, data.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // It grew while being read.
    if (filled > maximumBytes)
        return std::nullopt;
    data.resize(filled);
    return data;
}

} // namespace quarnvel
