#include "platform/LoginItem.h"

#include "platform/DesktopEntryExec.h"
#include "platform/HomeLayout.h"
#include "platform/Sys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace quarnvel {

namespace {

constexpr const char *entryName = "quarnvel.desktop";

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

// "Hidden=true" marks an entry the user switched off.
bool hidden(const std::string &text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "Hidden=true")
            return true;
    }
    return false;
}

} // namespace

LoginItem::LoginItem(std::string autostartFolder, std::string executable)
    : m_folder(std::move(autostartFolder))
    , m_entryPath(m_folder + "/" + entryName)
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
    auto text = sys::readFileAt(folder->get(), entryName, 64 * 1024);
    return text && !hidden(*text) ? Status::enabled : Status::notRegistered;
}

SysResult<void> LoginItem::registerItem() const
{
    if (!isConfigured())
        return sysFailure("autostart folder", EINVAL);
    if (auto made = sys::createDirectories(m_folder, 0700); !made)
        return made;
    return sys::writeFileAtomically(m_entryPath, entryText(), 0644);
}

SysResult<void> LoginItem::unregisterItem() const
{
    if (!isConfigured())
        return sysFailure("autostart folder", EINVAL);
    auto folder = sys::openat(AT_FDCWD, m_folder, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return folder.error().code == ENOENT ? SysResult<void>() : std::unexpected(folder.error());
    auto removed = sys::unlinkat(folder->get(), entryName, 0);
    if (!removed && removed.error().code != ENOENT)
        return removed;
    return {};
}

} // namespace quarnvel
