#include "platform/PlatformWords.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(PlatformWords, TextsNameWhatLinuxHas)
{
    struct Case {
        const char *written;
        const char *shown;
    };
    const Case cases[] = {
        {"Clean up your Mac", "Clean up your computer"},
        {"System Data needs your Mac password to clean.", "System Data needs your administrator password to clean."},
        {"Reveal in Finder", "Show in Folder"},
        {"Reveal notes.txt in Finder", "Reveal notes.txt in the file manager"},
        {"Drag it out of the Trash in Finder instead.", "Drag it out of the Trash in the file manager instead."},
        {"Match macOS", "Match the system"},
        {"macOS may also limit charging on its own.", "The system may also limit charging on its own."},
        {"Used by macOS. Check before cleaning.", "Used by the system. Check before cleaning."},
        {"It ran. Mac fans spun.", "It ran. Computer fans spun."},
        {"⌘Q closes the window instead of quitting", "Ctrl+Q closes the window instead of quitting"},
        {"Press ⌃⌥⌘⎋, or hold Escape to exit.", "Press Ctrl+Alt+Super+Esc, or hold Escape to exit."},
        {"⇧⌘K", "Shift+Super+K"},
        {"Turn it off in Login Items in System Settings.", "Turn it off in the session's startup applications."},
        {"SIP is on", "Secure Boot is on"},
        {"Repair Recent Items and the Finder sidebar", "Repair Recent Items and the file manager sidebar"},
        {"Reset the Quick Look preview cache", "Reset the preview cache"},
        {"Quick Look was reset, but not all thumbnails were removed.",
            "Preview was reset, but not all thumbnails were removed."},
        {"Drop Spotlight rules left by removed apps", "Drop search index rules left by removed apps"},
        {"Spotlight", "The search index"},
        {"Analyze does not move individual contents from an application bundle.",
            "Analyze does not move individual contents from an application."},
        {"Folders containing application bundles need a separate Apps review.",
            "Folders containing applications need a separate Apps review."},
        {"Refreshing Spotlight", "Refreshing the search index"},
        {"Moved stale user LaunchAgent plists to Trash; no launchd job was unloaded.",
            "Moved stale user LaunchAgent plists to Trash; no service job was unloaded."},
        {"Darwin user-directory discovery is unavailable.", "The private runtime folder is unavailable."},
        {"hdiutil is not available on this Mac", "No disk-image tool is available on this computer"},
        {"Repair permissions in your home folder", "Check permissions in your home folder"},
        {"Diagnostic reports, system logs, and Simulator system caches", "Diagnostic reports and system logs"},
        {"Unified log erase did not finish with a verified command result.",
            "Journal erase did not finish with a verified command result."},
        // Hints about settings Linux lacks go; their sentence stays whole.
        {"Quarnvel doesn't have permission to read this. Allow Full Disk Access to include it.",
            "Quarnvel doesn't have permission to read this."},
        {"iPhone and iPad backups weren't checked: macOS keeps them behind Full Disk Access.",
            "iPhone and iPad backups weren't checked."},
        {"Quarnvel needs Full Disk Access to move items to the Trash. Open System Settings › Privacy & Security › "
         "Full Disk Access, turn on Quarnvel, then try again.",
            "Quarnvel has no permission to move items to the Trash."},
        {"Full Disk Access is off, so some items can't be scanned or cleaned.",
            "Quarnvel can't read some protected folders, so some items can't be scanned or cleaned."},
        {"Full Disk Access", "Folder access"},
        {"Hide Dock icon", ""},
        {"\u2014 Mac details from Quarnvel Diagnostics.", "\u2014 Computer details from Quarnvel Diagnostics."},
        {"SIP", "Secure Boot"},
        {"Get Info", "Properties"},
        {"Get Info about the selected item (Ctrl+I)", "Show the properties of the selected item (Ctrl+I)"},
        {"Quick Look Report.pdf", "Preview Report.pdf"},
        {"Use at least two of Control, Option and Command. Escape cancels.",
            "Use at least two of Ctrl, Alt and Super. Escape cancels."},
        {"Show in the menu bar", "Show in the system tray"},
        {"To quit, choose Quit Quarnvel from the menu bar icon.",
            "To quit, choose Quit Quarnvel from the system tray icon."},
        {"Menu bar", "System tray"},
        {"Menu bar tools", "System tray tools"},
        {"Right-click an item to preview, open, get info or move it.",
            "Right-click an item to preview, open, see its properties or move it."},
        {"Bundle", "Identifier"},
        {"It stops now and won't start automatically.",
            "It's marked not to start automatically. Nothing on this system runs these startup files, so nothing "
            "stops now."},
        {"It stops now and its startup file goes to the Trash. You can put it back from the Trash.",
            "Nothing on this system runs these startup files, so nothing stops now. Its startup file goes to the "
            "Trash. You can put it back from the Trash."},
        {"250 GB free on the startup disk", "250 GB free on the home disk"},
        {"Measure the startup disk or a connected drive", "Measure the whole disk or a connected drive"},
        {"Your startup disk is over 90% full.", "Your system disk is over 90% full."},
        {"Old iPhone backups, disk images and big files", "Old device backups, disk images and big files"},
        // Whole words only; every other word stays.
        {"MacBook Pro in the Machine room", "MacBook Pro in the Machine room"},
        {"Finders keepers; iMac", "Finders keepers; iMac"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platformText(c.written), c.shown) << c.written;
}

TEST(PlatformWords, NoReplacementNamesAMacOSThingAgain)
{
    for (const PlatformWord &word : platformWords()) {
        EXPECT_FALSE(word.written.empty());
        EXPECT_EQ(platformText(word.shown), word.shown) << word.written;
    }
}

} // namespace
} // namespace quarnvel
