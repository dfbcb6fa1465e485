#include "platform/PlatformWords.h"

#include <algorithm>

namespace quarnvel {

namespace {

// Hints about Full Disk Access and the Dock go with the blank before them, so their
// sentence stays whole. ⌘Q is the quit shortcut, Ctrl+Q here; the other ⌘ is the Super
// key, as a recorded shortcut holds it.
constexpr PlatformWord table[] = {
    {" Open System Settings › Privacy & Security › Full Disk Access, turn on Quarnvel, then try again.", ""},
    {" Allow Full Disk Access in System Settings, then try again.", ""},
    {" Allow Full Disk Access to include it.", ""},
    {": macOS keeps them behind Full Disk Access", ""},
    {"Allow it in Settings, or drag", "Drag"},
    {"needs Full Disk Access to", "has no permission to"},
    {"Full Disk Access is off", "Quarnvel can't read some protected folders"},
    {"Full Disk Access", "Folder access"},
    {"Hide Dock icon", ""},
    {"Login Items in System Settings", "the session's startup applications"},
    {"Change in System Settings", "Change in startup settings"},
    {"Manage in System Settings", "Manage in startup settings"},
    // Nothing here runs launchd jobs: turning one on or off only records it, and a removal
    // only moves its file.
    {"It starts now and each time your Mac starts.",
        "It's marked to start automatically, but nothing on this system runs these startup files, so it won't "
        "actually start."},
    {"It stops now and won't start automatically.",
        "It's marked not to start automatically. Nothing on this system runs these startup files, so nothing stops "
        "now."},
    {"It stops now and its startup file goes to the Trash.",
        "Nothing on this system runs these startup files, so nothing stops now. Its startup file goes to the Trash."},
    {"Login Items settings", "startup settings"},
    {"Darwin user-directory discovery", "The private runtime folder"},
    // Worktree checks trust only the root-owned git of the tool table.
    {"protected Apple Git executable", "root-owned system Git executable"},
    // Wi-Fi Low Latency turns the adapter's power saving off here; nothing pauses AirDrop.
    {"by pausing AirDrop. AirDrop, AirPlay and Handoff may not work while it's on.",
        "by turning off Wi-Fi power saving. The battery may run down a little faster while it's on."},
    {"macOS turned AirDrop and nearby features back on, so Wi-Fi Low Latency went off.",
        "Wi-Fi power saving was turned back on, so Wi-Fi Low Latency went off."},
    // The fan and battery controls are the kernel's hwmon and power-supply files here.
    {"AppleSMC is not available.", "The fan and battery controls of this computer could not be opened."},
    {"AppleSMC access was denied or unavailable", "The fan and battery controls could not be reached"},
    {"AppleSMC reported no controllable fans.", "This computer has no fans Quarnvel can control."},
    {"No supported charging-control route was reported by AppleSMC.", "This battery has no charge limit to set."},
    {"The SMC fan count could not be verified.", "The fans of this computer could not be counted."},
    {"SMC request was refused", "The fan or battery control refused the request"},
    {"Reveal in Finder", "Show in Folder"},
    {"Show in Finder", "Show in Folder"},
    {"Backups Finder made", "Backups made"},
    {"the Finder sidebar", "the file manager sidebar"},
    {"Finder", "the file manager"},
    {"Quick Look preview cache", "preview cache"},
    {"Quick Look", "Preview"},
    {"Get Info about the selected item", "Show the properties of the selected item"},
    {"Get Info", "Properties"},
    {"get info or move it", "see its properties or move it"},
    // The status item lives in the desktop's system tray; low space is measured on the home's
    // volume, Analyze's whole disk from "/".
    {"menu bar", "system tray"},
    {"Menu bar", "system tray"},
    // The settings file's domain names the program here; there is no bundle.
    {"Bundle", "Identifier"},
    // Analyze refuses to take apart a folder ending in ".app", as Linux has no bundles.
    {"application bundles", "applications"},
    {"application bundle", "application"},
    {"Measure the startup disk", "Measure the whole disk"},
    {"Your startup disk", "Your system disk"}, // Diagnostics measures "/"
    {"startup disk", "home disk"},
    {"Old iPhone backups", "Old device backups"},
    {"Spotlight rules", "search index rules"},
    {"Spotlight", "the search index"},
    // Optimize's titles: the desktop's own services and the mail and chat programs here.
    {"Notification Center", "the notification service"},
    {"Universal Clipboard", "clipboard sharing"},
    {"Mail and Messages databases", "mail and chat databases"},
    {"App Nap", "app power-saving"},
    {"hdiutil is not available on this Mac", "No disk-image tool is available on this computer"},
    // The home-permission task only checks here; a root-owned reset of a folder the user can write is unsafe.
    {"Repair permissions in your home folder", "Check permissions in your home folder"},
    // System Data has no Simulator caches here, and its log store is the systemd journal.
    {"Unified log", "Journal"},
    {", system logs, and Simulator system caches", " and system logs"},
    {"launchd job", "service job"},
    {"launchd", "the service manager"},
    {"\u2014 Mac details", "\u2014 Computer details"},
    {"SIP", "Secure Boot"},
    {"Mac password", "administrator password"},
    {"Mac", "computer"},
    {"newer macOS version", "newer system version"},
    {"macOS", "the system"},
    {"Control, Option and Command", "Ctrl, Alt and Super"},
    {"⌘Q", "Ctrl+Q"},
    {"⌃", "Ctrl+"},
    {"⌥", "Alt+"},
    {"⇧", "Shift+"},
    {"⌘", "Super+"},
    {"⎋", "Esc"},
    {"↩", "Return"},
    {"⇥", "Tab"},
};

bool isWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool matchesAt(std::string_view text, std::size_t at, std::string_view word)
{
    if (text.substr(at, word.size()) != word)
        return false;
    // "Mac" is no part of "MacBook" or "Machine".
    if (isWordCharacter(word.front()) && at > 0 && isWordCharacter(text[at - 1]))
        return false;
    const std::size_t end = at + word.size();
    return !(isWordCharacter(word.back()) && end < text.size() && isWordCharacter(text[end]));
}

bool opensSentence(const std::string &written)
{
    if (written.empty())
        return true;
    return written.size() >= 2 && written.back() == ' '
        && std::string_view(".!?").find(written[written.size() - 2]) != std::string_view::npos;
}

} // namespace

std::span<const PlatformWord> platformWords()
{
    return table;
}

std::string platformText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const PlatformWord *longest = nullptr;
        for (const PlatformWord &word : table) {
            if ((!longest || word.written.size() > longest->written.size()) && matchesAt(text, at, word.written))
                longest = &word;
        }
        if (!longest) {
            result += text[at++];
            continue;
        }
        std::string shown(longest->shown);
        if (!shown.empty() && shown.front() >= 'a' && shown.front() <= 'z' && opensSentence(result))
            shown.front() = static_cast<char>(shown.front() - 'a' + 'A');
        result += shown;
        at += longest->written.size();
    }
    return result;
}

} // namespace quarnvel
