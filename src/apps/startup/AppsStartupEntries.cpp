/*
 * Finds the file that decides for one autostart entry or systemd user unit, and rewrites an
 * autostart text to say on or off. A lookup goes through find to the autostart or the unit search;
 * both load candidates with readFile, which checks the file and reads it between two stats.
 * Passing the user's sources makes the folder open through AppsStartupUserFolder and adds an owner
 * check. No state is kept between calls, so a result describes the disk at that moment. The
 * autostart search also uses switchedAutostart to recognise copies made for switching, so a change
 * to its output changes which entries count as the user's own.
 */
#include "apps/startup/AppsStartupEntries.h"

#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupBackgroundEntries.h"
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupSentences.h"
#include "apps/startup/AppsStartupText.h"
#include "apps/startup/AppsStartupUserFolder.h"
#include "foundation/Sha256.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"

#include <cerrno>

namespace quarnvel::AppsStartupEntries {

namespace {

// One consistent read: the hash in snapshot is taken from the same bytes that text holds.
struct ReadFile {
    std::string path;
    AppsStartupFileSnapshot snapshot;
    std::string text;
};

const AppsError unusable = AppsError::refused(startupEntryUnusable);

bool missing(int code)
{
    // ENOTDIR counts as well: when a step of the path is a plain file, nothing can exist below it,
    // so the lookup moves on instead of failing.
    return code == ENOENT || code == ENOTDIR;
}

// A folder of the user's, reached from the home; a system folder by its path.
AppsResult<std::optional<AppsStartupUserFolder>> openFolder(
    const std::string &folder, const AppsStartupBackgroundItems::Sources *user)
{
    if (user)
        return AppsStartupUserFolder::open(*user, folder);
    const std::string canonical = nofollow::canonicalPath(folder);
    auto fd = nofollow::openFromRoot(canonical);
    if (!fd) {
        if (fd.error().reason == PathStepError::Reason::system && missing(fd.error().code))
            return std::nullopt;
        return std::unexpected(AppsError::filesystem("Cannot open the startup folder.", fd.error().code));
    }
    return AppsStartupUserFolder {std::move(*fd), canonical};
}

// name in folder, read as the background items are; none when the folder or the file is
// missing. A user's folder (with the user's sources) must hold a file of the user's.
AppsResult<std::optional<ReadFile>> readFile(
    const std::string &folder, const std::string &name, const AppsStartupBackgroundItems::Sources *user = nullptr)
{
    if (folder.empty() || !sys::isPlainName(name))
        return std::nullopt;
    // Stays empty for a system folder, which turns off the owner test below.
    const std::optional<std::uint32_t> owner = user ? std::optional(user->uid) : std::nullopt;
    const auto opened = QV_TRY(openFolder(folder, user));
    if (!opened)
        return std::nullopt;
    const UniqueFd &fd = opened->fd;
    const auto first = sys::statAt(fd.get(), name);
    if (!first) {
        if (missing(first.error().code))
            return std::nullopt;
        return std::unexpected(AppsError::filesystem("Cannot inspect the startup file.", first.error().code));
    }
    const auto limit = static_cast<std::uint64_t>(AppsStartupBackgroundItems::maximumEntryBytes);
    // 022 masks the write bits of group and others: 0644 passes, 0664 leaves 020 and is refused. A
    // second hard link would let the content change through another name, so exactly one is
    // required.
    if (!first->isRegular() || first->links != 1 || (first->mode & 022) != 0 || (owner && first->owner != *owner))
        return std::unexpected(unusable);
    if (first->size > limit)
        return std::unexpected(AppsError::refused(tooLarge));
    const AppsFileRecord record = AppsFileRecord::fromStat(*first);
    auto bytes = sys::readFileAt(fd.get(), name, limit + 1);
    if (!bytes)
        return std::unexpected(AppsError::filesystem("Cannot read the startup file.", bytes.error().code));
    // Equal records before and after the read tie the bytes to the metadata; a file replaced or
    // rewritten in between is refused.
    const auto second = sys::statAt(fd.get(), name);
    if (!second || AppsFileRecord::fromStat(*second) != record)
        return std::unexpected(AppsError::refused(startupEntryChangedWhileRead));
    const std::string path = appendingPath(opened->path, name);
    auto chain = AppsStartupFS::ancestors(path);
    if (!chain)
        return std::unexpected(chain.error());
    // Braced initialisers are evaluated left to right, so the hash is computed before the bytes
    // are moved out. Reordering the fields of ReadFile would break that.
    return ReadFile {path, {record, sha256Hex(*bytes), std::move(*chain)}, std::move(*bytes)};
}

AppsResult<std::optional<AppsStartupEntryFile>> findAutostart(
    const AppsStartupBackgroundItems::Sources &sources, const std::string &name)
{
    // Both folders are read even when the user's file decides, because the system's text is needed
    // to tell a switched copy from an entry the user wrote.
    auto user = QV_TRY(readFile(sources.userAutostart, name, &sources));
    auto system = QV_TRY(readFile(sources.systemAutostart, name));
    if (!user && !system)
        return std::nullopt;
    AppsStartupEntryFile file;
    file.entry = {AppsStartupEntry::Kind::autostart, name, false, std::nullopt, false, false};
    if (system) {
        file.entry.systemSha256 = system->snapshot.sha256;
        // Copied, not moved: the text is compared just below, and deciding may be this same
        // object.
        file.systemText = system->text;
    }
    // A user file counts as a mere copy when it equals the system's text switched either way. With
    // the system text "[Desktop Entry]\nName=A\n", a user file "[Desktop
    // Entry]\nHidden=true\nName=A\n" gives own = false; renaming A in it gives own = true.
    file.entry.own = user
        && !(system
            && (user->text == switchedAutostart(system->text, false)
                || user->text == switchedAutostart(system->text, true)));
    // The user's file hides the system's of the same name. Its text is parsed for the enabled
    // state before it is moved away.
    ReadFile &deciding = user ? *user : *system;
    file.enabled = !readAutostartEntry(deciding.text).disabled;
    file.path = std::move(deciding.path);
    file.snapshot = std::move(deciding.snapshot);
    file.text = std::move(deciding.text);
    return file;
}

// Whether the user's manager masked the unit: a link to /dev/null in the user's configuration folder.
AppsResult<bool> maskedByUser(const AppsStartupBackgroundItems::Sources &sources, const std::string &name)
{
    if (sources.userUnits.empty() || !sys::isPlainName(name))
        return false;
    // A missing folder yields an empty target and a name that is no link yields an error; both
    // mean the unit is not masked.
    const auto folder = QV_TRY(AppsStartupUserFolder::open(sources, sources.userUnits.front()));
    const auto target = folder ? sys::readlinkat(folder->fd.get(), name) : SysResult<std::string>("");
    return target && *target == "/dev/null";
}

AppsResult<std::optional<AppsStartupEntryFile>> findUnit(
    const AppsStartupBackgroundItems::Sources &sources, const std::string &name)
{
    std::vector<std::string> folders = sources.userUnits;
    folders.insert(folders.end(), sources.systemUnits.begin(), sources.systemUnits.end());
    // A masked unit is switched by the file the mask hides.
    const bool masked = QV_TRY(maskedByUser(sources, name));
    // A mask occupies the name in folder 0, so the search starts behind it. With user folders A, B
    // and system folder C, a masked unit found in B (index 1) gives none, while one found in C
    // (index 2) is returned with masked set.
    for (std::size_t i = masked ? 1 : 0; i < folders.size(); ++i) {
        const bool users = i < sources.userUnits.size();
        auto read = QV_TRY(readFile(folders[i], name, users ? &sources : nullptr));
        if (!read)
            continue; // the first folder that holds the name decides, as for systemd
        if (masked && users)
            return std::nullopt; // a mask over the user's own unit stays the desktop's to lift
        AppsStartupEntryFile file;
        // Only the user's configuration folder holds units the user wrote; the data folder's are installed.
        file.entry = {AppsStartupEntry::Kind::unit, name, i == 0 && users, std::nullopt, !users, masked && !users};
        file.path = std::move(read->path);
        file.snapshot = std::move(read->snapshot);
        file.text = std::move(read->text);
        return file;
    }
    return std::nullopt;
}

// The key of a trimmed "key=value" line; empty for any other line.
std::string_view keyOf(std::string_view line)
{
    const std::size_t equals = line.find('=');
    return equals == std::string_view::npos || line.starts_with('#') ? std::string_view()
                                                                     : trimmedHorizontal(line.substr(0, equals));
}

// Needs a line that contains '='; without one, npos + 1 wraps to 0 and the whole line comes back.
// The caller asks after keyOf gave a key, which guarantees it.
std::string_view valueOf(std::string_view line)
{
    return trimmedHorizontal(line.substr(line.find('=') + 1));
}

} // namespace

// Kind and file name must both fit: a login item whose name lacks ".desktop" gives none.
std::optional<AppsStartupEntry::Kind> kindOf(AppsStartupKind kind, std::string_view name)
{
    if (kind == AppsStartupKind::loginItem && name.ends_with(".desktop") && sys::isPlainName(std::string(name)))
        return AppsStartupEntry::Kind::autostart;
    if (kind == AppsStartupKind::launchAgent && isStartupUnitName(name))
        return AppsStartupEntry::Kind::unit;
    return std::nullopt;
}

AppsResult<std::optional<AppsStartupEntryFile>> find(
    const AppsStartupBackgroundItems::Sources &sources, AppsStartupEntry::Kind kind, const std::string &name)
{
    return kind == AppsStartupEntry::Kind::autostart ? findAutostart(sources, name) : findUnit(sources, name);
}

// Copies the text line by line and changes just the lines that switch the entry. Off turns
// "[Desktop Entry]\nName=A\n" into "[Desktop Entry]\nHidden=true\nName=A\n", inserted at offset
// 16; on drops that line again.
std::string switchedAutostart(std::string_view text, bool enabled)
{
    std::string out;
    bool inEntry = false;
    bool hidden = false;
    std::size_t insertAt = std::string::npos; // after the group's first line
    std::string lineEnd = "\n";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view whole = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(whole.size());
        // On a blank line find_last_not_of gives npos, and npos + 1 is 0, so line is empty and
        // ending holds the whole break. Keeping the ending apart preserves CRLF files.
        const std::string_view line = whole.substr(0, whole.find_last_not_of("\r\n") + 1);
        const std::string_view ending = whole.substr(line.size());
        const std::string_view trimmedLine = trimmedHorizontal(line);
        if (trimmedLine.starts_with('[')) {
            const bool wasEntry = inEntry;
            inEntry = trimmedLine == "[Desktop Entry]";
            // Only the first such group sets the insertion point; a repeated header is copied
            // below, though keys under it are still switched.
            if (inEntry && !wasEntry && insertAt == std::string::npos) {
                out += whole;
                insertAt = out.size();
                if (!ending.empty())
                    lineEnd = std::string(ending);
                continue;
            }
        } else if (inEntry) {
            const std::string_view key = keyOf(trimmedLine);
            if (key == "Hidden") {
                hidden = true;
                // Off replaces the line whatever its value was; on leaves it out.
                if (!enabled)
                    out += "Hidden=true" + std::string(ending);
                continue;
            }
            // Switching off leaves this key alone, since Hidden=true already says off.
            if (enabled && key == "X-GNOME-Autostart-enabled" && valueOf(trimmedLine) == "false") {
                out += "X-GNOME-Autostart-enabled=true" + std::string(ending);
                continue;
            }
        }
        out += whole;
    }
    // A text without the group has no insertion point and comes back unchanged.
    if (!enabled && !hidden && insertAt != std::string::npos) {
        // The group's line may be the file's last, without an end.
        const bool ended = out[insertAt - 1] == '\n';
        out.insert(insertAt, ended ? "Hidden=true" + lineEnd : lineEnd + "Hidden=true");
    }
    return out;
}

} // namespace quarnvel::AppsStartupEntries
