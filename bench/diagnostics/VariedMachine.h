/*
 * Writes a made-up machine as plain files below one folder and returns the paths that make a
 * diagnostics collection read it instead of the real one. The proc texts are built in memory and
 * written whole, the sysfs entries go through Tree, and the mount table comes last because its
 * lines refer to the disks made before it. The values follow from loop counters alone, so two runs
 * describe the same machine. The root must be fresh: the symbolic links are created without an
 * error code, so a link that already exists throws.
 */
#pragma once

#include "../support/SysfsBenchTree.h"
#include "status/engine/DiagnosticsProbes.h"

#include <string>

namespace quarnvel::bench {

// A machine unlike the build machine, laid out under root: a 256-thread processor table,
// 400 mounts with odd names (escaped blanks, tabs, new lines, backslashes, UTF-8, 200-byte
// names, binds and pseudo file systems), USB and internal disks, 96 thermal zones, 16 sensor
// chips with 8 fans and 12 temperatures each, two batteries and a UPS, firmware texts with
// blanks, quotes and bytes that are no UTF-8.
inline DiagnosticsRoots variedMachine(const fs::path &root)
{
    const fs::path proc = root / "proc", sys = root / "sys";
    fs::create_directories(proc / "pressure");
    // The totals lie near the sum of the 256 processor lines but do not equal it: 256 times 35000
    // is 8960000, against 9000000 here.
    std::string cpuinfo, stat = "cpu  9000000 1200 3000000 880000000 45000 0 9000 0 0 0\n";
    for (int cpu = 0; cpu < 256; ++cpu) {
        cpuinfo += "processor\t: " + std::to_string(cpu)
            + "\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel name\t: AMD EPYC 9754 128-Core Processor    "
              "\ncpu MHz\t\t: 2250.000\ncache size\t: 1024 KB\nphysical id\t: "
            + std::to_string(cpu / 128) + "\nflags\t\t:";
        // The flags add 850 bytes to each processor, about 217 kB over the whole table.
        for (int flag = 0; flag < 120; ++flag)
            cpuinfo += " flag" + std::to_string(flag);
        cpuinfo += "\nbogomips\t: 4500.00\n\n";
        stat += "cpu" + std::to_string(cpu) + " 35000 5 12000 3400000 170 0 35 0 0 0\n";
    }
    stat += "intr 123456789";
    for (int irq = 0; irq < 2000; ++irq)
        stat += " " + std::to_string(irq * 7);
    stat += "\nctxt 987654321\nbtime 1700000000\nprocesses 4000000\n";
    Tree::write(proc / "cpuinfo", cpuinfo);
    Tree::write(proc / "stat", stat);
    Tree::write(proc / "loadavg", "63.12 48.90 31.07 17/4096 999999");
    Tree::write(proc / "meminfo",
        "MemTotal:       1056500000 kB\nMemFree:         3210000 kB\nMemAvailable:    9870000 kB\nActive:        700000000 kB\n"
        "Unevictable:      120000 kB\nZswap:            880000 kB\n");
    Tree::write(proc / "pressure/memory",
        "some avg10=31.20 avg60=20.00 avg300=9.00 total=1\nfull avg10=12.00 avg60=8.00 avg300=2.00 total=1");

    Tree tree(sys);
    const fs::path dmi = sys / "devices/virtual/dmi/id";
    fs::create_directories(dmi);
    // The link's parent has to exist first, and its relative target resolves from class/dmi back
    // up to sys, so it stays inside the fixture.
    fs::create_directories(sys / "class/dmi");
    fs::create_symlink("../../devices/virtual/dmi/id", sys / "class/dmi/id");
    Tree::write(dmi / "sys_vendor", "  To Be Filled By O.E.M. \"Système\" \xff\xfe ");
    Tree::write(dmi / "product_name", std::string("Rack\tServer ") + std::string(300, 'X'));
    fs::create_directories(sys / "firmware/acpi");
    Tree::write(sys / "firmware/acpi/platform_profile", "low-power");
    for (int zone = 0; zone < 96; ++zone) {
        // Every third zone is a package sensor. In millidegrees the zones climb from 40000 to
        // 82750 at zone 95.
        const fs::path folder = tree.thermalZone(zone, zone % 3 ? "acpitz" : "x86_pkg_temp", 40000 + 450 * zone);
        for (int trip = 0; trip < 6; ++trip) {
            const std::string prefix = "trip_point_" + std::to_string(trip);
            Tree::write(folder / (prefix + "_type"), trip == 5 ? "critical" : trip == 4 ? "hot" : "passive");
            // Trip 0 is 0, the others run from 68000 to 100000. The hottest zone, at 82750, is
            // past passive trip 2 (76000) but below hot trip 4 (92000).
            Tree::write(folder / (prefix + "_temp"), std::to_string(trip == 0 ? 0 : 60000 + 8000 * trip));
        }
    }
    const char *chips[] = {"nct6798", "k10temp", "amdgpu", "nvme"};
    for (int chip = 0; chip < 16; ++chip) {
        const fs::path folder
            = tree.chip("hwmon" + std::to_string(chip), "platform/sensor." + std::to_string(chip), chips[chip % 4]);
        // Fans 4 and 8 get 0, the others 873 (fan 1) to 1911 (fan 7).
        for (int fan = 1; fan <= 8; ++fan)
            Tree::fan(folder, fan, fan % 4 ? 700 + 173 * fan : 0, fan % 2, fan % 3);
        Tree::temperatures(folder, 12, 30000 + 1000 * chip);
    }
    for (const char *battery : {"BAT0", "BAT1"}) {
        const fs::path folder = tree.supply(battery, "Battery");
        Tree::write(folder / "status", "Discharging");
        Tree::write(folder / "capacity", "57");
        // The figures agree with each other: 29000000 of 51000000 is the 57 percent given as
        // capacity.
        Tree::write(folder / "energy_full", "51000000");
        Tree::write(folder / "energy_full_design", "57000000");
        Tree::write(folder / "energy_now", "29000000");
        Tree::write(folder / "power_now", "11500000");
    }
    Tree::write(tree.supply("ups-1", "UPS") / "capacity", "100");
    Tree::write(tree.supply("AC", "Mains") / "online", "0");

    // Mounts: real folders under root, so that every volume is measured.
    std::string mountinfo = "1 0 259:2 / / rw,relatime - ext4 /dev/nvme0n1p2 rw\n";
    fs::create_directories(sys / "dev/block");
    for (int disk = 0; disk < 64; ++disk) {
        const bool usb = disk % 3 == 0;
        // Sixteen minor numbers per disk, so disk 6 is 8:96; the mount lines below compute the
        // same number to land on these disks.
        const std::string name = "sd" + std::to_string(disk), number = "8:" + std::to_string(disk * 16);
        const std::string device = usb ? "pci0000:00/0000:00:14.0/usb2/2-" + std::to_string(disk) + "/block/" + name
                                       : "pci0000:00/0000:00:17.0/ata" + std::to_string(disk) + "/block/" + name;
        fs::create_directories(sys / "devices" / device);
        Tree::write(sys / "devices" / device / "removable", usb ? "1" : "0");
        fs::create_symlink("../../devices/" + device, sys / "dev/block" / number);
    }
    const std::string odd[] = {"Disk with blanks", "tab\there", "new\nline", "back\\slash", "Données été",
        std::string(200, 'n'), "-dash", "日本語のディスク"};
    // Writes the four characters as the kernel does in mountinfo, a backslash and three octal
    // digits: a blank (32) becomes \040, a backslash (92) \134. Left raw, a blank would split a
    // field and a new line the record. UTF-8 bytes pass unchanged.
    const auto escaped = [](const std::string &path) {
        std::string text;
        for (const char c : path) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
                const char octal[] = {'\\', static_cast<char>('0' + ((c >> 6) & 7)),
                    static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7)), 0};
                text += octal;
            } else {
                text += c;
            }
        }
        return text;
    };
    const char *types[] = {"ext4", "tmpfs", "proc", "overlay", "xfs", "cgroup2", "fuse.sshfs", "nfs4", "btrfs", "vfat"};
    for (int mount = 0; mount < 400; ++mount) {
        // The number keeps the names apart and puts a blank in each; the longest is 204 bytes,
        // within the usual limit of 255.
        const fs::path point = root / "mnt" / (odd[mount % 8] + " " + std::to_string(mount));
        fs::create_directories(point);
        const std::string type = types[mount % 10];
        const std::string bindRoot = mount % 7 == 0 ? "/srv/share" : "/";
        // Ids start at 2 because the root mount holds 1, the parent of all. Mount 70 gets id 72,
        // device 8:96 (a USB disk), bind root /srv/share and type ext4.
        mountinfo += std::to_string(mount + 2) + " 1 8:" + std::to_string((mount % 64) * 16) + " " + bindRoot + " "
            + escaped(point.string()) + " rw,nosuid,relatime shared:" + std::to_string(mount) + " - " + type
            + " /dev/sd" + std::to_string(mount % 64) + " rw\n";
    }
    Tree::write(root / "mountinfo", mountinfo);
    Tree::write(
        root / "os-release", "NAME=\"Odd\"\nPRETTY_NAME=\"Odd \\\"Linux\\\" 12 (bookworm) \xc3\xa9\"\nID=odd\n");
    // Neither the fallback os-release nor flatpak-info is written here, so those two paths name
    // files this function does not create.
    return {.procRoot = proc.string(),
        .sysfsRoot = sys.string(),
        .osRelease = {.primary = (root / "os-release").string(), .fallback = (root / "usr/lib/os-release").string()},
        .mountTable = (root / "mountinfo").string(),
        .flatpakInfo = (root / "flatpak-info").string(),
        .startupVolume = "/",
        .systemBus = {}};
}

} // namespace quarnvel::bench
