/*
 * Finds a wireless interface in sysfs and reads or changes its power saving by running iw. Both
 * current() and set() look the interface up afresh on each call, so nothing is remembered between
 * calls. A change counts only when current() reads the wanted value back.
 */
#include "desktoptools/helper/DesktopAWDLInterface.h"

#include "desktoptools/helper/DesktopToolCommand.h"
#include "foundation/SystemTools.h"
#include "platform/SysfsAttribute.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace quarnvel {

namespace {

constexpr std::size_t interfaceLimit = 256;

// Looks at the entry itself, not at what it points to, because sysfs exposes phy80211 as a
// symbolic link. Any failure counts as absent.
bool hasEntry(int folder, const char *name)
{
    struct stat info {};
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool isWlan(int folder)
{
    if (!hasEntry(folder, "wireless") && !hasEntry(folder, "phy80211"))
        return false;
    const auto uevent = sysfs::attribute(folder, "uevent");
    if (!uevent)
        return false;
    std::string_view rest = *uevent;
    // Compares whole lines. In "DEVTYPE=wlan\nIFINDEX=3\n" the first line matches at once; a last
    // line without a newline is still compared, then rest becomes empty and the loop ends.
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (rest.substr(0, end) == "DEVTYPE=wlan")
            return true;
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
    }
    return false;
}

DesktopToolsError unavailableInterface() { return DesktopToolsError::unavailable("The awdl0 interface is unavailable or denied."); }

} // namespace

DesktopAWDLInterface::DesktopAWDLInterface(std::string sysfsRoot, const ChildProcessRunning &runner, uid_t effectiveUser)
    : m_sysfsRoot(std::move(sysfsRoot))
    , m_runner(runner)
    , m_effectiveUser(effectiveUser)
{
}

bool DesktopAWDLInterface::isSafeInterfaceName(std::string_view name)
{
    // The kernel's name buffer holds 16 bytes including the closing zero, which leaves 15.
    if (name.empty() || name.size() > 15)
        return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.';
    });
}

// Drops one trailing newline at most: "Power save: on\n" gives true, while a second newline or any
// other text gives nullopt, so unexpected output is not taken for a state.
std::optional<bool> DesktopAWDLInterface::parsePowerSave(std::string_view output)
{
    if (output.ends_with('\n'))
        output.remove_suffix(1);
    if (output == "Power save: on")
        return true;
    if (output == "Power save: off")
        return false;
    return std::nullopt;
}

std::optional<std::string> DesktopAWDLInterface::wirelessInterface() const
{
    return wirelessInterfaceIn(m_sysfsRoot);
}

std::optional<std::string> DesktopAWDLInterface::wirelessInterfaceIn(const std::string &sysfsRoot)
{
    std::vector<std::string> names;
    for (const auto &entry : sysfs::classEntries(sysfsRoot, "net", "", interfaceLimit)) {
        if (isSafeInterfaceName(entry.name) && isWlan(entry.folder.get()))
            names.push_back(entry.name);
    }
    if (names.empty())
        return std::nullopt;
    // Taking the smallest name makes the choice independent of the listing order. Bytes are
    // compared, not numbers, so "wlan10" comes before "wlan2".
    return *std::ranges::min_element(names);
}

std::optional<ChildCommandResult> DesktopAWDLInterface::runIw(
    const std::string &interface, std::string_view verb, std::string_view value) const
{
    // The value is added only for a change: reading runs "dev wlan0 get power_save", and switching
    // off runs "dev wlan0 set power_save off". Each part is an argument of its own.
    std::vector<std::string> line {std::string(*systemTool("/usr/sbin/iw")), "dev", interface, std::string(verb), "power_save"};
    if (!value.empty())
        line.emplace_back(value);
    return runDesktopTool(m_runner, std::move(line));
}

DesktopToolsResult<bool> DesktopAWDLInterface::current() const
{
    const auto interface = wirelessInterface();
    if (!interface)
        return std::unexpected(unavailableInterface());
    const auto result = runIw(*interface, "get", {});
    // A run without a result and output that does not parse end in the same error as a missing
    // interface.
    const auto on = result ? parsePowerSave(result->standardOutput) : std::nullopt;
    if (!on)
        return std::unexpected(unavailableInterface());
    return *on;
}

DesktopToolsResult<void> DesktopAWDLInterface::set(bool up) const
{
    // Checked before the interface is looked up or iw is run, so a caller without root changes
    // nothing.
    if (m_effectiveUser != 0)
        return std::unexpected(DesktopToolsError::refused("AWDL changes require the authorized helper."));
    const auto interface = wirelessInterface();
    if (!interface)
        return std::unexpected(DesktopToolsError::failed("The AWDL state could not be verified before changing it."));
    const DesktopToolsError unconfirmed = DesktopToolsError::failed("The AWDL state change was not confirmed.");
    if (!runIw(*interface, "set", up ? "on" : "off"))
        return std::unexpected(unconfirmed);
    // Having a result from the set run is no proof of the change. A failed reading passes on its
    // own error, and a reading that differs from the request is reported as unconfirmed.
    const auto now = current();
    if (!now)
        return std::unexpected(now.error());
    if (*now != up)
        return std::unexpected(unconfirmed);
    return {};
}

} // namespace quarnvel
