#pragma once

#include "support/TemporaryFolder.h"

#include <string>

namespace quarnvel::test {

// A small kernel attribute tree in a temporary folder, laid out as /sys is: class
// entries are links to device folders, attributes are files.
class SysfsTree {
public:
    explicit SysfsTree(const TemporaryFolder &folder, std::string root = "sys");

    [[nodiscard]] std::string root() const { return m_folder / m_root; }

    // class/hwmon/<entry> linking to devices/<device>/hwmon/<entry>, with its "name";
    // answers the chip folder, relative to the temporary folder.
    std::string addChip(const std::string &entry, const std::string &device, const std::string &name) const;
    // class/power_supply/<name> linking to devices/<device>/power_supply/<name>.
    std::string addSupply(const std::string &name, const std::string &device) const;
    // class/thermal/<zone> linking to devices/virtual/thermal/<zone>.
    std::string addZone(const std::string &zone) const;
    // class/net/<name> linking to devices/<device>/net/<name>.
    std::string addNet(const std::string &name, const std::string &device) const;

    // An attribute file below a folder addChip, addSupply or addZone answered.
    void set(const std::string &folder, const std::string &attribute, const std::string &value,
        unsigned mode = 0444) const;
    [[nodiscard]] std::string get(const std::string &folder, const std::string &attribute) const;

private:
    std::string link(const std::string &className, const std::string &entry, const std::string &device) const;

    const TemporaryFolder &m_folder;
    std::string m_root;
};

} // namespace quarnvel::test
