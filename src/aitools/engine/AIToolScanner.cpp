/*
 * Goes through the catalog's places under the home folder and gathers what it finds into one
 * sorted scan result. A Pass reads the running tools once and then runs its units in a fixed
 * order; most of them list names and hand each to candidate, which has it inspected and stores an
 * item or an issue. Chats of the Codex index come as finished items from their own scan. The units
 * share one counter, so an early unit can use up what later ones may inspect. recheck puts a
 * single known item through the same inspection, with a fresh reading of the running tools.
 */
#include "aitools/engine/AIToolScanner.h"

#include "aitools/engine/AIToolCatalog.h"
#include "aitools/engine/AIToolCodex.h"
#include "aitools/engine/AIToolFS.h"
#include "aitools/engine/AIToolInspection.h"
#include "foundation/BrowserCacheName.h"
#include "foundation/StandardStringOrder.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>

namespace quarnvel {

namespace {

const std::string limitSentence = "AI discovery limit reached; uninspected data is kept.";

// The working state of one scan: the one budget counter, the items and issues in the order met.
class Pass {
public:
    // Keeps references to the scanner's configuration, the retention and the progress callback, so
    // a Pass must not outlive the call that made it.
    Pass(const AIToolScanner &scanner, const AIToolRetention &retention, const AIToolScanner::Progress &progress,
        std::stop_token stop)
        : m_configuration(scanner.configuration)
        , m_inspection {scanner.configuration, scanner.environment}
        , m_retention(retention)
        , m_progress(progress)
        , m_stop(std::move(stop))
    {
    }

    AIToolResult<AIToolScanResult> run()
    {
        auto activity = m_inspection.environment.activity(m_stop);
        if (!activity && activity.error().isCancelled())
            return std::unexpected(activity.error());
        // Failing to read the running tools does not end the scan. The message becomes an issue of
        // the activity, which marks the inventory as incomplete, and the items are still listed.
        m_activity = activity ? std::move(*activity) : AIToolActivity {{}, {activity.error().message()}};
        for (const std::string &sentence : m_activity.issues)
            m_issues.push_back({m_configuration.home, sentence});

        // The order has effects: units that come first draw on the budget first, and when two
        // items share an id, result keeps the one met first.
        QV_TRY_VOID(caches());
        QV_TRY_VOID(codexTemporary());
        QV_TRY_VOID(partitions());
        QV_TRY_VOID(versions());
        QV_TRY_VOID(histories());
        QV_TRY_VOID(worktrees());
        QV_TRY_VOID(codexChats());
        return result();
    }

private:
    // The candidate step; only cancellation and the budget refusal leave it.
    AIToolResult<void> candidate(AIToolID tool, AIToolKind kind, const std::string &relative, const std::string &title,
        const std::string &rule, const AIToolInspection::Pinned *pinned = nullptr)
    {
        if (m_stop.stop_requested())
            return std::unexpected(AIToolError::cancelled());
        // Tested before the item's records are known, so the counter can pass the limit. With a
        // limit of 100 and 99 inspected, an item with 5 records brings it to 105, and the next
        // candidate is refused. That is why the remainders computed elsewhere are clamped at 0.
        if (m_inspected >= m_configuration.maximumTotalEntries)
            return std::unexpected(AIToolError::refused(limitSentence));
        ++m_inspected;
        const std::string url = m_configuration.home + "/" + relative;
        if (m_progress)
            m_progress(AIToolProgress {std::string(AIToolScanner::phrase(kind)), url, m_inspected});
        // Each candidate gets the one reading made at the start of the scan, whereas recheck reads
        // anew.
        const auto activity = [this]() -> AIToolResult<const AIToolActivity *> { return &m_activity; };
        auto item = m_inspection.inspect({tool, kind, url, title, rule}, m_retention, activity, m_stop, pinned);
        if (item) {
            m_inspected += item->snapshot ? std::ssize(item->snapshot->records) : 0;
            m_items.push_back(std::move(*item));
        } else if (item.error().isCancelled()) {
            return std::unexpected(item.error());
        } else if (!item.error().isAbsent()) {
            // A location that does not exist is left out without an issue, though it has used one
            // step of the budget. Other failures are noted here and the scan goes on.
            m_issues.push_back({url, item.error().message()});
        }
        return {};
    }

    // A unit's end: cancellation ends the scan, anything else is the unit's one issue.
    AIToolResult<void> settle(const AIToolResult<void> &unit, std::string path)
    {
        if (unit)
            return {};
        if (unit.error().isCancelled())
            return unit;
        m_issues.push_back({std::move(path), unit.error().message()});
        return {};
    }

    // A missing folder reads as an empty list, so a tool that was never installed causes no issue.
    AIToolResult<std::vector<std::string>> list(const std::string &relative)
    {
        auto names = AIToolFS::names(m_configuration.home + "/" + relative, m_configuration, m_stop);
        if (!names && names.error().isAbsent())
            return std::vector<std::string> {};
        return names;
    }

    // The rows are fixed paths, so nothing is listed first and candidate drops those that do not
    // exist. No settle stands in between: a refusal at the limit goes straight back to run.
    AIToolResult<void> caches()
    {
        for (const AIToolCatalog::Cache &row : AIToolCatalog::caches(m_configuration.places()))
            QV_TRY_VOID(candidate(row.tool, AIToolKind::cache, row.path, row.title, "cache:" + row.path));
        return {};
    }

    AIToolResult<void> codexTemporary()
    {
        const std::string folder = ".codex/.tmp";
        // The lambda confines the early returns of the QV_TRY macros to this unit, so settle can
        // turn an error into an issue before it reaches run. The units below use the same pattern.
        const auto unit = [&]() -> AIToolResult<void> {
            for (const std::string &name : QV_TRY(list(folder))) {
                if (!AIToolCatalog::validComponent(name) || name == "marketplaces" || name == "bundled-marketplaces"
                    || name.ends_with(".lock"))
                    continue;
                QV_TRY_VOID(
                    candidate(AIToolID::codex, AIToolKind::cache, folder + "/" + name, "Codex Temp", "codexTemp"));
            }
            return {};
        };
        return settle(unit(), folder);
    }

    AIToolResult<void> partitions()
    {
        for (const AIToolCatalog::PartitionRoot &row : AIToolCatalog::partitionRoots(m_configuration.places())) {
            const std::string &root = row.root;
            const auto unit = [&]() -> AIToolResult<void> {
                for (const std::string &partition : QV_TRY(list(root))) {
                    if (!AIToolCatalog::validComponent(partition) || partition.starts_with('.'))
                        continue;
                    // Each partition is paired with each cache folder without looking whether it
                    // exists: 3 partitions and 4 folders make 12 candidates, each counted, and the
                    // absent ones vanish in candidate.
                    for (const std::string_view folder : rebuildableBrowserCaches()) {
                        QV_TRY_VOID(
                            candidate(row.tool, AIToolKind::cache, root + "/" + partition + "/" + std::string(folder),
                                row.title + " " + browserCacheName(folder), "partition:" + root));
                    }
                }
                return {};
            };
            // Settled per root, so one unreadable root leaves the others to be scanned.
            QV_TRY_VOID(settle(unit(), root));
        }
        return {};
    }

    AIToolResult<void> versions()
    {
        for (const AIToolCatalog::Version &row : AIToolCatalog::versions()) {
            const std::string path(row.path);
            const auto unit = [&]() -> AIToolResult<void> {
                for (const std::string &name : QV_TRY(list(path))) {
                    // Only the form of the name is tested. Versions are not compared here, so the
                    // newest is handed over too, and inspect decides what may be offered.
                    if (!AIToolCatalog::isVersionName(name))
                        continue;
                    QV_TRY_VOID(candidate(row.tool, AIToolKind::oldVersion, path + "/" + name,
                        std::string(title(row.tool)) + " " + name, "version:" + path));
                }
                return {};
            };
            QV_TRY_VOID(settle(unit(), path));
        }
        return {};
    }

    AIToolResult<void> histories()
    {
        for (const AIToolCatalog::FileSession &row : AIToolCatalog::fileSessions()) {
            // Without a retention entry the tool's chats are not even looked for.
            if (!m_retention.daysByTool.contains(row.tool))
                continue;
            // Set anew for each row: what is left of the total, but at most maximumEntries. With a
            // total of 1000, 940 inspected and maximumEntries 200, the row gets 60; with 1050
            // inspected it gets 0, and history refuses at once.
            m_historyLimit = std::min(std::max<std::int64_t>(0, m_configuration.maximumTotalEntries - m_inspected),
                m_configuration.maximumEntries);
            const std::string path(row.path);
            QV_TRY_VOID(settle(history(row, path), path));
        }
        return {};
    }

    // The chats below one row's folder: the folder pinned from "/", the walk's folders below
    // it pinned by their parents, and each chat judged relative to its folder with the
    // identities of every folder down to it.
    class HistoryWalk final : public TreeVisitor {
    public:
        // Holds references to the row, the path and the chain, all of which must live until the
        // walk has ended.
        HistoryWalk(Pass &pass, const AIToolCatalog::FileSession &row, const std::string &path,
            const AIToolFS::Chain &chain)
            : m_pass(pass)
            , m_row(row)
            , m_path(path)
            , m_chain(chain)
        {
        }

        // The callbacks can return only a step, so the reason for stopping is left here for
        // history to pick up. It stays a success unless fail replaces it.
        AIToolResult<void> result;

        WalkStep entered(const WalkFolder &folder, int /*fd*/) override
        {
            if (m_pass.m_historyLimit < 1)
                return fail(
                    AIToolError::refused("Personal-history discovery limit reached; uninspected chats are kept."));
            if (folder.stat.owner != m_pass.m_configuration.uid)
                return fail(AIToolError::refused("The AI discovery directory is not owned by this account."));
            // Asked again for each folder entered, so a change in the pinned chain is noticed in
            // the middle of a walk too.
            if (auto verified = m_chain.verify(); !verified)
                return fail(verified.error());
            // The row's own folder starts from the chain's identities; a lower one copies its
            // parent's list and adds itself, so a/b carries the chain, then a, then b. The cast
            // fits because the parent's data was set by this same method when the parent was
            // entered.
            std::vector<FolderIdentity> identities = folder.parent
                ? static_cast<const AIToolAncestors *>(folder.parent->data.get())->list()
                : m_chain.identities();
            if (folder.parent)
                identities.push_back(FolderIdentity::fromStat(identities.back().path + "/" + folder.name, folder.stat));
            folder.data = std::make_shared<AIToolAncestors>(std::move(identities));
            return WalkStep::descend;
        }

        std::optional<std::int64_t> namesBound(const WalkFolder & /*folder*/) override
        {
            return m_pass.m_configuration.maximumEntries;
        }

        bool admits(const WalkFolder & /*folder*/, const std::string &name) override
        {
            return !name.starts_with('.') && AIToolCatalog::validComponent(name);
        }

        WalkStep visit(const WalkEntry &entry) override
        {
            // Every visited entry counts, also folders and files that are then skipped. With a
            // limit of 2 the third entry fails, and a folder that took the last step is refused
            // when it is entered.
            if (--m_pass.m_historyLimit < 0)
                return fail(AIToolError::refused("Personal-history discovery limit reached."));
            const auto &stat = entry.stat;
            // Entries of other owners are passed over in silence here, while entered ends the walk
            // when the folder itself belongs to someone else.
            if (!stat || stat->owner != m_pass.m_configuration.uid)
                return WalkStep::skip;
            const WalkFolder &folder = *entry.folder;
            // A chat in a/b/c is still found, but a folder inside a/b/c is not entered.
            if (stat->isDirectory())
                return folder.depth < 3 ? WalkStep::descend : WalkStep::skip;
            const std::string &name = entry.name;
            // ".jsonl" alone has 6 characters, so at least one must stand before it; that part,
            // "a" for "a.jsonl", goes into the title.
            if (!stat->isRegular() || name.size() <= 6 || !name.ends_with(".jsonl"))
                return WalkStep::skip;
            const auto *ancestors = static_cast<const AIToolAncestors *>(folder.data.get());
            // Borrows the descriptor, the name and the identities for this one call; folder.data
            // keeps the identities alive meanwhile.
            const AIToolInspection::Pinned pinned {entry.folderFd, name, ancestors};
            const std::string rowPath(m_row.path);
            // An error here means cancellation or a spent total budget, so the walk stops. Trouble
            // with a single chat has already become an issue in candidate.
            if (auto found = m_pass.candidate(m_row.tool, m_row.kind, m_path + "/" + folder.relativeOf(name),
                    std::string(title(m_row.tool)) + " \u00B7 " + name.substr(0, name.size() - 6),
                    "history:" + rowPath, &pinned);
                !found)
                return fail(found.error());
            return WalkStep::skip;
        }

        WalkStep failed(const WalkFailure &failure) override
        {
            switch (failure.kind) {
            case WalkFailureKind::children:
            case WalkFailureKind::cut:
            case WalkFailureKind::entries:
            case WalkFailureKind::depth:
                return fail(AIToolError::from(AbsolutePathFS::entryLimitReached()));
            case WalkFailureKind::listing:
                return fail(AIToolError::from(AbsolutePathFS::listingFailed(failure.error)));
            case WalkFailureKind::open:
            case WalkFailureKind::changed:
                break;
            }
            // A changed folder is reported as ESTALE in place of the failure's own error code.
            const int code = failure.kind == WalkFailureKind::changed ? ESTALE : failure.error;
            const AIToolError error = AIToolError::filesystem("Cannot pin an AI parent without following links.", code);
            // A folder that is gone by the time it is opened is skipped. Other errors end this
            // row's walk, but the chats found before stay in the list.
            return error.isAbsent() ? WalkStep::skip : fail(error);
        }

    private:
        WalkStep fail(AIToolError error)
        {
            result = std::unexpected(std::move(error));
            return WalkStep::stop;
        }

        Pass &m_pass;
        const AIToolCatalog::FileSession &m_row;
        const std::string &m_path;
        const AIToolFS::Chain &m_chain;
    };

    // One chat row's folder and the folders below it, down to three levels.
    AIToolResult<void> history(const AIToolCatalog::FileSession &row, const std::string &path)
    {
        if (m_historyLimit < 1)
            return std::unexpected(
                AIToolError::refused("Personal-history discovery limit reached; uninspected chats are kept."));
        const std::string folder = m_configuration.home + "/" + path;
        auto chain = AIToolFS::chain(folder, m_stop);
        // A missing history folder counts as success with no chats. The chain must stay alive
        // during the walk, which starts from its last folder.
        if (!chain)
            return chain.error().isAbsent() ? AIToolResult<void>() : std::unexpected(chain.error());
        HistoryWalk walk(*this, row, path, *chain);
        TreeWalkOptions options;
        // With a fixed order of names, the same folders reach the limit at the same chat.
        options.order = namesByBytes;
        options.leaves = false;
        // The walk can notice a stop by itself, without a callback having set a result, so
        // cancellation is reported separately.
        if (TreeWalk::runOpened(chain->last(), folder, walk, options, m_stop) == WalkEnd::cancelled)
            return std::unexpected(AIToolError::cancelled());
        return walk.result;
    }

    AIToolResult<void> worktrees()
    {
        for (const AIToolCatalog::Worktree &row : AIToolCatalog::worktrees()) {
            const std::string path(row.path);
            const auto unit = [&]() -> AIToolResult<void> {
                for (const std::string &name : QV_TRY(list(path))) {
                    if (!AIToolCatalog::validComponent(name) || name.starts_with('.'))
                        continue;
                    QV_TRY_VOID(candidate(row.tool, AIToolKind::worktree, path + "/" + name,
                        std::string(title(row.tool)) + " worktree \u00B7 " + name, "worktree:" + path));
                }
                return {};
            };
            QV_TRY_VOID(settle(unit(), path));
        }
        return {};
    }

    AIToolResult<void> codexChats()
    {
        if (!m_retention.daysByTool.contains(AIToolID::codex))
            return {};
        // These items bypass candidate and do not raise m_inspected. That has no effect while this
        // is the last unit; one added after it would find the budget too large.
        auto chats = AIToolCodex::scan(m_retention, m_activity, m_configuration, m_inspection.environment,
            std::max<std::int64_t>(0, m_configuration.maximumTotalEntries - m_inspected), m_stop);
        if (!chats) {
            if (chats.error().isCancelled())
                return std::unexpected(chats.error());
            if (!chats.error().isAbsent())
                m_issues.push_back({m_configuration.home + "/.codex", chats.error().message()});
            return {};
        }
        std::ranges::move(*chats, std::back_inserter(m_items));
        return {};
    }

    // Moves the items and issues out of the Pass, so it can be called only once.
    AIToolScanResult result()
    {
        // The first item of an id stays; the list is thinned in place, as it may be large.
        std::vector<bool> duplicate(m_items.size());
        {
            // The set holds views into the ids, so the flags are worked out before any item moves.
            // Erasing while filling the set would leave views to shifted strings.
            std::set<std::string_view> seen;
            for (std::size_t i = 0; i < m_items.size(); ++i)
                duplicate[i] = !seen.insert(m_items[i].id).second;
        }
        std::size_t index = 0;
        // The predicate ignores its argument and takes the flags by position. index is captured by
        // reference, so copies of the lambda share one count.
        std::erase_if(m_items, [&](const AIToolItem &) { return duplicate[index++]; });
        std::vector<AIToolItem> items = std::move(m_items);
        // In place: a merge buffer would double the largest list of the scan.
        std::ranges::sort(items, [](const AIToolItem &a, const AIToolItem &b) {
            // The band of the kind comes first and the path decides only within a band.
            if (band(a.kind) != band(b.kind))
                return band(a.kind) < band(b.kind);
            return standardCompare(a.url, b.url) < 0;
        });
        std::map<AIToolID, std::int64_t> totals;
        // Held items are counted as well, so a footprint can exceed what may be removed.
        for (const AIToolItem &item : items)
            totals[item.toolID] += item.bytes;
        std::vector<AIToolFootprint> tools;
        for (const auto &[tool, bytes] : totals)
            tools.push_back({tool, bytes});
        // Ordered by the displayed title; the map gave the order of the enum values.
        std::ranges::sort(tools,
            [](const AIToolFootprint &a, const AIToolFootprint &b) { return title(a.toolID) < title(b.toolID); });
        return AIToolScanResult {Uuid::random(), m_configuration.namespaceIdentity(), m_retention, std::move(tools),
            std::move(items), std::move(m_issues), m_configuration.now()};
    }

    const AIToolConfiguration &m_configuration;
    AIToolInspection m_inspection;
    const AIToolRetention &m_retention;
    const AIToolScanner::Progress &m_progress;
    std::stop_token m_stop;
    // Filled once by run and then lent to each inspection by pointer, so it must not change while
    // the units run.
    AIToolActivity m_activity;
    // Candidates tried plus the records in their snapshots, the figure compared with
    // maximumTotalEntries.
    std::int64_t m_inspected = 0;
    // Entries the current history row may still visit, separate from m_inspected because many of
    // them never become candidates.
    std::int64_t m_historyLimit = 0;
    std::vector<AIToolItem> m_items;
    std::vector<ScanIssue> m_issues;
};

} // namespace

std::string_view AIToolScanner::phrase(AIToolKind kind)
{
    switch (kind) {
    case AIToolKind::cache:
        return "Caches and temp files";
    case AIToolKind::oldVersion:
        return "Previous versions";
    case AIToolKind::session:
    case AIToolKind::codexSession:
        return "Chats";
    case AIToolKind::archive:
        return "Saved transcripts";
    case AIToolKind::worktree:
        return "Finished coding branches (worktrees)";
    case AIToolKind::unusedTool:
        return "Unused tools";
    case AIToolKind::leftover:
        return "Files from uninstalled tools";
    case AIToolKind::databaseMaintenance:
        return "Database maintenance";
    case AIToolKind::localModel:
        return "Unused local models";
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn about a kind left out.
    return "Caches and temp files";
}

AIToolResult<AIToolScanResult> AIToolScanner::scan(
    const AIToolRetention &retention, const Progress &progress, std::stop_token stop) const
{
    QV_TRY_VOID(configuration.validate());
    if (!environment.belongsTo(configuration))
        return std::unexpected(
            AIToolError::refused("AI fixtures require explicit contained activity and command dependencies."));
    return Pass(*this, retention, progress, std::move(stop)).run();
}

// For callers that need only the item; the reading of the running tools is dropped.
AIToolResult<AIToolItem> AIToolScanner::recheck(
    const AIToolItem &item, const AIToolRetention &retention, std::stop_token stop) const
{
    std::optional<AIToolActivity> activity;
    return recheck(item, retention, activity, stop);
}

// activity is an output: it holds the reading if the inspection asked for one. It stays empty for
// a Codex chat and for an item held before that point, and AIToolRemoval::handle then makes its
// own reading if it still needs one.
AIToolResult<AIToolItem> AIToolScanner::recheck(const AIToolItem &item, const AIToolRetention &retention,
    std::optional<AIToolActivity> &activity, std::stop_token stop) const
{
    // Cleared first, so a reading left from an earlier call cannot pass for a new one.
    activity.reset();
    QV_TRY_VOID(configuration.validate());
    if (!environment.belongsTo(configuration))
        return std::unexpected(AIToolError::refused("AI execution dependencies belong to another environment."));
    if (item.kind == AIToolKind::codexSession)
        return AIToolCodex::recheck(item, retention, configuration, environment, stop);
    // The pointer leads into the caller's optional, which outlives the inspection.
    const auto read = [&]() -> AIToolResult<const AIToolActivity *> {
        activity = QV_TRY(environment.activity(stop));
        return &*activity;
    };
    // The old snapshot and held reason are not passed on, so the result is judged afresh and
    // comparing it with the old item is up to the caller.
    return AIToolInspection {configuration, environment}.inspect(
        {item.toolID, item.kind, item.url, item.title, item.ruleID}, retention, read, stop);
}

} // namespace quarnvel
