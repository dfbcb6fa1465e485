/*
 * Shrinks or empties SQLite databases that belong to other applications, or reports how many would
 * qualify. run() first settles which files the task covers and opens an OptimizeUserFS on the root
 * they lie under, then passes them one by one to maintain(), which checks a database and changes
 * it only in execute mode. Failures are collected as messages, so one bad database does not stop
 * the next, but cancellation does. Committed changes stay counted even when the outcome is a
 * failure, and notification changes are followed by a service restart.
 */
#include "optimize/engine/OptimizeDatabaseMaintenance.h"

#include "foundation/FileUrl.h"
#include "foundation/Plural.h"
#include "optimize/engine/NativeOptimizeGlitchTransport.h"
#include "optimize/engine/OptimizeGlitchEngine.h"
#include "platform/HomeLayout.h"
#include "platform/HomePlaces.h"
#include "platform/SysError.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sqlite3.h>
#include <sys/stat.h>

namespace quarnvel {

namespace {

constexpr std::int64_t secondsFrom1970To2001 = 978'307'200;
constexpr std::int64_t notificationAge = 2'592'000; // 30 days
// Failures past the eighth are left out of the reason text, but they still make the outcome
// failed.
constexpr std::size_t shownMessages = 8;

std::string lastComponent(const std::string &url)
{
    return FileUrl::file(url).lastComponent();
}

// The per-user runtime folder holds the notification database, as the per-user directory
// does where the features were first written. A session without one (no $XDG_RUNTIME_DIR,
// or a folder that is not there) has no database either; one that is shared is refused.
OptimizeUserResult<std::optional<std::string>> runtimeFolder(std::uint32_t uid)
{
    const char *variable = std::getenv("XDG_RUNTIME_DIR");
    struct stat info { };
    // A relative value is treated like an unset one. Of the lstat errors, ENOENT alone means that
    // there is no folder; after another error privateRuntimeFolder decides, so an unreadable
    // folder is not taken for an absent one here.
    if (!variable || variable[0] != '/' || (::lstat(variable, &info) != 0 && errno == ENOENT))
        return std::nullopt;
    auto folder = privateRuntimeFolder(uid);
    if (!folder)
        return std::unexpected(
            OptimizeUserError::refused("The private runtime folder is unavailable."));
    return std::move(*folder);
}

// Goes up a fixed number of folders: three levels above
// /run/user/1000/com.apple.notificationcenter/db2/db is /run/user/1000.
std::string parentOf(const std::string &path, int levels)
{
    std::string folder = path;
    for (int i = 0; i < levels; ++i)
        folder = FileUrl::file(folder).parent().path;
    return folder;
}

} // namespace

OptimizeUserResult<OptimizeTaskOutcome> OptimizeDatabaseMaintenance::run(TuneUpTask id, std::stop_token stop) const
{
    const OptimizeEngineConfiguration &configuration = owner.configuration;
    const OptimizeUserMaintenanceEnvironment &environment = owner.environment;
    const bool checkingOnly = configuration.mode == OptimizeExecutionMode::assessOnly;
    // The hooks can interrupt or retime work on a database, so they are refused before a file is
    // touched unless the environment is declared a fixture.
    if ((fixtureEvent || fixtureClock) && !environment.isFixture)
        return std::unexpected(
            OptimizeUserError::refused("Database race injection requires an explicit fixture environment."));

    // Both branches below must set files before the loop, which reads metadata through it for each
    // path in databases.
    std::optional<OptimizeUserFS> files;
    std::vector<std::string> databases;
    if (id == TuneUpTask::trimNotifications) {
        if (auto global = owner.requireGlobal(); !global)
            return std::unexpected(global.error());
        std::optional<std::string> url;
        if (environment.notificationDatabase)
            url = QV_TRY(environment.notificationDatabase());
        else if (const auto folder = QV_TRY(runtimeFolder(configuration.uid)))
            url = *folder + "/com.apple.notificationcenter/db2/db";
        // No runtime folder means no database, which is an ordinary result and not a failure.
        if (!url)
            return checkingOnly ? checkOnlyOutcome(id, 0) : nothingToFixOutcome(id);
        // The root is the folder three levels above the database, as the runtime folder lies
        // outside the home. A fixture keeps its own home as the root, so a database outside it
        // fails the relativeComponents check.
        const std::string root = environment.isFixture ? configuration.home : NoFollowFS::canonicalHome(parentOf(*url, 3));
        files = QV_TRY(OptimizeUserFS::open(root, configuration.uid));
        auto components = NoFollowFS::relativeComponents(*url, root);
        if (!components)
            return std::unexpected(OptimizeUserError::fromFile(components.error()));
        // The path is spelled again from the root, so that it begins with the same text that files
        // was opened on even when canonicalHome changed the root.
        std::string addressed = root;
        for (const std::string &component : *components)
            addressed += "/" + component;
        databases.push_back(std::move(addressed));
    } else {
        files = QV_TRY(OptimizeUserFS::open(configuration.home, configuration.uid));
        const HomePlaces places = HomePlaces::forHome(configuration.home, configuration.xdg);
        if (id == TuneUpTask::eraseDownloadLog) {
            databases.push_back(places.placeOrSpelled("Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2"));
        } else {
            // An unreadable or absent folder counts as empty, so a missing Mail folder does not
            // keep Messages from being handled. Cancellation is still passed on, as it must end
            // the task.
            const auto listing
                = [&](const std::string &folder) -> OptimizeUserResult<std::vector<OptimizeUserFS::Entry>> {
                auto entries
                    = files->entries(folder, OptimizeUserFS::Recursion::folderOnly, OptimizeUserFS::listingLimit, stop);
                if (!entries && entries.error().isCancellation())
                    return std::unexpected(entries.error());
                return entries ? std::move(*entries) : std::vector<OptimizeUserFS::Entry> {};
            };
            // An application's databases are left out while it is running. The two checks are
            // independent: with Mail open, the Messages database is still a candidate.
            if (!environment.applicationIsRunning("com.apple.mail")) {
                for (const OptimizeUserFS::Entry &version : QV_TRY(listing(places.placeOrSpelled("Library/Mail")))) {
                    if (!version.metadata.isDirectory() || !lastComponent(version.url).starts_with('V'))
                        continue;
                    for (const OptimizeUserFS::Entry &file : QV_TRY(listing(version.url + "/MailData"))) {
                        const std::string name = lastComponent(file.url);
                        // The -wal, -shm and -journal files are SQLite's companions to a database
                        // and not databases themselves, yet they share its name prefix, so they
                        // are excluded by suffix.
                        if (file.metadata.isRegular() && name.starts_with("Envelope Index") && !name.ends_with("-wal")
                            && !name.ends_with("-shm") && !name.ends_with("-journal"))
                            databases.push_back(file.url);
                    }
                }
            }
            if (!environment.applicationIsRunning("com.apple.MobileSMS"))
                databases.push_back(places.placeOrSpelled("Library/Messages/chat.db"));
        }
    }

    std::int64_t eligible = 0;
    // Counts databases, not rows: deleting 500 records from one file adds 1.
    std::int64_t changed = 0;
    std::vector<std::string> messages;
    // A stop after at least one change is reported as failed, so that the change is not hidden
    // behind a skipped status.
    const auto cancelledOutcome = [&] {
        return OptimizeTaskOutcome {id, changed > 0 ? OptimizeTaskStatus::failed : OptimizeTaskStatus::skipped,
            "Cancelled. Completed database changes are not rolled back.", changed};
    };
    for (const std::string &url : databases) {
        if (stop.stop_requested())
            return cancelledOutcome();
        auto entry = files->metadata(url);
        if (!entry) {
            if (entry.error().isCancellation())
                return cancelledOutcome();
            messages.push_back(lastComponent(url) + ": " + entry.error().message());
            continue;
        }
        // A file that does not exist is passed over without a message.
        if (!*entry)
            continue;
        auto result = maintain(**entry, *files, id, stop);
        if (result) {
            eligible += result->first ? 1 : 0;
            changed += result->second ? 1 : 0;
            continue;
        }
        const DatabaseMutationFailure &failure = result.error();
        // Failures before the first changing statement left this database as it was, so the loop
        // can go on to the next one.
        if (!failure.duringChange) {
            if (failure.error.isCancellation())
                return cancelledOutcome();
            messages.push_back(lastComponent(url) + ": " + failure.error.message());
            continue;
        }
        // A DELETE may have been committed before VACUUM failed. The database then counts as
        // changed although its result is an error.
        if (failure.changed)
            ++changed;
        // This clean form of cancellation holds only if no database was changed and no earlier
        // failure is waiting to be reported; otherwise the messages below carry it.
        if (failure.error.isCancellation() && changed == 0 && messages.empty())
            return OptimizeTaskOutcome {id, OptimizeTaskStatus::skipped,
                "Cancelled; SQLite rolled back the unfinished statement and no database changes committed.", 0};
        messages.push_back(lastComponent(url) + ": " + failure.error.message()
            + (failure.changed ? " Changes already committed are not rolled back." : ""));
        if (failure.error.isCancellation())
            break;
    }

    // The restart follows only a real change without failures. If it then fails, the message turns
    // the outcome into failed while changed keeps its count.
    if (id == TuneUpTask::trimNotifications && changed > 0 && messages.empty()) {
        const std::string committed = "Database changes committed; ";
        if (stop.stop_requested()) {
            messages.push_back(committed + OptimizeUserError::cancelled().message());
        } else if (environment.restartNotificationCenter) {
            if (auto restarted = environment.restartNotificationCenter(stop); !restarted)
                messages.push_back(committed + restarted.error().message());
        } else {
            const OptimizeGlitchEngine refresh(configuration,
                std::make_shared<const NativeOptimizeGlitchTransport>(
                    NativeOptimizeGlitchTransport::live(configuration.home, configuration.uid)));
            const QuickFixRunResult result
                = refresh.run({QuickFixService::notifications}, OptimizeExecutionMode::executeUserScope, {}, stop);
            if (std::ranges::any_of(result.outcomes, [](const QuickFixOutcome &outcome) {
                    return outcome.status == QuickFixStatus::failed || outcome.status == QuickFixStatus::cancelled;
                }))
                messages.push_back(
                    committed + "Notification history was pruned, but NotificationCenter restart did not finish.");
        }
    }

    if (!messages.empty()) {
        std::string reason;
        for (std::size_t i = 0; i < std::min(messages.size(), shownMessages); ++i)
            reason += (i == 0 ? "" : " ") + messages[i];
        return OptimizeTaskOutcome {id, OptimizeTaskStatus::failed, std::move(reason), changed};
    }
    // A check never raises changed, so this test has to come before the one for 0, which would
    // report eligible databases as nothing to fix.
    if (checkingOnly)
        return checkOnlyOutcome(id, eligible);
    if (changed == 0)
        return nothingToFixOutcome(id);
    return OptimizeTaskOutcome {id, OptimizeTaskStatus::completed, std::nullopt, changed};
}

// Returns (false, false) when the database does not qualify, (true, false) when it does but this
// is a check, and (true, true) after a finished change. Size is tested first, from the metadata
// alone, so an unsuitable file is not even opened.
std::expected<std::pair<bool, bool>, DatabaseMutationFailure> OptimizeDatabaseMaintenance::maintain(
    const OptimizeUserFS::Entry &entry, const OptimizeUserFS &fs, TuneUpTask id, std::stop_token stop) const
{
    const auto fail = [](OptimizeUserError error) {
        return std::unexpected(DatabaseMutationFailure {std::move(error), false, false});
    };
    const std::uint64_t size = entry.metadata.size;
    // The two limits work in opposite directions. A Mail or Messages database of 104,857,600 bytes
    // is already too large, while a notification database of 52,428,800 bytes is still too small.
    if ((id == TuneUpTask::shrinkMailDatabases && size > mailSizeLimit)
        || (id == TuneUpTask::trimNotifications && size < notificationMinimumSize))
        return std::pair {false, false};
    if (fixtureEvent) {
        if (auto raised = fixtureEvent({OptimizeDatabaseFixtureEvent::Kind::beforeOpen, entry.url}); !raised)
            return fail(raised.error());
    }
    const bool executing = owner.configuration.mode == OptimizeExecutionMode::executeUserScope;
    auto opened = GuardedDatabase::open(
        entry, fs, {executing ? DatabaseMode::execute : DatabaseMode::checkOnly, stop, fixtureEvent, fixtureClock});
    if (!opened)
        return fail(opened.error());
    GuardedDatabase &database = **opened;

    if (id == TuneUpTask::shrinkMailDatabases) {
        // VACUUM rebuilds the whole file, so a damaged database is turned away before its content
        // is rewritten.
        database.startPhase(10);
        auto integrity = database.text("PRAGMA integrity_check");
        if (!integrity)
            return fail(integrity.error());
        if (*integrity != "ok")
            return fail(OptimizeUserError::refused("SQLite integrity check failed; no maintenance SQL was executed."));
    }
    const auto now = std::chrono::system_clock::to_time_t(owner.environment.now());
    // Shifts the Unix time to seconds since 2001 and goes back 30 days. For a clock of
    // 1,700,000,000 that is 1,700,000,000 - 978,307,200 - 2,592,000 = 719,100,800; older records
    // are deleted.
    const std::int64_t cutoff = static_cast<std::int64_t>(now) - secondsFrom1970To2001 - notificationAge;

    if (id == TuneUpTask::eraseDownloadLog) {
        database.startPhase(5);
        auto count = database.integer("SELECT COUNT(*) FROM LSQuarantineEvent");
        if (!count)
            return fail(count.error());
        if (*count < 1)
            return std::pair {false, false};
    } else if (id == TuneUpTask::shrinkMailDatabases) {
        database.startPhase(10);
        auto free = database.integer("PRAGMA freelist_count");
        if (!free)
            return fail(free.error());
        auto pages = database.integer("PRAGMA page_count");
        if (!pages)
            return fail(pages.error());
        // At least a twentieth of the pages must be free: 4 of 100 is passed over, 6 of 100
        // qualifies. The test for 0 pages comes first because it guards the division.
        if (*pages <= 0 || static_cast<double>(*free) / static_cast<double>(*pages) < 0.05)
            return std::pair {false, false};
    }
    if (!executing)
        return std::pair {true, false};

    // Shared by both statements below, so that an error from VACUUM still reports what the DELETE
    // before it committed.
    bool committed = false;
    database.startPhase(id == TuneUpTask::eraseDownloadLog ? 10 : 20);
    const auto changing = [&](OptimizeUserError error) {
        return std::unexpected(DatabaseMutationFailure {std::move(error), true, committed});
    };
    std::optional<std::string> deletion;
    if (id == TuneUpTask::eraseDownloadLog)
        deletion = "DELETE FROM LSQuarantineEvent";
    else if (id == TuneUpTask::trimNotifications)
        deletion = "DELETE FROM record WHERE delivered_date < " + std::to_string(cutoff);
    if (deletion) {
        // sqlite3_changes64 gives the rows of the latest DELETE, so one that matched nothing does
        // not count as a change.
        auto deleted = database.execute(*deletion, [&] { committed = sqlite3_changes64(database.handle()) > 0; });
        if (!deleted)
            return changing(deleted.error());
    }
    // Deleted rows leave free pages in the file, and VACUUM is what makes it smaller. It cannot
    // run inside a transaction, so it is a separate step that may fail after the deletion has been
    // kept. Once it succeeds, the database counts as changed even if no row was deleted.
    if (auto vacuumed = database.execute("VACUUM", [&] { committed = true; }); !vacuumed)
        return changing(vacuumed.error());
    database.close();
    return std::pair {true, committed};
}

} // namespace quarnvel
