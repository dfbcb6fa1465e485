#include "analyze/engine/FileSearch.h"

#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/SystemTools.h"
#include "platform/FolderChain.h"
#include "platform/MountTable.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"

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

// One listing per level and one path buffer, so a deep tree costs memory in its depth
// only; descriptors come from a FolderChain.
struct Walk {
    const FileSearch &search;
    const std::string &query;
    std::map<std::string, FileSearchHit> &table;
    std::stop_token stop;
    const TrashInfoFolders &trashInfo;
    FileSearchProgress progress;
    bool full = false;
    std::size_t told = 0; // hits already told through found

    // Tells the hits so far when some were added since last time.
    void report()
    {
        if (!search.found || table.size() == told)
            return;
        told = table.size();
        search.found(ranked(table, query, search.limit));
    }

    struct Frame {
        std::vector<sys::DirectoryEntry> entries; // empty for an unreadable folder, which is passed over
        std::size_t next = 0;
        std::size_t pathLength = 0;
    };

    // Until the root is done, the table is full or the search is stopped; true when the
    // root was walked to its end.
    bool root(UniqueFd fd, std::string path)
    {
        const auto own = sys::fstat(fd.get());
        if (!own)
            return true;
        progress.root = FileUrl::directory(path);
        FolderChain chain(std::make_shared<const UniqueFd>(std::move(fd)), *own);
        std::vector<Frame> frames;
        const auto list = [&](int folder) {
            auto entries = sys::listDirectory(folder);
            frames.push_back({entries ? std::move(*entries) : std::vector<sys::DirectoryEntry> {}, 0, path.size()});
            ++progress.folders;
            report();
            if (search.progress)
                search.progress(progress);
        };
        list(chain.top()->get());
        while (!frames.empty()) {
            Frame &frame = frames.back();
            if (frame.next == frame.entries.size()) {
                frames.pop_back();
                chain.pop();
                continue;
            }
            if (stop.stop_requested()) {
                report();
                return false;
            }
            if (table.size() >= search.limit) {
                full = true;
                report();
                return true;
            }
            const sys::DirectoryEntry &entry = frame.entries[frame.next++];
            const SharedFd folder = chain.top();
            if (!folder) { // moved away meanwhile: the rest of it is not reached any more
                frame.next = frame.entries.size();
                continue;
            }
            path.resize(frame.pathLength);
            if (path != "/")
                path += '/';
            path += entry.name;
            const bool directory = entry.type == DT_DIR || (entry.type == DT_UNKNOWN && [&] {
                const auto status = sys::statAt(folder->get(), entry.name);
                return status && status->isDirectory();
            }());
            if (search.configuration.excludedBeforeLookup(directory ? FileUrl::directory(path) : FileUrl::file(path)))
                continue;
            std::optional<std::pair<UniqueFd, RawStat>> child;
            if (directory) {
                if (auto opened = sys::openDirectoryAt(folder->get(), entry.name)) {
                    if (const auto status = sys::fstat(opened->get()))
                        child.emplace(std::move(*opened), *status);
                }
            }
            if (child && trashInfo.holds(child->second))
                continue;
            if (FileSearch::nameMatches(entry.name, query) && !table.contains(path)) {
                // Looked up beside its folder's descriptor, so a hit deeper than any path the
                // system accepts is still found; an opened folder's own status serves.
                const auto status = child ? SysResult<RawStat>(child->second) : sys::statAt(folder->get(), entry.name);
                if (status)
                    table.emplace(path, hitFrom(*status, path));
            }
            if (!child)
                continue;
            chain.push(entry.name, std::make_shared<const UniqueFd>(std::move(child->first)), child->second);
            list(chain.top()->get()); // frame is invalid from here on
        }
        report();
        return true;
    }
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
    Walk walk {*this, text, table, stop, trashInfo, {}};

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
        auto opened = sys::openDirectoryAt(AT_FDCWD, root.path);
        if (!opened)
            continue;
        if (!outcome.stopped)
            outcome.stopped = stop.stop_requested() || !walk.root(std::move(*opened), root.path);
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
