/*
 * Derives the application's folders from a home folder, an account and the XDG settings, and picks
 * folders for temporary files. production gathers these from the password database and the
 * environment and passes them to forHome, which leaves the base-folder rules to HomePlaces.
 * forHome only builds strings; folders are checked in privateRuntimeFolder and created in
 * largeTemporaryFolder, and privateStagingFolder tries the two in that order.
 */
#include "platform/HomeLayout.h"

#include "platform/HomePlaces.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

// Unset, empty and relative values all come back as an empty string, which HomePlaces::forHome
// takes as a request for the default.
std::string absoluteVariable(const char *name)
{
    const char *value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

} // namespace

XdgHomes XdgHomes::fromEnvironment()
{
    return {absoluteVariable("XDG_CONFIG_HOME"), absoluteVariable("XDG_DATA_HOME"), absoluteVariable("XDG_STATE_HOME"),
        absoluteVariable("XDG_CACHE_HOME")};
}

std::string homeTrashFolder(const std::string &home, const XdgHomes &xdg)
{
    return HomePlaces::forHome(home, xdg).data + "/Trash";
}

HomeLayout HomeLayout::forHome(std::string home, uid_t uid, std::string temporary, const XdgHomes &xdg)
{
    const HomePlaces places = HomePlaces::forHome(std::move(home), xdg);
    HomeLayout layout;
    layout.home = places.home;
    layout.uid = uid;
    // Kept because ownFolders works the places out again from home and xdg rather than from the
    // folder fields.
    layout.xdg = xdg;
    layout.dataFolder = places.data + "/Quarnvel";
    layout.trashFolder = places.data + "/Trash";
    layout.logFolder = places.state + "/Quarnvel";
    layout.desktopConfig = places.config;
    layout.configFolder = layout.desktopConfig + "/Quarnvel";
    layout.preferencesFile = layout.configFolder + "/com.quarnvel.app.plist";
    layout.cacheFolder = places.cache + "/Quarnvel";
    layout.temporaryFolder = temporary.empty() ? layout.home + "/.cache/tmp" : std::move(temporary);
    return layout;
}

std::vector<std::string> HomeLayout::ownFolders() const
{
    return HomePlaces::forHome(home, xdg).ownFolders();
}

SysResult<HomeLayout> HomeLayout::production()
{
    const uid_t uid = ::getuid();
    auto home = passwordDatabaseHome(uid);
    if (!home)
        return std::unexpected(home.error());
    return forHome(std::move(*home), uid, temporaryFolderFromEnvironment(uid), XdgHomes::fromEnvironment());
}

SysResult<std::string> HomeLayout::largeTemporaryFolder() const
{
    // Drops the last component, so "/home/ann/.cache/Quarnvel" gives "/home/ann/.cache"; mkdir
    // makes one level at a time, so the parent must come first.
    const std::string cache = cacheFolder.substr(0, cacheFolder.rfind('/'));
    // The cache folder itself may be missing on a fresh account; what exists keeps its mode.
    for (const std::string &folder : {cache, cacheFolder, cacheFolder + "/tmp"}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return sysFailure("mkdir", errno);
    }
    char *resolved = ::realpath((cacheFolder + "/tmp").c_str(), nullptr);
    if (!resolved)
        return sysFailure("realpath", errno);
    std::string path(resolved);
    std::free(resolved);
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return sysFailure("stat", errno);
    // Checked on the resolved path, since EEXIST above also covers a plain file or a folder of
    // another account.
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid)
        return sysFailure("stat", ENOTDIR);
    // A folder found at 0755 has 0055 in common with the mask and is narrowed to 0700; one already
    // at 0700 is left alone.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return sysFailure("chmod", errno);
    return path;
}

std::string HomeLayout::inHome(std::string_view relative) const
{
    // "/Library" and "Library" give the same path, and "/" gives home itself.
    while (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    if (relative.empty())
        return home;
    return home + "/" + std::string(relative);
}

namespace {

// One field of the account's password database entry; empty fields count as missing.
SysResult<std::string> passwordDatabaseField(uid_t uid, char *passwd::*field)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    for (;;) {
        const int code = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from, say, 16384 up to 1048576 bytes; ERANGE at that size is returned
        // as an error.
        if (code == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code != 0)
            return sysFailure("getpwuid_r", code);
        if (!found || !(found->*field) || !(found->*field)[0])
            return sysFailure("getpwuid_r", ENOENT);
        // The fields point into buffer, so the text is copied before it goes.
        return std::string(found->*field);
    }
}

} // namespace

SysResult<std::string> passwordDatabaseHome(uid_t uid)
{
    auto home = passwordDatabaseField(uid, &passwd::pw_dir);
    if (home && !home->starts_with('/'))
        return sysFailure("getpwuid_r", ENOENT);
    return home;
}

SysResult<std::string> passwordDatabaseName(uid_t uid)
{
    return passwordDatabaseField(uid, &passwd::pw_name);
}

std::optional<std::string> privateRuntimeFolder(uid_t uid)
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat info { };
        // lstat does not follow a link, so a link here is refused even when its target would pass.
        if (::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 0077) == 0)
            return runtime;
    }
    return std::nullopt;
}

SysResult<std::string> privateStagingFolder(const HomeLayout &layout)
{
    if (auto runtime = privateRuntimeFolder(layout.uid))
        return std::move(*runtime);
    return layout.largeTemporaryFolder();
}

std::string temporaryFolderFromEnvironment(uid_t uid)
{
    if (auto runtime = privateRuntimeFolder(uid))
        return std::move(*runtime);
    // A relative TMPDIR is passed over, so the result is an absolute path.
    if (const char *tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

} // namespace quarnvel
