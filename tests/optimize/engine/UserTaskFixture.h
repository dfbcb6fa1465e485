/*
 * Gives tests of single maintenance tasks a controlled world and short ways to build what they
 * compare. A test takes fixtureEnvironment, changes the hooks it cares about, passes it with a
 * home to userMaintenance and compares the result with outcome. MemoryPreferences replaces the
 * preference files and can change its contents in the middle of a run.
 */
#pragma once

#include "optimize/engine/OptimizeUserMaintenance.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the outcome's own
// namespace and not move to test.
inline void PrintTo(const OptimizeTaskOutcome &outcome, std::ostream *out)
{
    *out << toString(outcome.id) << " " << toString(outcome.status) << " \"" << outcome.reason.value_or("(none)")
         << "\" " << outcome.changedCount;
}

} // namespace quarnvel

namespace quarnvel::test {

// Preferences in memory; onRead may change the store before a read answers.
struct MemoryPreferences final : OptimizePreferenceAccess {
    using Key = std::pair<std::string, std::string>;
    // Guards values in both methods; mutable because the interface declares them const.
    mutable std::mutex mutex;
    mutable std::map<Key, std::string> values;
    mutable std::atomic<int> reads = 0;
    mutable std::atomic<int> writes = 0;
    // Runs with the mutex held, and gets the number of the read, from 1. It must change the map
    // through its argument: calling read or write from here would lock the same mutex again.
    std::function<void(std::map<Key, std::string> &, int read)> onRead;

    OptimizeUserResult<std::optional<std::string>> read(std::string_view domain, std::string_view key) const override
    {
        std::lock_guard guard(mutex);
        const int count = ++reads;
        if (onRead)
            onRead(values, count);
        // Looked up after the hook, so this read already sees what the hook changed.
        const auto found = values.find({std::string(domain), std::string(key)});
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    OptimizeUserResult<void> write(
        const std::optional<std::string> &value, std::string_view domain, std::string_view key) const override
    {
        std::lock_guard guard(mutex);
        // Removals count as writes, and removing an absent key succeeds.
        ++writes;
        if (value)
            values[{std::string(domain), std::string(key)}] = *value;
        else
            values.erase({std::string(domain), std::string(key)});
        return {};
    }
};

inline const std::chrono::system_clock::time_point fixedNow
    = std::chrono::system_clock::time_point(std::chrono::seconds(1'790'000'000));

// A fixture environment: a fixed clock, nothing installed or running, an empty preference
// store, and the descriptor walk for paths.
inline OptimizeUserMaintenanceEnvironment fixtureEnvironment(
    std::shared_ptr<const OptimizePreferenceAccess> preferences = std::make_shared<MemoryPreferences>())
{
    // The default store is made anew for each call, but copies of one environment share theirs.
    return {true, [] { return fixedNow; }, [](std::string_view) { return false; }, std::move(preferences), nullptr,
        std::nullopt, nullptr, nullptr, nullptr, nullptr, [](std::string_view) { return false; }};
}

inline void injectPathStatus(
    OptimizeUserMaintenanceEnvironment &environment, OptimizeUserMaintenanceEnvironment::PathStatus status)
{
    // The field and its flag must change together, as assigning the hook alone leaves the flag as
    // it was.
    environment.pathStatus = std::move(status);
    environment.hasInjectedPathStatus = true;
}

inline OptimizeUserMaintenance userMaintenance(std::string home, OptimizeUserMaintenanceEnvironment environment,
    OptimizeExecutionMode mode = OptimizeExecutionMode::executeUserScope,
    std::shared_ptr<const ChildProcessRunning> runner = nullptr)
{
    // Without a runner argument the engine holds a null one, which suits tasks that start no
    // command.
    return {
        {std::move(home), static_cast<std::uint32_t>(::getuid()), mode, {}}, std::move(runner), std::move(environment)};
}

inline OptimizeTaskOutcome outcome(
    TuneUpTask id, OptimizeTaskStatus status, std::optional<std::string> reason, std::int64_t count)
{
    return {id, status, std::move(reason), count};
}

// Sets a path's modification time, without following a link.
inline void setModified(const std::string &path, std::chrono::system_clock::time_point when)
{
    // Fractions of a second are dropped, so times less than a second apart can become equal.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // A failure here returns from this helper only; the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline bool exists(const std::string &path)
{
    // lstat sees the link itself, so a dangling link exists. Any failure, such as a folder that
    // may not be searched, reads as not existing.
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace quarnvel::test
