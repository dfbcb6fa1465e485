/*
 * Finds the program a startup record launches and tells whether it still exists. ofRecord() turns
 * the record into an absolute path, reading the record's file where the URL alone does not name
 * the program, and state() walks such a path one name at a time through directory descriptors. The
 * first link on the way hands the rest of the path to followedPathState(), which ends the walk.
 * Failures that do not prove absence come back as unavailable, so missing stays reserved for a
 * path that was looked for and not found.
 */
#include "apps/startup/AppsStartupProgram.h"

#include "apps/inventory/AppsLinuxPlaces.h"
#include "apps/startup/AppsStartupBackgroundEntries.h"
#include "apps/startup/AppsStartupBackgroundItems.h"
#include "platform/ExternalVolumes.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <vector>

namespace quarnvel {

namespace {

// A background record's file, read as this account without following links in its folder.
std::optional<std::string> recordText(const std::string &path)
{
    // Expects a path with a slash, which ofRecord() ensures by taking absolute URLs only; for a
    // file directly under / the folder part would be empty, hence the special case.
    const std::size_t slash = path.rfind('/');
    auto folder = nofollow::openFromRoot(nofollow::canonicalPath(slash == 0 ? "/" : path.substr(0, slash)));
    if (!folder)
        return std::nullopt;
    const std::string name = path.substr(slash + 1);
    const auto info = sys::statAt(folder->get(), name);
    const auto limit = static_cast<std::size_t>(AppsStartupBackgroundItems::maximumEntryBytes);
    if (!info || !info->isRegular() || info->size > limit)
        return std::nullopt;
    // The file may grow after the stat, so one byte beyond the limit is asked for and the size
    // checked again.
    auto text = sys::readFileAt(folder->get(), name, limit + 1);
    if (!text || text->size() > limit)
        return std::nullopt;
    return std::move(*text);
}

// The program an autostart entry's Exec= starts, a bare name as the session's PATH finds it.
std::optional<std::string> entryProgram(const std::string &path, const std::vector<std::string> &programFolders)
{
    const auto text = recordText(path);
    const auto command = text ? readAutostartEntry(*text).command : std::nullopt;
    if (!command || command->starts_with('/'))
        return command;
    // A relative path with a slash has no known folder to start from, and the empty check protects
    // front() below.
    if (command->find('/') != std::string::npos || programFolders.empty())
        return std::nullopt;
    return programOnPath(*command, programFolders).value_or(programFolders.front() + "/" + *command);
}

// The rest of a program's path from a link on, followed as this account (which only reads):
// where the link leads decides. A dangling link into an external volume's folder may only
// mean the disk is not mounted.
AppsStartupProgramState followedPathState(int directory, const std::vector<std::string> &names, std::size_t link)
{
    // For names a, b, c with the link at index 1 this builds "b/c", relative to the directory that
    // holds the link.
    std::string rest;
    for (std::size_t i = link; i < names.size(); ++i)
        rest += (i == link ? "" : "/") + names[i];
    const auto followed = sys::statFollowingLinks(directory, rest);
    if (followed)
        return AppsStartupProgramState::present;
    // Only these two errors show that nothing is there; others, such as a refused permission,
    // leave it open.
    if (followed.error().code != ENOENT && followed.error().code != ENOTDIR)
        return AppsStartupProgramState::unavailable;
    const auto target = sys::readlinkat(directory, names[link]);
    if (target && target->starts_with('/') && externalVolume(*target).external)
        return AppsStartupProgramState::externalUnavailable;
    return AppsStartupProgramState::missing;
}

} // namespace

std::optional<std::string> AppsStartupProgram::ofRecord(
    AppsStartupKind kind, const std::string &url, const std::vector<std::string> &programFolders)
{
    if (!url.starts_with('/'))
        return std::nullopt;
    if (kind == AppsStartupKind::loginItem)
        return url.ends_with(".desktop") ? entryProgram(url, programFolders) : url;
    if (kind == AppsStartupKind::launchAgent) {
        const auto text = recordText(url);
        return text ? readUnitProgram(*text) : std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> AppsStartupProgram::sessionProgramFolders()
{
    return AppsLinuxSession::fromEnvironment().programSearchFolders();
}

bool AppsStartupProgram::judged(std::string_view path)
{
    return path.starts_with('/') && !path.starts_with("/System/");
}

// External paths are answered before the disk is touched, since an unmounted volume would
// otherwise look like a missing program.
AppsStartupProgramState AppsStartupProgram::state(std::string_view path, const std::string &root)
{
    using State = AppsStartupProgramState;
    // Network homes, which a synced inventory may still name, count as external too.
    if (externalVolume(path).external || path.starts_with("/Network/"))
        return State::externalUnavailable;
    const std::vector<std::string> names = nofollow::pathComponents(std::string(path));
    if (names.empty()
        || std::ranges::any_of(names, [](const std::string &name) { return name == "." || name == ".."; }))
        return State::unavailable;
    auto directory = sys::openat(AT_FDCWD, root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!directory)
        return State::unavailable;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto stat = sys::statAt(directory->get(), names[i]);
        if (!stat)
            return stat.error().code == ENOENT ? State::missing : State::unavailable;
        if (stat->isSymlink())
            return followedPathState(directory->get(), names, i);
        // The last name counts as present whatever its type; those before it have to be
        // directories.
        if (i + 1 == names.size())
            return State::present;
        if (!stat->isDirectory())
            return State::unavailable;
        // Even after the stat, the open itself refuses a link or a non-directory, in case the
        // entry was replaced in between.
        auto next
            = sys::openat(directory->get(), names[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (!next)
            return State::unavailable;
        directory = std::move(*next);
    }
    return State::unavailable;
}

} // namespace quarnvel
