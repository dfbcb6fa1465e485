/*
 * Finds items under a set of root folders whose names contain a text. The trimmed text first goes
 * to an optional index function, and its paths are filtered, looked up on disk and put into a
 * table keyed by path. The walk then works on that same table, adding what the index missed until
 * the limit leaves no room. Ranking happens on copies, for the interim reports and once more for
 * the final outcome. The index function itself is built separately, around a command runner whose
 * NUL-separated output it splits into paths.
 */
#include "analyze/engine/FileSearch.h"

#include "analyze/engine/FileSearchNameRule.h"
#include "analyze/engine/FileSearchWalk.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/SystemTools.h"
#include "platform/MountTable.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace quarnvel {

namespace {

constexpr std::string_view locateTool = "/usr/bin/plocate";

// Strips only ASCII white space; other bytes, such as a UTF-8 no-break space, stay part of the
// text.
std::string trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string lastComponent(const std::string &path)
{
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
    return path.substr(path.rfind('/') + 1);
}

// Strictly below: a root is not within itself. The byte after the prefix must be a slash, so
// "/data/ab" is not within "/data/a".
bool isWithin(const std::string &path, const std::string &root)
{
    // "/" already ends in the slash the general test looks for at path[root.size()], so "/usr"
    // would fail there.
    if (root == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// The Trash info folders a search reaches: the home Trash's and each external volume's.
// Their files describe trashed items and are no results of their own.
struct TrashInfoFolders {
    std::vector<std::string> paths;
    // Filled in step with paths. Identities recognize a folder however its path is spelled; paths
    // serve where no look-up is allowed.
    std::vector<RawStat> identities;

    explicit TrashInfoFolders(const AnalyzeScanConfiguration &configuration)
    {
        const TrashLocation trash(configuration.trashFolder(), configuration.uid(), productionMountTable);
        const auto add = [&](const SysResult<TrashFolder> &folder) {
            // A Trash that does not exist or cannot be opened adds nothing, and existingOnly keeps
            // the search from creating one.
            if (!folder)
                return;
            if (const auto status = sys::fstat(folder->info.get())) {
                paths.push_back(folder->infoPath);
                identities.push_back(*status);
            }
        };
        add(trash.homeFolder(TrashLocation::Creation::existingOnly));
        for (const FileUrl &volume : configuration.externalVolumes())
            add(trash.volumeFolder(volume.path, TrashLocation::Creation::existingOnly));
    }

    [[nodiscard]] bool holds(const RawStat &folder) const
    {
        return std::any_of(
            identities.begin(), identities.end(), [&](const RawStat &info) { return folder.sameObject(info); });
    }
    // For a path that may not be looked at: it is one of the folders or directly inside one.
    [[nodiscard]] bool holdsPath(const std::string &path) const
    {
        const std::string parent = FileUrl::file(path).parent().path;
        return std::any_of(
            paths.begin(), paths.end(), [&](const std::string &info) { return path == info || parent == info; });
    }
};

// Prefix hits first, then larger ones, then by path; cut to the limit.
std::vector<FileSearchHit> ranked(
    const std::map<std::string, FileSearchHit> &table, const FileSearchNameRule &rule, std::size_t limit)
{
    // The prefix test runs once per hit here, not in every comparison. The pointers lead into
    // table, which must not change until the hits are copied out.
    std::vector<std::pair<bool, const FileSearchHit *>> order;
    order.reserve(table.size());
    for (const auto &[path, hit] : table)
        order.emplace_back(rule.begins(lastComponent(path)), &hit);
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first;
        // Folders and hits not looked at have no size and rank as 0 bytes, after any larger file
        // of the same prefix group.
        const std::int64_t left = a.second->size.value_or(0);
        const std::int64_t right = b.second->size.value_or(0);
        if (left != right)
            return left > right;
        return a.second->url.path < b.second->url.path;
    });
    std::vector<FileSearchHit> hits;
    for (const auto &[prefix, hit] : order) {
        if (hits.size() >= limit)
            break;
        hits.push_back(*hit);
    }
    return hits;
}

} // namespace

bool FileSearch::nameMatches(std::string_view name, std::string_view query)
{
    return FileSearchNameRule(query).matches(name);
}

std::size_t FileSearch::characterCount(std::string_view text)
{
    const icu::UnicodeString unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator, code points are counted instead, so a letter with a separate
    // combining accent then counts as two.
    if (U_FAILURE(status))
        return static_cast<std::size_t>(unicode.countChar32());
    breaks->setText(unicode);
    std::size_t count = 0;
    // first() stands at the start of the text, and each next() moves to the end of one cluster, so
    // "ab" gives 2 and an empty text 0.
    for (breaks->first(); breaks->next() != icu::BreakIterator::DONE;)
        ++count;
    return count;
}

std::vector<FileUrl> FileSearch::roots() const
{
    // The order matters: run walks the roots in it, so earlier roots take the room left under the
    // limit first.
    std::vector<FileUrl> list {configuration.home()};
    if (configuration.shared())
        list.push_back(*configuration.shared());
    list.push_back(configuration.applications());
    list.push_back(configuration.library());
    list.insert(list.end(), configuration.externalVolumes().begin(), configuration.externalVolumes().end());
    return list;
}

FileSearchOutcome FileSearch::run(std::stop_token stop) const
{
    const std::string text = trimmed(query);
    FileSearchOutcome outcome;
    // Counted after trimming: " a " holds one character and returns an empty outcome that is not
    // marked as stopped.
    if (characterCount(text) < minimumCharacters)
        return outcome;
    const std::vector<FileUrl> searched = roots();
    const TrashInfoFolders trashInfo(configuration);
    const auto inTrashInfo = [&](const RawStat &own, const std::string &path) {
        // Spares a second look-up, of the parent, for each index path when there is no info
        // folder.
        if (trashInfo.identities.empty())
            return false;
        if (trashInfo.holds(own))
            return true;
        const auto parent = sys::statAt(AT_FDCWD, FileUrl::file(path).parent().path);
        return parent && trashInfo.holds(*parent);
    };
    const FileSearchNameRule rule(text);
    std::map<std::string, FileSearchHit> table;
    // The index answers for every root at once; its paths are kept only below a root and
    // are looked at on disk, so a stale database lists nothing that is gone.
    if (std::optional<std::vector<std::string>> paths
        = index && !stop.stop_requested() ? index(text, stop) : std::nullopt) {
        // Set even when the index answered with no paths; only an index that is absent, failed or
        // not asked leaves the source as walk.
        outcome.source = FileSearchSource::index;
        for (const std::string &path : *paths) {
            // Filling the table here leaves the walk no room, so full() ends the loop over the
            // roots before the first one.
            if (table.size() >= limit)
                break;
            const bool below = std::any_of(
                searched.begin(), searched.end(), [&](const FileUrl &root) { return isWithin(path, root.path); });
            // The name is tested again by the search's own rule, so index hits and walk hits
            // satisfy the same one.
            if (!below || !rule.matches(lastComponent(path)))
                continue;
            // An excluded path must not be touched on disk, so it is listed without size or date,
            // and the Trash test goes by its spelling alone.
            if (configuration.excludedBeforeLookup(FileUrl::file(path))) {
                if (!trashInfo.holdsPath(path))
                    table.insert_or_assign(
                        path, FileSearchHit {FileUrl::file(path), false, std::nullopt, std::nullopt});
                continue;
            }
            const auto status = sys::statAt(AT_FDCWD, path);
            if (status && !inTrashInfo(*status, path))
                table.insert_or_assign(path, FileSearchWalk::hitOf(*status, path));
        }
    }

    // Must be built after the index's hits are in: the walk takes its room from the table's size
    // at construction. With a limit of 500 and 120 index hits, it may add 380.
    FileSearchWalk walk({*this, rule, [&](const RawStat &folder) { return trashInfo.holds(folder); },
                            [&](const FileSearchWalk::Table &hits) {
                                if (found)
                                    found(ranked(hits, rule, limit));
                            }},
        table);
    walk.report(); // the index's hits are shown before the walk begins
    for (const FileUrl &root : searched) {
        if (walk.full())
            break;
        // A root that is missing or no folder holds nothing, so even a stopped search left
        // nothing of it unsearched.
        if (!sys::openDirectoryAt(AT_FDCWD, root.path))
            continue;
        // Once stopped, no further root is walked, but the loop goes on so that each remaining
        // root that opens is listed as unsearched.
        if (!outcome.stopped)
            outcome.stopped = stop.stop_requested() || !walk.root(root.path, stop);
        if (outcome.stopped)
            outcome.unsearched.push_back(root);
    }

    outcome.hits = ranked(table, rule, limit);
    return outcome;
}

FileSearch::Index FileSearch::locate(std::shared_ptr<const ChildProcessRunning> runner, std::string tool)
{
    // The function owns its runner and tool name, so it can outlive the call that made it.
    return [runner = std::move(runner), tool = std::move(tool)](
               const std::string &query, std::stop_token stop) -> std::optional<std::vector<std::string>> {
        // "--" ends the options, so a text such as "-x" is searched for and not read as one. The
        // order and number of arguments must stay in step with the rule in productionIndex.
        const ChildCommand command {tool,
            {"--null", "--ignore-case", "--basename", "--limit", std::to_string(indexPathLimit), "--", query}, 5.0,
            8 << 20, std::nullopt};
        const auto ran = runner->run(command, stop);
        if (!ran || ran->cancelled)
            return std::nullopt;
        // Status 1 alone means nothing matched; a missing or unreadable database also ends
        // with 1, but says why.
        if (ran->exitCode == 1 && ran->standardOutput.empty() && ran->standardError.empty())
            return std::vector<std::string> {};
        // A failing exit with some output is not discarded: the paths it printed are still used.
        if (ran->exitCode != 0 && ran->standardOutput.empty())
            return std::nullopt;
        std::vector<std::string> paths;
        std::string_view output = ran->standardOutput;
        while (!output.empty() && paths.size() < indexPathLimit) {
            // NUL separates the paths because a file name may hold a newline. A last piece without
            // a NUL is taken whole, then the loop ends.
            const std::size_t end = output.find('\0');
            const std::string_view piece = output.substr(0, end);
            // A piece the runner had to repair is no real path.
            if (!piece.empty() && piece.find("\xEF\xBF\xBD") == std::string_view::npos)
                paths.emplace_back(piece);
            if (end == std::string_view::npos)
                break;
            output.remove_prefix(end + 1);
        }
        return paths;
    };
}

FileSearch::Index FileSearch::productionIndex()
{
    const auto tool = systemTool(locateTool);
    // An empty function tells run that there is no index, and the search relies on the walk alone.
    if (!tool)
        return {};
    CommandAllowList::shared()->setRule(
        CommandRule::fileSearch, [path = std::string(*tool)](const ChildCommand &command) {
            // Argument 4, the limit, and argument 6, the text, are left open; the other five must
            // be exactly those locate passes.
            const std::vector<std::string> &a = command.arguments;
            return command.executable == path && a.size() == 7 && a[0] == "--null" && a[1] == "--ignore-case"
                && a[2] == "--basename" && a[3] == "--limit" && a[5] == "--" && !command.standardInput;
        });
    return locate(std::make_shared<ChildProcessRunner>(ChildProcessRunner::production()), std::string(*tool));
}

} // namespace quarnvel
