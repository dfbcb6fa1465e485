/*
 * Looks up an application's name and icon by id in the data folders and remembers the answer. find
 * goes through the folders in order, loads the first readable "<id>.desktop" and hands its text to
 * read, which picks out the keys and decides whether the entry counts. The result is stored either
 * way, so an id without an entry is not searched for again.
 */
#include "platform/DesktopApplications.h"

#include "platform/ApplicationIdentity.h"
#include "platform/DesktopEntryKeys.h"
#include "platform/Sys.h"

#include <cerrno>
#include <fcntl.h>

namespace quarnvel {

DesktopApplications::DesktopApplications(std::vector<std::string> dataFolders)
    : m_dataFolders(std::move(dataFolders))
{
}

DesktopApplications DesktopApplications::production(const std::string &home)
{
    return DesktopApplications(xdgDataFolders(home));
}

std::optional<DesktopApplication> DesktopApplications::read(std::string_view text)
{
    // A value with a malformed escape leaves the name unset, so a later Name can still fill it. An
    // empty Name does set it, and the entry is then refused below. For Type and Hidden the last
    // one counts.
    std::optional<std::string> name;
    std::optional<std::string> icon;
    bool application = false;
    bool hidden = false;
    forEachDesktopEntryKey(text, "Desktop Entry", [&](std::string_view key, std::string_view value) {
        // The first of a repeated key counts; localised names (Name[de]) are other keys.
        if (key == "Name" && !name)
            name = unescapedDesktopEntryValue(value);
        else if (key == "Icon" && !icon)
            icon = unescapedDesktopEntryValue(value);
        else if (key == "Type")
            application = value == "Application";
        else if (key == "Hidden")
            hidden = value == "true";
    });
    if (!application || hidden || !name || name->empty())
        return std::nullopt;
    if (icon && icon->empty())
        icon.reset();
    return DesktopApplication {.name = std::move(*name), .icon = std::move(icon)};
}

// The reference points into the map, whose nodes stay put on insertion, so it remains valid
// through later calls.
const std::optional<DesktopApplication> &DesktopApplications::find(const std::string &id)
{
    if (const auto known = m_found.find(id); known != m_found.end())
        return known->second;
    std::optional<DesktopApplication> found;
    // The id becomes part of a file name, so one that does not make a plain name is answered with
    // nothing, without opening a folder.
    if (sys::isPlainName(id + ".desktop")) {
        for (const std::string &folder : m_dataFolders) {
            auto applications = sys::openat(AT_FDCWD, folder + "/applications", O_RDONLY | O_DIRECTORY);
            if (!applications)
                continue;
            auto text = sys::readFileAt(applications->get(), id + ".desktop", maximumEntryBytes);
            if (!text && text.error().code == ELOOP) { // Flatpak's exports are links into its installation
                const auto target = flatpakEntryTarget(folder + "/applications", id + ".desktop");
                // Without a target the ELOOP failure is kept, and the search moves on to the next
                // folder.
                text = target ? sys::readFileAt(AT_FDCWD, *target, maximumEntryBytes) : text;
            }
            if (!text)
                continue;
            found = read(*text);
            break; // the first folder's entry wins, also one that hides the application
        }
    }
    return m_found.emplace(id, std::move(found)).first->second;
}

} // namespace quarnvel
