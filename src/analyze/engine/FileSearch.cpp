#include "analyze/engine/FileSearch.h"

#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/SystemTools.h"
#include "platform/MountTable.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/fs/TreeWalk.h"
#include "platform/fs/WalkPathBuffer.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quarnvel {

namespace {

constexpr std::string_view locateTool = "/usr/bin/plocate";

icu::UnicodeString folded(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (U_SUCCESS(status))
        decomposed = nfd->normalize(decomposed, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    return bare.foldCase();
}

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
    return path.substr(path.rfind('/') + 1);
}

bool isWithin(const std::string &path, const std::string &root)
{
    if (root == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

FileSearchHit hitFrom(const RawStat &status, const std::string &path)
{
    FileSearchHit hit;
    hit.isDirectory = status.isDirectory();
    hit.url = hit.isDirectory ? FileUrl::directory(path) : FileUrl::file(path);
    if (!hit.isDirectory)
        hit.size = static_cast<std::int64_t>(status.size);
    hit.modifiedAt = Date(std::chrono::seconds(status.modifiedSeconds));
    return hit;
}

// The Trash info folders a search reaches: the home Trash's and each external volume's.
// Their files describe trashed items and are no results of their own.
struct TrashInfoFolders {
    std::vector<std::string> paths;
    std::vector<RawStat> identities;

    explicit TrashInfoFolders(const AnalyzeScanConfiguration &configuration)
    {
        const TrashLocation trash(configuration.trashFolder(), configuration.uid(), productionMountTable);
        const auto add = [&](const SysResult<TrashFolder> &folder) {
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
    const std::map<std::string, FileSearchHit> &table, const std::string &text, std::size_t limit)
{
    const icu::UnicodeString lowerQuery = icu::UnicodeString::fromUTF8(text).toLower();
    std::vector<std::pair<bool, const FileSearchHit *>> order;
    order.reserve(table.size());
    for (const auto &[path, hit] : table)
        order.emplace_back(icu::UnicodeString::fromUTF8(lastComponent(path)).toLower().startsWith(lowerQuery), &hit);
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first;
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

// The roots' walk, one root at a time: names are matched as listed, so only folders and the
// files whose names match are looked up.
class Walk : public TreeVisitor {
public:
    Walk(const FileSearch &search, const std::string &query, std::map<std::string, FileSearchHit> &table,
        const TrashInfoFolders &trashInfo)
        : m_search(search)
        , m_query(query)
        , m_table(table)
        , m_trashInfo(trashInfo)
    {
    }

    bool full = false;

    // Tells the hits so far when some were added since last time.
    void report()
    {
        if (!m_search.found || m_table.size() == m_told)
            return;
        m_told = m_table.size();
        m_search.found(ranked(m_table, m_query, m_search.limit));
    }

    // Until the root is done, the table is full or the search is stopped; true when the
    // root was walked to its end.
    bool root(const std::string &path, std::stop_token stop)
    {
        m_progress.root = FileUrl::directory(path);
        TreeWalkOptions options;
        options.crossMounts = true;
        options.leaves = false;
        const WalkEnd end = TreeWalk::run(path, *this, options, std::move(stop));
        report();
        return full || end != WalkEnd::cancelled;
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        m_paths.enter(folder);
        ++m_progress.folders;
        report();
        if (m_search.progress)
            m_search.progress(m_progress);
        return WalkStep::descend;
    }

    bool admitsListed(const WalkFolder &folder, const std::string &name, unsigned char type) override
    {
        if (full)
            return false;
        if (m_table.size() >= m_search.limit) {
            full = true; // the rest of the walk passes every name over
            return false;
        }
        m_typeUnknown = type == DT_UNKNOWN;
        if (m_typeUnknown)
            return true; // its look-up tells
        const std::string &path = m_paths.pathOf(folder, name);
        return type == DT_DIR ? !excluded(path, true) : !excluded(path, false) && wanted(name, path);
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.stat)
            return WalkStep::skip;
        const bool directory = entry.stat->isDirectory();
        const std::string &path = m_paths.pathOf(*entry.folder, entry.name);
        if ((m_typeUnknown && excluded(path, directory)) || (directory && m_trashInfo.holds(*entry.stat)))
            return WalkStep::skip;
        if (wanted(entry.name, path))
            m_table.emplace(path, hitFrom(*entry.stat, path));
        return WalkStep::descend;
    }

private:
    [[nodiscard]] bool excluded(const std::string &path, bool directory) const
    {
        return m_search.configuration.excludedBeforeLookup(directory ? FileUrl::directory(path) : FileUrl::file(path));
    }
    [[nodiscard]] bool wanted(const std::string &name, const std::string &path) const
    {
        return FileSearch::nameMatches(name, m_query) && !m_table.contains(path);
    }

    const FileSearch &m_search;
    const std::string &m_query;
    std::map<std::string, FileSearchHit> &m_table;
    const TrashInfoFolders &m_trashInfo;
    WalkPathBuffer m_paths;
    bool m_typeUnknown = false; // the entry admitted last was checked only once looked up
    FileSearchProgress m_progress;
    std::size_t m_told = 0; // hits already told through found
};

} // namespace

bool FileSearch::nameMatches(std::string_view name, std::string_view query)
{
    return folded(name).indexOf(folded(query)) >= 0;
}

std::size_t FileSearch::characterCount(std::string_view text)
{
    const icu::UnicodeString unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return static_cast<std::size_t>(unicode.countChar32());
    breaks->setText(unicode);
    std::size_t count = 0;
    for (breaks->first(); breaks->next() != icu::BreakIterator::DONE;)
        ++count;
    return count;
}

std::vector<FileUrl> FileSearch::roots() const
{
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
    if (characterCount(text) < minimumCharacters)
        return outcome;
    const std::vector<FileUrl> searched = roots();
    const TrashInfoFolders trashInfo(configuration);
    const auto inTrashInfo = [&](const RawStat &own, const std::string &path) {
        if (trashInfo.identities.empty())
            return false;
        if (trashInfo.holds(own))
            return true;
        const auto parent = sys::statAt(AT_FDCWD, FileUrl::file(path).parent().path);
        return parent && trashInfo.holds(*parent);
    };
    std::map<std::string, FileSearchHit> table;
    Walk walk(*this, text, table, trashInfo);

    // The index answers for every root at once; its paths are kept only below a root and
    // are looked at on disk, so a stale database lists nothing that is gone.
    if (std::optional<std::vector<std::string>> paths
        = index && !stop.stop_requested() ? index(text, stop) : std::nullopt) {
        outcome.source = FileSearchSource::index;
        for (const std::string &path : *paths) {
            if (table.size() >= limit)
                break;
            const bool below = std::any_of(
                searched.begin(), searched.end(), [&](const FileUrl &root) { return isWithin(path, root.path); });
            if (!below || !nameMatches(lastComponent(path), text))
                continue;
            if (configuration.excludedBeforeLookup(FileUrl::file(path))) {
                if (!trashInfo.holdsPath(path))
                    table.insert_or_assign(
                        path, FileSearchHit {FileUrl::file(path), false, std::nullopt, std::nullopt});
                continue;
            }
            const auto status = sys::statAt(AT_FDCWD, path);
            if (status && !inTrashInfo(*status, path))
                table.insert_or_assign(path, hitFrom(*status, path));
        }
    }

    walk.report(); // the index's hits are shown before the walk begins
    for (const FileUrl &root : searched) {
        if (walk.full)
            break;
        // A root that is missing or no folder holds nothing, so even a stopped search left
        // nothing of it unsearched.
        if (!sys::openDirectoryAt(AT_FDCWD, root.path))
            continue;
        if (!outcome.stopped)
            outcome.stopped = stop.stop_requested() || !walk.root(root.path, stop);
        if (outcome.stopped)
            outcome.unsearched.push_back(root);
    }

    outcome.hits = ranked(table, text, limit);
    return outcome;
}

FileSearch::Index FileSearch::locate(std::shared_ptr<const ChildProcessRunning> runner, std::string tool)
{
    return [runner = std::move(runner), tool = std::move(tool)](
               const std::string &query, std::stop_token stop) -> std::optional<std::vector<std::string>> {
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
        if (ran->exitCode != 0 && ran->standardOutput.empty())
            return std::nullopt;
        std::vector<std::string> paths;
        std::string_view output = ran->standardOutput;
        while (!output.empty() && paths.size() < indexPathLimit) {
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
    if (!tool)
        return {};
    CommandAllowList::shared()->setRule(
        CommandRule::fileSearch, [path = std::string(*tool)](const ChildCommand &command) {
            const std::vector<std::string> &a = command.arguments;
            return command.executable == path && a.size() == 7 && a[0] == "--null" && a[1] == "--ignore-case"
                && a[2] == "--basename" && a[3] == "--limit" && a[5] == "--" && !command.standardInput;
        });
    return locate(std::make_shared<ChildProcessRunner>(ChildProcessRunner::production()), std::string(*tool));
}

} // namespace quarnvel
