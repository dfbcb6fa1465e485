/*
 * Collects the applications a desktop menu would show from the .desktop files below the
 * applications folders. readDesktopEntries sends one EntryWalk through the folders in order; the
 * tree walk asks admitsListed about each listed name, tracks folders through entered, and has
 * visit read the menu entries. AppsDesktopEntry::read then parses the text and decides whether the
 * entry is shown. Found ids, the entry budget and the issues are shared across all the folders,
 * which is what lets an earlier folder's entry override a later one's.
 */
#include "apps/inventory/AppsDesktopEntry.h"

#include "apps/inventory/AppsFileRecord.h"
#include "apps/inventory/AppsLinuxPlaces.h"
#include "apps/inventory/AppsPathNames.h"
#include "foundation/Sha256.h"
#include "platform/ApplicationIdentity.h"
#include "platform/DesktopEntryExec.h"
#include "platform/DesktopEntryKeys.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/SysError.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>

namespace quarnvel {

namespace {

constexpr std::size_t maximumEntryBytes = 256 * 1024;
constexpr int maximumFolderDepth = 4;

std::vector<std::string> listOf(std::string_view value)
{
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // An escaped separator belongs to the item and empty items are dropped: "a\;b;;c" gives
        // "a;b" and "c".
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (value[i] == ';') {
            if (!item.empty())
                items.push_back(std::move(item));
            item.clear();
        } else {
            item += value[i];
        }
    }
    // The last item counts even when no semicolon closes it.
    if (!item.empty())
        items.push_back(std::move(item));
    return items;
}

bool namesOne(std::string_view list, const std::vector<std::string> &desktopNames)
{
    const auto names = listOf(list);
    return std::ranges::any_of(
        names, [&](const std::string &name) { return std::ranges::find(desktopNames, name) != desktopNames.end(); });
}

// A key's value plain and in the most specific of the languages it has.
struct Localized {
    std::optional<std::string> plain;
    std::optional<std::string> local;
    // Starts above every possible index, so the first language that matches is taken.
    std::size_t rank = SIZE_MAX; // of local, in languages

    void take(
        std::string_view key, std::string_view base, std::string_view value, const std::vector<std::string> &languages)
    {
        if (key == base) {
            // Of repeated plain keys the first one counts.
            if (!plain)
                plain = std::string(value);
            return;
        }
        // The three extra characters are the brackets and at least one letter between them. For
        // "Name[de]" and base "Name", the language is the 8 - 4 - 2 = 2 characters from position
        // 5, "de".
        if (!key.starts_with(base) || key.size() < base.size() + 3 || key[base.size()] != '[' || !key.ends_with(']'))
            return;
        const std::string_view language = key.substr(base.size() + 1, key.size() - base.size() - 2);
        const auto found = std::ranges::find(languages, language);
        const auto at = static_cast<std::size_t>(found - languages.begin());
        // A lower index is a more preferred language. With languages "de_AT", "de", a "de" value
        // is taken at rank 1 and replaced by "de_AT" at rank 0; in the other order the "de" value
        // is passed over.
        if (found != languages.end() && at < rank) {
            rank = at;
            local = std::string(value);
        }
    }
    [[nodiscard]] std::optional<std::string> best() const { return local ? local : plain; }
};

std::optional<std::string> unescaped(const std::optional<std::string> &value)
{
    return value ? unescapedDesktopEntryValue(*value) : std::nullopt;
}

// The applications folders as visitors of the tree walk: each name is judged by the type its
// listing gave, so only menu entries are opened and nothing else is looked up.
class EntryWalk : public TreeVisitor {
public:
    // The places are kept by reference and must outlive the walk.
    EntryWalk(const AppsLinuxPlaces &places, std::int64_t budget, std::stop_token stop)
        : m_places(places)
        , m_budget(budget)
        , m_stop(std::move(stop))
    {
    }

    void walkFolder(const std::string &applications)
    {
        m_folder = applications;
        // The walk starts from the parent, so that the applications folder itself comes to visit
        // as an entry and a link in its place can be noticed.
        const std::string parent = deletingLastPathComponent(applications);
        auto parentFd = sys::openat(AT_FDCWD, parent.empty() ? "/" : parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!parentFd) {
            couldNotCheck(applications, parentFd.error().code);
            return;
        }
        TreeWalkOptions options;
        // Sorting by name makes the result independent of the order in which the file system lists
        // a folder.
        options.order = [](std::string_view a, std::string_view b) { return a < b; };
        options.crossMounts = true;
        options.leaves = false;
        (void)TreeWalk::run(parentFd->get(), lastPathComponent(applications), applications, *this, options, m_stop);
    }

    AppsDesktopEntries take()
    {
        // The map is ordered by id, which gives the entries their desktop id order. Ids without an
        // entry drop out here. The results are moved out, so this is called once, after the last
        // folder.
        for (auto &[id, entry] : m_found) {
            if (entry)
                m_result.entries.push_back(std::move(*entry));
        }
        return std::move(m_result);
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.folder) { // the applications folder itself: a link or other file there is not followed
            if (!entry.stat)
                couldNotCheck(m_folder, entry.stat.error().code);
            else if (entry.stat->isSymlink())
                couldNotCheck(m_folder, ELOOP);
            return WalkStep::descend;
        }
        // Relies on admitsListed having just judged this same name.
        if (m_listedFolder)
            return WalkStep::descend;
        const Level &level = m_levels[entry.folder->depth];
        // Takes off the 8 characters of ".desktop": "okular.desktop" below "kde4" becomes
        // "kde4-okular". admitsListed has made sure that the name is longer than that.
        const std::string id = level.prefix + entry.name.substr(0, entry.name.size() - 8);
        // Stored even when read gives nothing: the empty slot keeps the id taken, so an entry that
        // hides an application also hides the one in a later folder.
        m_found[id] = read(entry.folderFd, entry.name, appendingPath(level.path, entry.name), id);
        return WalkStep::skip;
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        if (m_result.stopped)
            return WalkStep::stop;
        // Cuts off levels left over from deeper folders visited earlier. The parent's level, one
        // depth up, is already filled, because a folder is entered after its parent.
        m_levels.resize(folder.depth + 1);
        if (folder.parent)
            m_levels[folder.depth] = {appendingPath(m_levels[folder.depth - 1].path, folder.name),
                m_levels[folder.depth - 1].prefix + folder.name + "-"};
        else
            m_levels[0] = {m_folder, {}};
        return WalkStep::descend;
    }

    bool admitsListed(const WalkFolder &folder, const std::string &name, unsigned char type) override
    {
        if (m_result.stopped)
            return false;
        const Level &level = m_levels[folder.depth];
        // Every listed name costs one, also those turned away below, and the budget runs on across
        // folders. With a budget of 2 the third name brings it to -1 and stops the walk.
        if (--m_budget < 0) {
            m_result.stopped = true;
            m_result.issues.push_back({level.path, "The application discovery entry limit was reached."});
            return false;
        }
        if (name.starts_with('.'))
            return false;
        // Noted for visit, which tells folders from menu entries by it. A link to a folder is
        // listed as a link and so is not walked into.
        m_listedFolder = type == DT_DIR;
        // The applications folder has depth 0, so the deepest folder walked is at depth 4.
        if (m_listedFolder)
            return folder.depth < maximumFolderDepth;
        // A menu entry not listed before: looked up and read in visit, beside its folder.
        return name.ends_with(".desktop") && name.size() > 8
            && !m_found.contains(level.prefix + name.substr(0, name.size() - 8));
    }

    WalkStep failed(const WalkFailure &failure) override
    {
        // Only failures to open are reported; after any failure the walk skips that item and goes
        // on.
        if (failure.kind == WalkFailureKind::open)
            couldNotCheck(failure.path(), failure.error);
        return WalkStep::skip;
    }

private:
    struct Level {
        std::string path;
        std::string prefix; // of the desktop ids of its entries: "kde4-" for a folder "kde4"
    };

    void couldNotCheck(const std::string &path, int code)
    {
        // A folder that does not exist is normal, since not every place in the list has to be
        // there, so it makes no issue.
        if (code != ENOENT && code != ENOTDIR)
            m_result.issues.push_back({path, "Couldn't check this item: " + errnoText(code)});
    }

    std::optional<AppsDesktopEntry> read(
        int dirFd, const std::string &name, const std::string &path, const std::string &id)
    {
        auto text = sys::readFileAt(dirFd, name, maximumEntryBytes);
        // ELOOP is how the first read tells that the name is a link.
        if (!text && text.error().code == ELOOP) {
            // Flatpak exports its entries as links into its installation; another link is read
            // where it leads, as a launcher would.
            const auto target
                = flatpakEntryTarget(deletingLastPathComponent(path), name).value_or(nofollow::canonicalPath(path));
            text = sys::readFileAt(AT_FDCWD, target, maximumEntryBytes);
        }
        if (!text) {
            // A dangling link, or a file gone since it was listed, is passed over without an
            // issue.
            if (text.error().code != ENOENT && text.error().code != ELOOP)
                m_result.issues.push_back({path, "Couldn't check this item: " + errnoText(text.error().code)});
            return std::nullopt;
        }
        auto read = AppsDesktopEntry::read(*text, m_places.languages, m_places.desktopNames);
        if (read) {
            read->path = path;
            // Cuts the folder and its slash: "/usr/share/applications/kde4/okular.desktop" leaves
            // "kde4/okular.desktop".
            read->relativePath = path.substr(m_folder.size() + 1);
            read->desktopID = id;
            // Covers the whole text, so a change to a key the inventory does not read changes the
            // digest too.
            read->sha256 = sha256Hex(*text);
        }
        return read;
    }

    const AppsLinuxPlaces &m_places;
    std::int64_t m_budget;
    std::stop_token m_stop;
    AppsDesktopEntries m_result;
    std::string m_folder; // the applications folder being walked
    std::vector<Level> m_levels; // of the folders the walk stands in, by depth
    bool m_listedFolder = false; // the name admitted last was listed as a folder
    // By desktop id. An empty value marks an id that is taken but not shown.
    std::map<std::string, std::optional<AppsDesktopEntry>> m_found;
};

} // namespace

std::optional<AppsDesktopEntry> AppsDesktopEntry::read(
    std::string_view text, const std::vector<std::string> &languages, const std::vector<std::string> &desktopNames)
{
    Localized name;
    Localized genericName;
    Localized keywords;
    std::optional<std::string> icon;
    std::optional<std::string> exec;
    std::optional<std::string> tryExec;
    bool application = false;
    bool hidden = false;
    bool shown = true;
    // Keys may come in any order, so the verdict waits until all are read. Once set, hidden stays
    // set, and a failed OnlyShowIn or NotShowIn cannot be undone by a later key. Of repeated Icon,
    // Exec and TryExec keys the first counts, of repeated Type keys the last.
    forEachDesktopEntryKey(text, "Desktop Entry", [&](std::string_view key, std::string_view value) {
        name.take(key, "Name", value, languages);
        genericName.take(key, "GenericName", value, languages);
        keywords.take(key, "Keywords", value, languages);
        if (key == "Type")
            application = value == "Application";
        else if (key == "NoDisplay" || key == "Hidden")
            hidden = hidden || value == "true";
        else if (key == "OnlyShowIn")
            shown = shown && namesOne(value, desktopNames);
        else if (key == "NotShowIn")
            shown = shown && !namesOne(value, desktopNames);
        else if (key == "Icon" && !icon)
            icon = std::string(value);
        else if (key == "Exec" && !exec)
            exec = std::string(value);
        else if (key == "TryExec" && !tryExec)
            tryExec = std::string(value);
    });
    // An entry whose name is missing, empty or cannot be unescaped is dropped like a hidden one.
    const auto shownName = unescaped(name.best());
    if (!application || hidden || !shown || !shownName || shownName->empty())
        return std::nullopt;

    AppsDesktopEntry entry;
    entry.name = *shownName;
    // Both the plain and the localized wording go in, so that a search in either language finds
    // the application. Equal words are not merged.
    for (const Localized *key : {&name, &genericName}) {
        for (const auto &value : {key->plain, key->local}) {
            if (auto plain = unescaped(value); plain && !plain->empty())
                entry.searchNames.push_back(std::move(*plain));
        }
    }
    for (const auto &value : {keywords.plain, keywords.local}) {
        if (value) {
            for (std::string &word : listOf(*value))
                entry.searchNames.push_back(std::move(word));
        }
    }
    entry.icon = unescaped(icon);
    // An empty Icon= counts as no icon at all.
    if (entry.icon && entry.icon->empty())
        entry.icon.reset();
    // An Exec line that does not parse leaves the arguments empty but keeps the entry.
    if (exec)
        entry.exec = DesktopEntryExec::parse(*exec).value_or(std::vector<std::string> {});
    entry.tryExec = unescaped(tryExec);
    return entry;
}

AppsDesktopEntries readDesktopEntries(const AppsLinuxPlaces &places, std::int64_t maximumEntries, std::stop_token stop)
{
    // One walk serves all the folders, so their order in applicationFolders decides which entry
    // wins an id.
    EntryWalk walk(places, maximumEntries, stop);
    for (const std::string &folder : places.applicationFolders)
        walk.walkFolder(folder);
    return walk.take();
}

} // namespace quarnvel
