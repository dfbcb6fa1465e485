/*
 * Turns the threads in Codex's newest index database into items that say whether each chat may be
 * deleted and, if not, why. A scan picks the index with the highest number, reads its rows, probes
 * the command-line tool once for delete support and passes each row to itemOf, which fingerprints
 * the rollout and decides the hold reason. recheck takes the same path for a single thread with
 * fresh activity and a fresh probe, so its item can be compared with the earlier one. Each
 * reference carries the identity of the index file it was read from, which later steps hold
 * against the file then in place.
 */
#include "aitools/engine/AIToolCodex.h"
#include "aitools/engine/AIToolFS.h"
#include "platform/fs/AbsolutePathFS.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>

namespace quarnvel {

namespace {

// Cancellation stays apart from refusals, so callers can tell a stopped read from an index they
// must not use, and a system error keeps its code.
AIToolError fromReader(const ReadOnlySQLiteFailure &failure)
{
    switch (failure.kind) {
    case ReadOnlySQLiteFailure::Kind::cancelled:
        return AIToolError::cancelled();
    case ReadOnlySQLiteFailure::Kind::posix:
        return AIToolError::filesystem(failure.text, failure.code);
    case ReadOnlySQLiteFailure::Kind::refused:
        break;
    }
    return AIToolError::refused(failure.text);
}

bool allDigits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "state_" digits ".sqlite", and the number when it fits.
std::optional<std::uint64_t> indexNumber(std::string_view name)
{
    // "state_5.sqlite" gives 5. "state_.sqlite" has exactly the 13 characters of prefix and suffix
    // and is turned away by the length test, and "state_5.sqlite-wal" fails on its ending. Digits
    // too large for 64 bits give nothing, so such a file is passed over.
    constexpr std::string_view prefix = "state_";
    constexpr std::string_view suffix = ".sqlite";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return allDigits(digits) ? wholeNumber<std::uint64_t>(digits) : std::nullopt;
}

// Device and inode tell a file put in under the same name from the one looked at first, which the
// path alone cannot do.
struct IndexIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// A link count other than 1 is refused because the database could then also be reached and changed
// under another name.
AIToolResult<IndexIdentity> indexIdentity(const AIToolFS::Chain &folder, const std::string &name, std::uint32_t uid)
{
    const auto stat = sys::statAt(folder.last(), name);
    if (!stat || !stat->isRegular() || stat->owner != uid || stat->links != 1)
        return std::unexpected(AIToolError::refused("The Codex index identity is unverified."));
    return IndexIdentity {stat->device, stat->inode};
}

using Rows = ReadOnlySQLiteResult;

// Each call hands the reader a path and is a request of its own, so the several queries of one
// read are not bound to each other here; read compares the file's identity before and after them
// for that reason. The text and database limits apply to each request separately.
AIToolResult<Rows> query(const std::string &index, const AIToolConfiguration &configuration, std::string sql,
    std::vector<std::string> parameters, std::int64_t rows, bool recovery, std::stop_token stop)
{
    if (!configuration.readSQLite)
        return std::unexpected(AIToolError::refused("The Codex index cannot be read here; indexed chats are kept."));
    ReadOnlySQLiteRequest request {index, configuration.home, configuration.uid, std::move(sql), std::move(parameters),
        rows, AIToolCodex::indexTextBytes, AIToolCodex::indexDatabaseBytes,
        recovery ? ReadOnlySQLiteRecoveryCopy::included : ReadOnlySQLiteRecoveryCopy::omitted};
    auto result = configuration.readSQLite(request, std::move(stop));
    if (!result)
        return std::unexpected(fromReader(result.error()));
    return std::move(*result);
}

// Seconds since 1970 of a thread's last activity: the index's time or the rollout's, the later.
double lastActivity(const AIToolCodexReference &reference, const FileRecord &rollout)
{
    // An index time of 1,700,000,000,500 ms becomes 1,700,000,000.5 s. A rollout written at
    // 1,700,000,060 s is later and wins, so a chat counts as recent if either source says so.
    const double indexed = static_cast<double>(reference.updatedMilliseconds) / 1000.0;
    const double written
        = static_cast<double>(rollout.modificationSeconds) + static_cast<double>(rollout.modificationNanoseconds) / 1e9;
    return std::max(indexed, written);
}

// The first reason that applies is the one shown, so the order matters: a pinned chat reads as
// pinned even while Codex runs, and delete support is looked at last. No reason at all means the
// chat may be deleted.
std::optional<std::string> holdReason(const AIToolCodexReference &reference, double activeAt,
    const AIToolActivity &activity, int days, const AIToolConfiguration &configuration,
    AIToolCodex::Capability capability)
{
    if (reference.pinned)
        return "Pinned Codex chat; kept.";
    if (!activity.issues.empty())
        return "AI process inspection is incomplete; indexed chats are kept.";
    if (activity.activeTools.contains(AIToolID::codex))
        return "In use by Codex; quit it and rescan.";
    // With 30 days the limit is 2,592,000 seconds. A chat of 29 days is held, one of exactly 30
    // days is not, and a last activity in the future gives a negative age and is held too.
    if (secondsSince1970(configuration.now()) - activeAt < static_cast<double>(days) * 86400.0)
        return "Newer than the selected Codex retention age.";
    switch (capability) {
    case AIToolCodex::Capability::unsupported:
        return "The installed Codex CLI does not support indexed chat deletion.";
    case AIToolCodex::Capability::unconfirmed:
        return "Codex delete support could not be confirmed.";
    case AIToolCodex::Capability::supported:
        break;
    }
    return std::nullopt;
}

const std::string retentionSentence = "Choose a Codex chat retention age before reviewing indexed chats.";

// The item of one thread: its rollout fingerprinted with a digest, its hold reason decided.
AIToolResult<AIToolItem> itemOf(AIToolCodexReference reference, const AIToolRetention &retention,
    const AIToolActivity &activity, const AIToolConfiguration &configuration, AIToolCodex::Capability capability,
    std::stop_token stop)
{
    // The path is checked against the session layouts before the file is fingerprinted, so a row
    // that points elsewhere is refused without its target being digested.
    const std::string rollout = QV_TRY(AIToolCodex::rollout(reference, configuration));
    AIToolSnapshot snapshot = QV_TRY(AIToolFS::snapshot(rollout, configuration, AIToolDigest::sha256, stop));
    const auto root = snapshot.root();
    // scan returns early when Codex has no retention age, but recheck does not, so this lookup is
    // what stops a recheck without one.
    const auto days = retention.daysByTool.find(AIToolID::codex);
    if (!root || !S_ISREG(root->mode) || days == retention.daysByTool.end())
        return std::unexpected(AIToolError::refused(retentionSentence));
    const double activeAt = lastActivity(reference, *root);
    AIToolItem item;
    item.id = "codexSession:" + reference.threadID;
    item.toolID = AIToolID::codex;
    item.kind = AIToolKind::codexSession;
    item.title = "Codex \u00B7 " + (reference.title.empty() ? reference.threadID : reference.title);
    item.url = rollout;
    item.bytes = root->allocatedBytes;
    // The milliseconds are split into whole seconds and a rest in nanoseconds: 1,700,000,000,500
    // gives 1,700,000,000 and 500,000,000. The rest cannot be negative, since referenceOf admits
    // no time below 1.
    item.modifiedAt = std::max(dateFromFileTime(reference.updatedMilliseconds / 1000,
                                   reference.updatedMilliseconds % 1000 * 1'000'000),
        dateFromFileTime(root->modificationSeconds, root->modificationNanoseconds));
    item.heldReason = holdReason(reference, activeAt, activity, days->second, configuration, capability);
    item.snapshot = std::move(snapshot);
    item.ruleID = "codexIndexed";
    // Moved last, because the title, the dates and the hold reason above still read from the
    // reference.
    item.codexReference = std::move(reference);
    return item;
}

// What the probe says, with every failure but cancellation read as unconfirmed.
AIToolResult<AIToolCodex::Capability> probe(
    const AIToolConfiguration &configuration, const AIToolEnvironment &environment, std::stop_token stop)
{
    // A missing or refused executable must not fail the scan: the chats are still listed, held as
    // unconfirmed. Cancellation alone is passed on as an error.
    const auto executable = AIToolCodex::executable(configuration, environment, stop);
    if (!executable)
        return executable.error().isCancelled()
            ? std::unexpected(executable.error())
            : AIToolResult<AIToolCodex::Capability>(AIToolCodex::Capability::unconfirmed);
    if (!*executable)
        return AIToolCodex::Capability::unconfirmed;
    // Without a thread id this is the harmless support probe. A command that could not be built
    // takes the same way out as one that failed to run.
    const auto command = AIToolCodex::command(**executable, std::nullopt);
    const auto result = command ? environment.run(*command, stop) : std::unexpected(command.error());
    if (!result)
        return result.error().isCancelled()
            ? std::unexpected(result.error())
            : AIToolResult<AIToolCodex::Capability>(AIToolCodex::Capability::unconfirmed);
    return AIToolCodex::capability(*result);
}

} // namespace

AIToolResult<std::vector<std::string>> AIToolCodex::indexes(
    const AIToolConfiguration &configuration, std::stop_token stop)
{
    const std::string folder = configuration.home + "/.codex";
    const std::vector<std::string> names = QV_TRY(AIToolFS::names(folder, configuration, stop));
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const std::string &name : names) {
        if (const auto number = indexNumber(name))
            found.emplace_back(*number, folder + "/" + name);
    }
    // Sorted by number, not by name: as text "state_9.sqlite" would come before "state_10.sqlite"
    // and the older index would be taken for the newest. Callers rely on the first entry being the
    // highest.
    std::ranges::stable_sort(found, std::greater {}, &std::pair<std::uint64_t, std::string>::first);
    std::vector<std::string> urls;
    for (auto &[number, url] : found)
        urls.push_back(std::move(url));
    return urls;
}

std::optional<AIToolCodexReference> AIToolCodex::referenceOf(std::optional<std::string_view> id,
    std::optional<std::string_view> rolloutPath, std::optional<std::string_view> updated,
    std::optional<std::string_view> pinned, std::optional<std::string_view> cwd, std::optional<std::string_view> title)
{
    // Everything that identifies or protects a thread is required, and a pinned value other than
    // "0" or "1" is refused, not read as unpinned. Only cwd and title may be absent; they become
    // empty.
    if (!id || !isThreadID(*id) || !rolloutPath || !updated || !pinned || (*pinned != "0" && *pinned != "1"))
        return std::nullopt;
    // One leading sign is set aside for the digit check, while the number is parsed from the whole
    // text. "--5" and "12a" fail the check, and "-5" is turned away by the lower bound of 1.
    const std::string_view digits
        = updated->starts_with('+') || updated->starts_with('-') ? updated->substr(1) : *updated;
    if (!allDigits(digits))
        return std::nullopt;
    const auto milliseconds = wholeNumber<std::int64_t>(*updated);
    if (!milliseconds || *milliseconds < 1)
        return std::nullopt;
    AIToolCodexReference reference;
    reference.threadID = std::string(*id);
    reference.sessionLogPath = std::string(*rolloutPath);
    reference.updatedMilliseconds = *milliseconds;
    reference.pinned = *pinned == "1";
    reference.cwd = std::string(cwd.value_or(""));
    reference.title = std::string(title.value_or(""));
    return reference;
}

AIToolResult<AIToolCodex::IndexRead> AIToolCodex::read(const std::string &index,
    const std::optional<std::string> &threadID, bool recovery, std::int64_t maximumRows,
    const AIToolConfiguration &configuration, std::stop_token stop)
{
    const AIToolFS::Chain folder = QV_TRY(AIToolFS::chain(deletingLastPathComponent(index), stop));
    const std::string name = lastPathComponent(index);
    // Taken before the first query and compared again after the last, so that the rows can be tied
    // to one file.
    const IndexIdentity identity = QV_TRY(indexIdentity(folder, name, configuration.uid));
    // The smaller of the caller's limit and maximumEntries, kept between 1 and 25,000. With
    // maximumEntries at 100,000, a request for 40,000 rows is cut to 25,000 and one for 0 is
    // raised to 1.
    const std::int64_t rows
        = std::min(std::max<std::int64_t>(std::min(maximumRows, configuration.maximumEntries), 1), indexRowCeiling);

    // Asked first because selecting from a table that does not exist would be an error. An index
    // without this table is read without any backfill check.
    const Rows backfillTable = QV_TRY(query(index, configuration,
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'backfill_state'", {}, rows, false, stop));
    if (!backfillTable.rows.empty()) {
        const Rows backfill
            = QV_TRY(query(index, configuration, "SELECT status FROM backfill_state", {}, rows, false, stop));
        // An empty table counts as incomplete; it needs its own test because all_of is true for no
        // rows. One row with another status is enough to refuse, as the threads may not all be
        // listed yet.
        const bool complete = !backfill.rows.empty() && std::ranges::all_of(backfill.rows, [](const auto &row) {
            return row.find("status") == std::optional<std::string_view>("complete");
        });
        if (!complete)
            return std::unexpected(
                AIToolError::refused("The Codex index backfill is incomplete; indexed chats are kept."));
    }
    // A database without a threads table gives no column names here and so fails the required
    // columns below, before any thread is selected.
    const Rows schema
        = QV_TRY(query(index, configuration, "SELECT name FROM pragma_table_info('threads')", {}, rows, false, stop));
    std::set<std::string, std::less<>> columns;
    for (const auto &row : schema.rows) {
        if (const auto column = row.find("name"))
            columns.emplace(*column);
    }
    for (const std::string_view required : {"id", "rollout_path", "updated_at_ms", "is_pinned", "cwd"}) {
        if (!columns.contains(required))
            return std::unexpected(AIToolError::refused("The Codex index schema is unsupported."));
    }
    // An older or newer index without titles is still usable; itemOf then shows the thread id
    // instead.
    const bool titled = columns.contains("title");
    std::string sql = "SELECT id, rollout_path, updated_at_ms, is_pinned, cwd";
    sql += titled ? ", title FROM threads" : " FROM threads";
    std::vector<std::string> parameters;
    // The id is bound as a parameter and never becomes part of the SQL text. An absent thread
    // gives no rows and no error, which the proof of a deletion depends on.
    if (threadID) {
        sql += " WHERE id = ? LIMIT 1";
        parameters.push_back(*threadID);
    }
    Rows threads = QV_TRY(query(index, configuration, std::move(sql), std::move(parameters), rows, recovery, stop));

    IndexRead result;
    result.rows.reserve(threads.rows.size());
    std::set<std::string, std::less<>> seen;
    const AIToolAncestors ancestors(folder.identities());
    for (const auto &row : threads.rows) {
        // A row that fails its checks, or an id seen before, refuses the whole read. Skipping it
        // would present a doubtful index as a complete list.
        auto reference = referenceOf(row.find("id"), row.find("rollout_path"), row.find("updated_at_ms"),
            row.find("is_pinned"), row.find("cwd"), titled ? row.find("title") : std::nullopt);
        if (!reference || !seen.insert(reference->threadID).second)
            return std::unexpected(AIToolError::refused("The Codex index contains an unverified session identity."));
        reference->index = index;
        reference->indexDevice = identity.device;
        reference->indexInode = identity.inode;
        reference->indexAncestors = ancestors;
        result.rows.push_back(std::move(*reference));
    }
    threads.rows = {}; // the references hold what is needed; the text goes before the checks below
    if (auto verified = folder.verify(); !verified)
        return std::unexpected(verified.error());
    // Had the file been swapped between two queries, the schema could come from one database and
    // the rows from another. The recovery image is handed out only once this has passed.
    const auto after = indexIdentity(folder, name, configuration.uid);
    if (!after || after->device != identity.device || after->inode != identity.inode)
        return std::unexpected(AIToolError::refused("The Codex index was replaced during inspection."));
    if (recovery)
        result.recoveryImage = std::move(threads.recoveryImage);
    return result;
}

AIToolResult<std::string> AIToolCodex::rollout(
    const AIToolCodexReference &reference, const AIToolConfiguration &configuration)
{
    if (!AbsolutePathFS::validAbsolute(reference.sessionLogPath) || !isThreadID(reference.threadID))
        return std::unexpected(AIToolError::refused("The indexed rollout path is not normalized."));
    const std::vector<std::string> components = QV_TRY(AIToolFS::relative(reference.sessionLogPath, configuration));
    const auto named = [&](const std::string &file) {
        // The file name must end in the row's own thread id, as in "rollout-2025-01-02T03-04-05-"
        // followed by the id and ".jsonl", so a row cannot lead to the rollout of another thread.
        return file.starts_with("rollout-") && file.ends_with("-" + reference.threadID + ".jsonl");
    };
    // Archived rollouts lie flat, three components from ".codex" to the file. Dated ones have six,
    // as in .codex/sessions/2025/01/02 and the file. The exact counts rule out anything nested
    // deeper.
    const bool archived = components.size() == 3 && components[0] == ".codex" && components[1] == "archived_sessions"
        && named(components[2]);
    // Dated folders: ASCII digits only, where the Part allows any numeric character.
    const bool dated = components.size() == 6 && components[0] == ".codex" && components[1] == "sessions"
        && allDigits(components[2]) && allDigits(components[3]) && allDigits(components[4]) && named(components[5]);
    if (!archived && !dated)
        return std::unexpected(
            AIToolError::refused("The indexed rollout is outside the exact supported Codex session layout."));
    return reference.sessionLogPath;
}

AIToolResult<std::vector<AIToolItem>> AIToolCodex::scan(const AIToolRetention &retention,
    const AIToolActivity &activity, const AIToolConfiguration &configuration, const AIToolEnvironment &environment,
    std::int64_t maximumItems, std::stop_token stop)
{
    if (!retention.daysByTool.contains(AIToolID::codex))
        return std::vector<AIToolItem> {};
    const std::vector<std::string> found = QV_TRY(indexes(configuration, stop));
    if (found.empty())
        return std::vector<AIToolItem> {};
    // Tested here because read would raise a limit of 0 to one row. With no index present the
    // empty list above is returned, whatever the budget.
    if (maximumItems < 1)
        return std::unexpected(AIToolError::refused("The AI discovery budget is exhausted; indexed chats are kept."));
    IndexRead index = QV_TRY(read(found.front(), std::nullopt, false, maximumItems, configuration, stop));
    Capability capability = Capability::unconfirmed;
    // The tool is not started while Codex is active or the process inspection has gaps. The value
    // left at unconfirmed is never shown then, as holdReason stops at the earlier reason.
    if (activity.issues.empty() && !activity.activeTools.contains(AIToolID::codex))
        capability = QV_TRY(probe(configuration, environment, stop));
    std::vector<AIToolItem> items;
    items.reserve(index.rows.size());
    // Rollouts share a few dated folders: the items of one folder keep one ancestor list.
    std::map<std::string, AIToolAncestors, std::less<>> folders;
    for (AIToolCodexReference &reference : index.rows) {
        AIToolItem item = QV_TRY(itemOf(std::move(reference), retention, activity, configuration, capability, stop));
        // The first item of a folder finds an empty entry and fills it; later items with an equal
        // list take over the known one. The lists are compared, not just the paths, because a
        // folder replaced during the scan keeps its path but not its identity, and its items must
        // keep what was really seen.
        if (AIToolAncestors &ancestors = item.snapshot->ancestors; !ancestors.empty()) {
            AIToolAncestors &known = folders[ancestors.back().path];
            if (known == ancestors)
                ancestors = known;
            else
                known = ancestors;
        }
        items.push_back(std::move(item));
    }
    return items;
}

AIToolResult<AIToolItem> AIToolCodex::recheck(const AIToolItem &item, const AIToolRetention &retention,
    const AIToolConfiguration &configuration, const AIToolEnvironment &environment, std::stop_token stop)
{
    const AIToolError changed = AIToolError::refused("The reviewed Codex index or thread changed.");
    if (!item.codexReference)
        return std::unexpected(changed);
    const AIToolCodexReference &reviewed = *item.codexReference;
    const std::vector<std::string> found = QV_TRY(indexes(configuration, stop));
    // A newer index makes the old one stale even if the thread's row in it is unchanged.
    if (found.empty() || found.front() != reviewed.index)
        return std::unexpected(changed);
    const IndexRead index
        = QV_TRY(read(reviewed.index, reviewed.threadID, false, indexRowCeiling, configuration, stop));
    if (index.rows.empty() || index.rows.front() != reviewed)
        return std::unexpected(changed);
    // Activity is inspected anew, since Codex may have been opened after the scan. What scan
    // records as a hold reason, an active Codex or an incomplete inspection, is an error here.
    const AIToolActivity activity = QV_TRY(environment.activity(stop));
    const AIToolError quit
        = AIToolError::refused("Quit Codex and confirm an official supported CLI before cleaning indexed chats.");
    if (!activity.issues.empty() || activity.activeTools.contains(AIToolID::codex))
        return std::unexpected(quit);
    const std::optional<std::string> executable = QV_TRY(AIToolCodex::executable(configuration, environment, stop));
    if (!executable)
        return std::unexpected(quit);
    const ChildCommand command = QV_TRY(AIToolCodex::command(*executable, std::nullopt));
    // A probe that cannot run is an error too, where scan would go on with unconfirmed. A probe
    // that runs but shows no support still yields an item with a hold reason, so callers must look
    // at heldReason even on success.
    const ChildCommandResult result = QV_TRY(environment.run(command, stop));
    return itemOf(index.rows.front(), retention, activity, configuration, capability(result), stop);
}

} // namespace quarnvel
