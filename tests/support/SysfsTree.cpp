/*
 * Builds an imitation sysfs below a temporary folder, with device folders under devices and
 * symlinks to them under class. The add functions differ in the class and device path they hand to
 * link, and return the device folder, relative to the temporary folder, for use with set and get.
 */
#include "support/SysfsTree.h"

#include <filesystem>

namespace quarnvel::test {

SysfsTree::SysfsTree(const TemporaryFolder &folder, std::string root)
    : m_folder(folder)
    , m_root(std::move(root))
{
    m_folder.makeFolder(m_root + "/class");
}

std::string SysfsTree::link(const std::string &className, const std::string &entry, const std::string &device) const
{
    const std::string target = m_root + "/devices/" + device;
    m_folder.makeFolder(target);
    m_folder.makeFolder(m_root + "/class/" + className);
    // The link target is relative to class/<className>, so two steps up reach the tree's root and
    // the tree needs no absolute path.
    m_folder.makeSymlink("../../devices/" + device, m_root + "/class/" + className + "/" + entry);
    return target;
}

std::string SysfsTree::addChip(const std::string &entry, const std::string &device, const std::string &name) const
{
    // Entry hwmon0 on device platform/x gives class/hwmon/hwmon0, which points to
    // devices/platform/x/hwmon/hwmon0.
    const std::string folder = link("hwmon", entry, device + "/hwmon/" + entry);
    set(folder, "name", name + "\n");
    return folder;
}

std::string SysfsTree::addSupply(const std::string &name, const std::string &device) const
{
    return link("power_supply", name, device + "/power_supply/" + name);
}

std::string SysfsTree::addZone(const std::string &zone) const
{
    // Zones take no device from the caller; they go below devices/virtual/thermal.
    return link("thermal", zone, "virtual/thermal/" + zone);
}

std::string SysfsTree::addNet(const std::string &name, const std::string &device) const
{
    return link("net", name, device + "/net/" + name);
}

void SysfsTree::set(const std::string &folder, const std::string &attribute, const std::string &value, unsigned mode) const
{
    // Read-only attributes are replaced, not rewritten.
    std::filesystem::remove(m_folder / (folder + "/" + attribute));
    m_folder.writeFile(folder + "/" + attribute, value, mode);
}

std::string SysfsTree::get(const std::string &folder, const std::string &attribute) const
{
    return m_folder.readFile(folder + "/" + attribute);
}

} // namespace quarnvel::test
