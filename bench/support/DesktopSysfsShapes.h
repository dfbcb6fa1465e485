#pragma once

#include "SysfsBenchTree.h"

namespace quarnvel::bench {

// Two kernel trees of 8 fans and 32 temperature inputs: a regular one (one fan chip, one
// processor chip) and a varied one shaped like real machines (several chips, fans without
// pwm or maximum, a fan target attribute, other chips' temperatures, a mouse battery and
// charge behaviour instead of a threshold).
inline void regular(const Tree &tree)
{
    const fs::path fans = tree.chip("hwmon0", "platform/it87.2656", "it8728");
    for (int i = 1; i <= 8; ++i)
        Tree::fan(fans, i, 1000 + 100 * i, true, true);
    Tree::temperatures(tree.chip("hwmon1", "platform/coretemp.0", "coretemp"), 32, 40000);
    const fs::path battery = tree.supply("BAT0", "Battery");
    Tree::write(battery / "capacity", "64");
    Tree::write(battery / "status", "Discharging");
    Tree::write(battery / "charge_control_end_threshold", "100", fs::perms::owner_read | fs::perms::owner_write);
}

inline void varied(const Tree &tree)
{
    const fs::path thinkpad = tree.chip("hwmon5", "platform/thinkpad_hwmon", "thinkpad");
    Tree::fan(thinkpad, 1, 2900, false, false);
    const fs::path superIO = tree.chip("hwmon2", "platform/nct6775.656", "nct6798");
    for (int i = 1; i <= 5; ++i)
        Tree::fan(superIO, i, 700 + 90 * i, i != 3 && i != 5, i != 4);
    const fs::path dell = tree.chip("hwmon7", "platform/dell_smm_hwmon", "dell_smm");
    for (int i = 1; i <= 2; ++i) {
        Tree::fan(dell, i, 2400, true, true);
        Tree::write(
            dell / ("fan" + std::to_string(i) + "_target"), "2400", fs::perms::owner_read | fs::perms::owner_write);
    }
    Tree::temperatures(tree.chip("hwmon1", "platform/coretemp.0", "coretemp"), 20, 38000);
    Tree::temperatures(tree.chip("hwmon3", "pci0000:00/0000:00:18.3", "k10temp"), 6, 45000);
    Tree::temperatures(tree.chip("hwmon4", "pci0000:00/0000:01:00.0", "amdgpu"), 4, 52000);
    Tree::temperatures(tree.chip("hwmon6", "pci0000:00/0000:02:00.0", "nouveau"), 2, 50000);
    Tree::temperatures(tree.chip("hwmon0", "virtual/thermal/thermal_zone0", "acpitz"), 3, 30000);
    Tree::temperatures(tree.chip("hwmon8", "pci0000:00/0000:00:1d.0/nvme/nvme0", "nvme"), 3, 33000);
    const fs::path battery = tree.supply("BAT1", "Battery");
    Tree::write(battery / "charge_now", "3100000");
    Tree::write(battery / "charge_full", "4400000");
    Tree::write(battery / "status", "Charging");
    Tree::write(battery / "charge_behaviour", "[auto] inhibit-charge force-discharge",
        fs::perms::owner_read | fs::perms::owner_write);
    Tree::write(tree.supply("AC", "Mains") / "online", "1");
    const fs::path mouse = tree.supply("hid-00:1f:20:aa:bb:cc-battery", "Battery");
    Tree::write(mouse / "scope", "Device");
    Tree::write(mouse / "capacity", "40");
}

} // namespace quarnvel::bench
