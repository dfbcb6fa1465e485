/*
 * Builds a text dump of what starts with the session, in one section for the account and one for
 * UID 0. render makes a single Renderer, whose constructor first collects the unit names that are
 * wanted; its autostart and units passes then list folders, read the entries and produce Records,
 * which writeSection prints. The passes share the set of claimed names, so the order of the calls
 * decides which folder wins. They also share a completeness flag that only goes from true to
 * false, so it is read last.
 */
#include "apps/startup/AppsStartupBackgroundItems.h"

#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupBackgroundEntries.h"
#include "foundation/Utf8.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

namespace quarnvel {

namespace {

// One numbered block of the dump. type points at a string literal and owns nothing, so a Record
// can be copied freely.
struct Record {
    std::string name;
    std::string identifier;
    std::string url;
    const char *type = "";
    bool enabled = true;
};

// A value the record grammar carries unchanged: one line, no section phrase.
bool isWritable(std::string_view value)
{
    // The dump is read line by line, so a newline inside a value would start a line of its own,
    // and the section phrase would look like a new header. The cast matters where char is signed:
    // the bytes of a non-ASCII letter would be negative there and count as control characters.
    return !value.empty() && isValidUtf8(value) && value.find("Records for UID") == std::string_view::npos
        && std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string writableOr(const std::optional<std::string> &value, const std::string &fallback)
{
    return value && isWritable(*value) ? *value : fallback;
}

// One folder: its sorted names, and whether it was listed whole. A missing folder is empty.
struct Listing {
    // Stays unset when the folder was not listed; names is empty then too, so no entry is looked
    // up through it. Otherwise entries are read through the very folder that was listed, even if
    // its path is renamed meanwhile.
    UniqueFd fd;
    std::vector<std::string> names;
    bool complete = true;
};

// The folder, or whether its absence still leaves the result complete (it is missing).
std::expected<UniqueFd, bool> openFolder(const std::string &folder)
{
    // An empty path, as userAutostart is when there is no home, counts as a missing folder.
    if (folder.empty())
        return std::unexpected(true);
    // The folder's own path may pass through links the account made (a linked ~/.config);
    // nothing inside it is followed.
    auto fd = nofollow::openFromRoot(nofollow::canonicalPath(folder));
    // ENOENT and ENOTDIR mean there is nothing to list, so the error value is true. Another
    // failure, such as EACCES, may hide entries and gives false.
    if (!fd)
        return std::unexpected(fd.error().reason == PathStepError::Reason::system
            && (fd.error().code == ENOENT || fd.error().code == ENOTDIR));
    return std::move(*fd);
}

Listing list(const std::string &folder, std::int64_t maximumEntries)
{
    Listing listing;
    auto fd = openFolder(folder);
    if (!fd) {
        listing.complete = fd.error();
        return listing;
    }
    // Asking for one name more than the limit tells a full folder from an overflowing one: with a
    // limit of 10,000, a result of 10,001 means too many. No names are returned then, rather than
    // an arbitrary part of them.
    auto entries = sys::listDirectory(fd->get(), static_cast<std::size_t>(maximumEntries) + 1);
    if (!entries || entries->size() > static_cast<std::size_t>(maximumEntries)) {
        listing.complete = false;
        return listing;
    }
    for (const sys::DirectoryEntry &entry : *entries)
        listing.names.push_back(entry.name);
    // Directory order is arbitrary; sorting keeps the record numbers the same from run to run.
    std::sort(listing.names.begin(), listing.names.end());
    listing.fd = std::move(*fd);
    return listing;
}

// A regular file of at most the entry limit, not followed when it is a link.
std::optional<std::string> readEntry(int folderFd, const std::string &name)
{
    const auto info = sys::statAt(folderFd, name);
    if (!info || !info->isRegular() || info->size > static_cast<std::uint64_t>(AppsStartupBackgroundItems::maximumEntryBytes))
        return std::nullopt;
    // The file may grow after the size check, so one byte over the limit is requested: 65,537
    // bytes back means it no longer fits.
    auto bytes = sys::readFileAt(folderFd, name, AppsStartupBackgroundItems::maximumEntryBytes + 1);
    if (!bytes || bytes->size() > static_cast<std::size_t>(AppsStartupBackgroundItems::maximumEntryBytes))
        return std::nullopt;
    return std::move(*bytes);
}

// readEntry gives nullopt for several reasons; this picks out the one where the file is regular
// but too large. A file of exactly 65,536 bytes is not oversized.
bool isOversized(int folderFd, const std::string &name)
{
    const auto info = sys::statAt(folderFd, name);
    return info && info->isRegular() && info->size > static_cast<std::uint64_t>(AppsStartupBackgroundItems::maximumEntryBytes);
}

bool isMasked(int folderFd, const std::string &name)
{
    // Compares the text of the link and does not open its target. For a regular file readlinkat
    // fails, which means not masked.
    const auto target = sys::readlinkat(folderFd, name);
    return target && *target == "/dev/null";
}

// Keeps a reference to the Sources, which must outlive it. Call autostart and units for the user's
// folders before the system's, as claims carry over from one call to the next.
class Renderer {
public:
    Renderer(const AppsStartupBackgroundItems::Sources &sources, std::stop_token stop)
        : m_sources(sources)
        , m_stop(std::move(stop))
    {
        // Must be done before units runs, which looks each name up in m_wanted. Links in the
        // user's and the system's folders count alike, so a system unit can be enabled from a user
        // folder.
        collectWanted(sources.userUnits);
        collectWanted(sources.systemUnits);
    }

    std::vector<Record> autostart(const std::vector<std::string> &folders)
    {
        return collect(
            folders, [&](std::vector<Record> &records, const std::string &folder, int fd, const std::string &name) {
                // The name is claimed before the file is read, so a user entry that yields no
                // record still hides the system entry of that name. Files with another suffix
                // claim nothing.
                if (!name.ends_with(".desktop") || !claim("autostart", name))
                    return;
                const auto text = readEntry(fd, name);
                if ((!text && !isOversized(fd, name)) || !isWritable(name))
                    return;
                // An oversized entry is listed unread, so the page can say why it is not switched.
                const AppsStartupAutostartEntry entry = text ? readAutostartEntry(*text) : AppsStartupAutostartEntry {};
                const std::string path = appendingPath(folder, name);
                // Without a usable Name= the file name is shown, and without an absolute program
                // the entry's own path. An oversized entry gets both fallbacks and shows as
                // enabled.
                records.push_back({writableOr(entry.name, name), name, writableOr(entry.program, path), "login item",
                    !entry.disabled});
            });
    }

    std::vector<Record> units(const std::vector<std::string> &folders)
    {
        return collect(
            folders, [&](std::vector<Record> &records, const std::string &folder, int fd, const std::string &name) {
                if (!isStartupUnitName(name) || !isWritable(name) || !claim("unit", name))
                    return;
                const std::string path = appendingPath(folder, name);
                // A masked unit is a link, which readEntry would turn away, so it is recorded
                // before the read, as disabled and under its file name.
                if (isMasked(fd, name)) {
                    records.push_back({name, name, writableOr(path, name), "agent", false});
                    return;
                }
                // Unlike in autostart, an oversized file is dropped: without its text nothing
                // shows that the unit is installable.
                const auto text = readEntry(fd, name);
                if (!text)
                    return;
                const AppsStartupUnitEntry entry = readUnitEntry(*text);
                if (!entry.installable)
                    return; // static: started by something else, not by the user's choice
                // The unit file does not say whether it is enabled; that comes from an entry of
                // the same name in a "*.wants" or "*.requires" folder.
                records.push_back({writableOr(entry.description, name), name, writableOr(path, name), "agent",
                    m_wanted.contains(name)});
            });
    }

    // A stop counts as incomplete because collect skips the names that are left. Ask after the
    // last pass, since each pass can still clear m_complete.
    [[nodiscard]] bool complete() const { return m_complete && !m_stop.stop_requested(); }

private:
    // Visits each name the folders list, in their order, until a stop; a listing that could
    // not hold them all leaves the result incomplete.
    template <class Visit> std::vector<Record> collect(const std::vector<std::string> &folders, const Visit &visit)
    {
        std::vector<Record> records;
        for (const std::string &folder : folders) {
            // Lives through the inner loop, so the folder's descriptor stays open while visit
            // reads entries relative to it.
            Listing listing = list(folder, m_sources.maximumEntries);
            m_complete = m_complete && listing.complete;
            for (const std::string &name : listing.names) {
                if (!m_stop.stop_requested())
                    visit(records, folder, listing.fd.get(), name);
            }
        }
        return records;
    }

    // The first folder to hold a name decides; later ones are hidden by it.
    bool claim(const char *kind, const std::string &name) { return m_claimed.insert(std::string(kind) + "/" + name).second; }

    // Unit names linked from a "*.wants" or "*.requires" folder of any unit folder; such a
    // folder may itself be a link, which is followed as systemd follows it.
    class WantedUnits final : public TreeVisitor {
    public:
        WantedUnits(Renderer &renderer)
            : m_renderer(renderer)
        {
        }

        std::optional<std::int64_t> namesBound(const WalkFolder & /*folder*/) override
        {
            return m_renderer.m_sources.maximumEntries;
        }

        WalkStep visit(const WalkEntry &entry) override
        {
            // A folder with a parent is one of the entered "*.wants" or "*.requires" folders, so
            // its entries are wanted units: default.target.wants/foo.service adds "foo.service".
            // Only the name counts; the entry itself is not opened.
            if (entry.folder->parent) {
                m_renderer.m_wanted.insert(entry.name);
                return WalkStep::skip;
            }
            if (!entry.name.ends_with(".wants") && !entry.name.ends_with(".requires"))
                return WalkStep::skip;
            return entry.stat && entry.stat->isSymlink() ? WalkStep::followLink : WalkStep::descend;
        }

        WalkStep failed(const WalkFailure &failure) override
        {
            // A folder that has gone, or a link that leads nowhere, holds no names, so nothing is
            // lost. After another failure wanted units may be shown as disabled, hence the
            // incomplete result.
            const bool missing
                = failure.kind == WalkFailureKind::open && (failure.error == ENOENT || failure.error == ENOTDIR);
            m_renderer.m_complete = m_renderer.m_complete && missing;
            return WalkStep::skip;
        }

    private:
        Renderer &m_renderer;
    };

    void collectWanted(const std::vector<std::string> &folders)
    {
        for (const std::string &folder : folders) {
            auto fd = openFolder(folder);
            if (!fd) {
                m_complete = m_complete && fd.error();
                continue;
            }
            WantedUnits wanted(*this);
            TreeWalkOptions options;
            options.order = namesByBytes;
            options.leaves = false;
            // The wanted names lie one level below the unit folder, so the walk needs to go no
            // deeper.
            options.limits.depth = 1;
            // A followed link may lead to a folder on another mount.
            options.crossMounts = true;
            // Failures below the root arrive through WantedUnits::failed, and a stop is seen by
            // complete(), so only a failed root is handled here.
            if (TreeWalk::runOpened(fd->get(), folder, wanted, options, m_stop) == WalkEnd::rootFailed)
                m_complete = false;
        }
    }

    const AppsStartupBackgroundItems::Sources &m_sources;
    std::stop_token m_stop;
    // Keys carry their kind, as in "unit/foo.service", so autostart entries and units never hide
    // each other.
    std::set<std::string> m_claimed;
    std::set<std::string> m_wanted;
    bool m_complete = true;
};

// Numbers start at 1 again in each section, and an empty list still gets its header. The labels
// are padded so that their colons line up.
void writeSection(std::string &text, std::uint32_t uid, const std::vector<Record> &records)
{
    text += "Records for UID " + std::to_string(uid) + ":\n";
    std::size_t number = 0;
    for (const Record &record : records) {
        text += "\n #" + std::to_string(++number) + ":\n";
        text += "         Name: " + record.name + "\n";
        text += "   Identifier: " + record.identifier + "\n";
        text += "          URL: " + record.url + "\n";
        text += "         Type: " + std::string(record.type) + "\n";
        text += "  Disposition: " + std::string(record.enabled ? "enabled" : "disabled") + "\n";
    }
    text += "\n";
}

} // namespace

AppsStartupBackgroundItems::Sources AppsStartupBackgroundItems::Sources::forHome(std::uint32_t uid,
    const std::string &home, const std::string &configHome, const std::string &dataHome, const std::string &systemRoot)
{
    Sources sources;
    sources.uid = uid;
    sources.home = home;
    // Without a home the user's folders stay empty even when configHome or dataHome is set, so
    // only the system section can hold records.
    if (!home.empty()) {
        const std::string config = configHome.empty() ? appendingPath(home, ".config") : configHome;
        const std::string data = dataHome.empty() ? appendingPath(home, ".local/share") : dataHome;
        sources.config = config;
        sources.data = data;
        sources.userAutostart = appendingPath(config, "autostart");
        // The order is the precedence: a unit in the config folder hides one of the same name in
        // the data folder.
        sources.userUnits = {appendingPath(config, "systemd/user"), appendingPath(data, "systemd/user")};
    }
    sources.systemAutostart = appendingPath(systemRoot, "etc/xdg/autostart");
    sources.systemUnits = {appendingPath(systemRoot, "etc/systemd/user"), appendingPath(systemRoot, "usr/lib/systemd/user")};
    return sources;
}

AppsStartupBackgroundItems::Dump AppsStartupBackgroundItems::render(const Sources &sources, std::stop_token stop)
{
    Renderer renderer(sources, stop);
    // User folders first: a user entry hides a system one of the same name.
    std::vector<Record> user = renderer.autostart({sources.userAutostart});
    std::vector<Record> system = renderer.autostart({sources.systemAutostart});
    std::vector<Record> userUnits = renderer.units(sources.userUnits);
    std::vector<Record> systemUnits = renderer.units(sources.systemUnits);
    // Each section lists its login items before its agents.
    user.insert(user.end(), userUnits.begin(), userUnits.end());
    system.insert(system.end(), systemUnits.begin(), systemUnits.end());

    Dump dump;
    writeSection(dump.text, sources.uid, user);
    writeSection(dump.text, 0, system);
    dump.complete = renderer.complete();
    return dump;
}

} // namespace quarnvel
