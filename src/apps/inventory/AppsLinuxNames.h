#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsEnums.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// One name a Linux application's data may be kept under, and how firmly it ties that data
// to the application: its identifiers, package and programs are exact claims, names made
// from its title only ask for review.
struct AppsLinuxName {
    std::string text;
    AppsAssociationConfidence confidence = AppsAssociationConfidence::strong;
    std::string evidence;
    bool shared = false; // another installed application goes by it too

    bool operator==(const AppsLinuxName &) const = default;
};

// The desktop id a Linux application's related data is claimed through: letters, digits,
// '.', '_' and '-', not starting with '.' or '-'; nothing when the identifier is not one.
[[nodiscard]] std::optional<std::string> appsValidDesktopID(const std::optional<std::string> &identifier);

// The distinctive names of a Linux application of the inventory, each once with its firmest
// claim: the desktop id, the Flatpak id, the package, its programs (not launchers such as
// "flatpak" or "env"), then the last component of its reverse-DNS id and its name as
// written and in lower case. Too short or generic names ("applications", "systemd", …) are left out; a name
// another application of the inventory has is marked shared.
[[nodiscard]] std::vector<AppsLinuxName> appsLinuxNames(
    const AppsApplication &app, const AppsInventoryResult &inventory);

// Whether a file name may stand for one application's data below an XDG folder.
[[nodiscard]] bool appsDistinctiveDataName(std::string_view name);

// Programs that run another one named in their arguments, so their name says nothing.
[[nodiscard]] bool appsIsLauncher(std::string_view programName);

} // namespace quarnvel
