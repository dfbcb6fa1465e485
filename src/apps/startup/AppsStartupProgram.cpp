#include "apps/startup/AppsStartupProgram.h"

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

bool insideOrEqual(std::string_view path, std::string_view folder)
{
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// The program a user unit starts, read as this account without following links.
std::optional<std::string> unitProgram(const std::string &unitPath)
{
    const std::size_t slash = unitPath.rfind('/');
    auto folder = nofollow::openFromRoot(nofollow::canonicalPath(slash == 0 ? "/" : unitPath.substr(0, slash)));
    if (!folder)
        return std::nullopt;
    const std::string name = unitPath.substr(slash + 1);
    const auto info = sys::statAt(folder->get(), name);
    const auto limit = static_cast<std::size_t>(AppsStartupBackgroundItems::maximumEntryBytes);
    if (!info || !info->isRegular() || info->size > limit)
        return std::nullopt;
    const auto text = sys::readFileAt(folder->get(), name, limit + 1);
    if (!text || text->size() > limit)
        return std::nullopt;
    return readUnitProgram(*text);
}

// The rest of a program's path from a link on, followed as this account (which only reads):
// where the link leads decides. A dangling link into an external volume's folder may only
// mean the disk is not mounted.
AppsStartupProgramState followedPathState(int directory, const std::vector<std::string> &names, std::size_t link)
{
    std::string rest;
    for (std::size_t i = link; i < names.size(); ++i)
        rest += (i == link ? "" : "/") + names[i];
    const auto followed = sys::statFollowingLinks(directory, rest);
    if (followed)
        return AppsStartupProgramState::present;
    if (followed.error().code != ENOENT && followed.error().code != ENOTDIR)
        return AppsStartupProgramState::unavailable;
    const auto target = sys::readlinkat(directory, names[link]);
    if (target && target->starts_with('/') && externalVolume(*target).external)
        return AppsStartupProgramState::externalUnavailable;
    return AppsStartupProgramState::missing;
}

} // namespace

std::optional<std::string> AppsStartupProgram::ofRecord(AppsStartupKind kind, const std::string &url)
{
    if (!url.starts_with('/'))
        return std::nullopt;
    if (kind == AppsStartupKind::loginItem && !url.ends_with(".desktop"))
        return url;
    if (kind == AppsStartupKind::launchAgent)
        return unitProgram(url);
    return std::nullopt;
}

bool AppsStartupProgram::judged(std::string_view path, const std::string &home)
{
    if (path.starts_with("/System/"))
        return false;
    if (path.find("/.Trash/") != std::string_view::npos || path.find("/.Trashes/") != std::string_view::npos)
        return true;
    // Where installed programs live, here and where the records were first written.
    const std::string_view folders[] = {home, "/opt", "/usr/local", "/Applications", "/Library/Application Support"};
    return std::ranges::any_of(folders, [&](std::string_view folder) { return insideOrEqual(path, folder); });
}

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
        if (i + 1 == names.size())
            return State::present;
        if (!stat->isDirectory())
            return State::unavailable;
        auto next
            = sys::openat(directory->get(), names[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (!next)
            return State::unavailable;
        directory = std::move(*next);
    }
    return State::unavailable;
}

} // namespace quarnvel
