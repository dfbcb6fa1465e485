/*
 * Turns start at login on and off by writing, reading and deleting one desktop entry in the user's
 * autostart folder. No state is cached: status() reads the entry from disk each time, and
 * registerItem() and unregisterItem() change it there. The program path goes out through
 * DesktopEntryExec::quote and comes back through DesktopEntryExec::parse, so those two must agree
 * for a freshly written entry to read as enabled. The three operations each check isConfigured()
 * first.
 */
#include "platform/LoginItem.h"

#include "platform/DesktopEntryExec.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace quarnvel {

namespace {

// "$XDG_CONFIG_HOME/autostart", or empty when no home folder is known.
std::string autostartFolder()
{
    // Only an absolute path counts, as the base directory rules say.
    if (const char *value = std::getenv("XDG_CONFIG_HOME"); value && value[0] == '/')
        return std::string(value) + "/autostart";
    const auto home = passwordDatabaseHome(::getuid());
    return home && home->starts_with('/') ? *home + "/.config/autostart" : std::string();
}

std::string runningExecutable()
{
    return sys::readlinkat(AT_FDCWD, "/proc/self/exe").value_or(std::string());
}

// The keys of the entry's main group, values as they stand in the file.
std::map<std::string, std::string, std::less<>> mainGroup(const std::string &text)
{
    std::map<std::string, std::string, std::less<>> keys;
    std::istringstream lines(text);
    std::string line;
    bool inMain = false;
    while (std::getline(lines, line)) {
        if (line.starts_with('[')) {
            // The header must match exactly, and another group header ends the main group, so an
            // Exec of a later action group is not picked up.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inMain || line.starts_with('#') || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        // Spaces around the equals sign are dropped: "Exec = /bin/x" gives key "Exec" and value
        // "/bin/x". Spaces at the end of the value stay.
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::size_t start = equals + 1;
        while (start < line.size() && line[start] == ' ')
            ++start;
        keys.emplace(std::move(key), line.substr(start)); // the first of a repeated key counts
    }
    return keys;
}

} // namespace

// m_entryPath is built from m_folder, not from the parameter already moved from. This relies on
// m_folder being declared before m_entryPath.
LoginItem::LoginItem(std::string autostartFolder, std::string executable)
    : m_folder(std::move(autostartFolder))
    , m_entryPath(m_folder + "/" + desktopEntry)
    , m_executable(std::move(executable))
{
}

LoginItem LoginItem::production()
{
    return LoginItem(autostartFolder(), runningExecutable());
}

std::string LoginItem::entryText() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quarnvel\n"
           "Exec="
        + DesktopEntryExec::quote({m_executable})
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

bool LoginItem::isConfigured() const
{
    return m_folder.starts_with('/');
}

LoginItem::Status LoginItem::status() const
{
    if (!isConfigured())
        return Status::notRegistered;
    auto folder = sys::openat(AT_FDCWD, m_folder, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return Status::notRegistered;
    auto text = sys::readFileAt(folder->get(), desktopEntry, 64 * 1024);
    if (!text)
        return Status::notRegistered;
    // On only while the desktop would start this very program from it: an entry the user
    // switched off, or one left by a copy that has since moved, starts nothing of ours.
    const auto keys = mainGroup(*text);
    // A missing key reads as an empty string, so an entry without Hidden or
    // X-GNOME-Autostart-enabled is not taken as switched off.
    const auto value = [&keys](std::string_view key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    };
    if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false")
        return Status::notRegistered;
    const auto arguments = DesktopEntryExec::parse(value("Exec"));
    return arguments && !arguments->empty() && arguments->front() == m_executable ? Status::enabled
                                                                                  : Status::notRegistered;
}

SysResult<void> LoginItem::registerItem() const
{
    if (!isConfigured())
        return sysFailure("autostart folder", EINVAL);
    // The autostart folder may not exist yet, so it is made before the entry is written into it.
    if (auto made = sys::createDirectories(m_folder, 0700); !made)
        return made;
    return sys::writeFileAtomically(m_entryPath, entryText(), 0644);
}

SysResult<void> LoginItem::unregisterItem() const
{
    if (!isConfigured())
        return sysFailure("autostart folder", EINVAL);
    auto folder = sys::openat(AT_FDCWD, m_folder, O_RDONLY | O_DIRECTORY);
    // No folder means no entry, so the goal is already met; other errors are passed on. The same
    // holds for ENOENT below, which lets a repeated call succeed.
    if (!folder)
        return folder.error().code == ENOENT ? SysResult<void>() : std::unexpected(folder.error());
    auto removed = sys::unlinkat(folder->get(), desktopEntry, 0);
    if (!removed && removed.error().code != ENOENT)
        return removed;
    return {};
}

} // namespace quarnvel
