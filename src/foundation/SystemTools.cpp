#include "foundation/SystemTools.h"

#include <array>
#include <utility>

namespace quarnvel {

namespace {

// An empty Linux path: no program with the same job exists here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> tools {{
    {"/usr/bin/sudo", "/usr/bin/sudo"},
    {"/usr/sbin/visudo", "/usr/sbin/visudo"},
    {"/usr/bin/git", "/usr/bin/git"},
    {"/usr/bin/env", "/usr/bin/env"},
    {"/bin/ps", "/usr/bin/ps"},
    {"/usr/bin/log", "/usr/bin/journalctl"},
    {"/usr/bin/osascript", "/usr/bin/pkexec"}, // the administrator prompt
    {"/bin/sh", "/bin/sh"},
    {"/usr/bin/id", "/usr/bin/id"},
    {"/usr/bin/stat", "/usr/bin/stat"},
    {"/usr/bin/shasum", "/usr/bin/shasum"},
    {"/usr/bin/awk", "/usr/bin/awk"},
    {"/usr/bin/grep", "/usr/bin/grep"},
    {"/bin/mkdir", "/usr/bin/mkdir"},
    {"/bin/mv", "/usr/bin/mv"},
    {"/usr/sbin/chown", "/usr/bin/chown"},
    {"/usr/bin/install", "/usr/bin/install"},
    {"/bin/launchctl", ""},
    {"/usr/bin/pmset", ""},
    {"/usr/bin/mdfind", ""},
    {"/usr/bin/plocate", "/usr/bin/plocate"}, // file-name search; the size queries above have no equivalent
    {"/usr/bin/qlmanage", ""},
    {"/usr/bin/hdiutil", ""},
    {"/usr/bin/memory_pressure", ""},
    {"/usr/bin/csrutil", ""},
    {"/usr/bin/sandbox-exec", "/usr/bin/bwrap"}, // a sandbox of its own namespaces
    {"/usr/bin/codesign", ""},
    {"/usr/bin/plutil", ""},
    {"/usr/bin/ditto", ""},
    {"/usr/bin/sfltool", ""},
    {"/usr/sbin/periodic", "/usr/sbin/anacron"}, // the daily, weekly and monthly jobs
    {"/usr/sbin/purge", "/usr/bin/sync"}, // then the page cache is dropped
    {"/usr/sbin/diskutil", ""},
    {"/usr/bin/xattr", ""},
    // No macOS counterpart: the desktop helper's sleep lock and Wi-Fi power saving.
    {"/usr/bin/systemctl", "/usr/bin/systemctl"},
    {"/usr/bin/systemd-run", "/usr/bin/systemd-run"},
    {"/usr/bin/systemd-inhibit", "/usr/bin/systemd-inhibit"},
    {"/usr/sbin/iw", "/usr/sbin/iw"},
    {"/usr/bin/flatpak", "/usr/bin/flatpak"}, // installs and removes Flatpak applications
}};

} // namespace

std::optional<std::string_view> systemTool(std::string_view macPath)
{
    for (const auto &[mac, linuxPath] : tools) {
        if (mac == macPath)
            return linuxPath.empty() ? std::nullopt : std::optional(linuxPath);
    }
    return std::nullopt;
}

} // namespace quarnvel
