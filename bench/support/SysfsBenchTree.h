/*
 * Builds a fake /sys on disk from plain files and links. The methods that add a chip, supply or
 * thermal zone first make its device folder and class link, then write its identifying attribute
 * and return the folder, which callers pass to the static helpers for further attributes.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace quarnvel::bench {

namespace fs = std::filesystem;

// A generated kernel attribute tree laid out as /sys: class entries link to device
// folders, attributes are files; what the desktop benchmarks read and write.
class Tree {
public:
    explicit Tree(fs::path sys)
        : m_sys(std::move(sys))
    {
    }

    fs::path chip(const std::string &entry, const std::string &device, const std::string &name) const
    {
        // The entry name ends the device path too: hwmon1 on platform/coretemp.0 becomes
        // devices/platform/coretemp.0/hwmon/hwmon1.
        const fs::path folder = link("hwmon", entry, device + "/hwmon/" + entry);
        write(folder / "name", name);
        return folder;
    }
    fs::path supply(const std::string &name, const std::string &type) const
    {
        const fs::path folder = link("power_supply", name, "platform/" + name + "/power_supply/" + name);
        write(folder / "type", type);
        return folder;
    }
    fs::path thermalZone(int index, const std::string &type, int milliDegrees) const
    {
        const std::string name = "thermal_zone" + std::to_string(index);
        const fs::path folder = link("thermal", name, "virtual/thermal/" + name);
        write(folder / "type", type);
        write(folder / "temp", std::to_string(milliDegrees));
        return folder;
    }
    static void write(const fs::path &path, const std::string &value, fs::perms perms = fs::perms::owner_read)
    {
        // The temporary stream closes at the end of this statement, so the contents are on file
        // before the mode changes.
        std::ofstream(path) << value << '\n';
        // Replaces the mode whatever the umask left: 0444 by default, 0644 when the caller adds
        // owner write.
        fs::permissions(path, perms | fs::perms::group_read | fs::perms::others_read);
    }
    static void fan(const fs::path &chip, int channel, int rpm, bool withMaximum, bool withPwm)
    {
        const std::string n = std::to_string(channel);
        write(chip / ("fan" + n + "_input"), std::to_string(rpm));
        write(chip / ("fan" + n + "_min"), "500");
        if (withMaximum)
            write(chip / ("fan" + n + "_max"), "5200");
        if (withPwm) {
            write(chip / ("pwm" + n), "96", fs::perms::owner_read | fs::perms::owner_write);
            write(chip / ("pwm" + n + "_enable"), "2", fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    static void temperatures(const fs::path &chip, int count, int base)
    {
        // Channels count from 1 and rise by 250 millidegrees: base 40000 gives 40250 in
        // temp1_input and 48000 in temp32_input.
        for (int i = 1; i <= count; ++i)
            write(chip / ("temp" + std::to_string(i) + "_input"), std::to_string(base + 250 * i));
    }

private:
    fs::path link(const std::string &className, const std::string &entry, const std::string &device) const
    {
        const fs::path target = m_sys / "devices" / device;
        fs::create_directories(target);
        fs::create_directories(m_sys / "class" / className);
        // The target is relative to class/className, two levels below the root, so links hold
        // wherever the tree lies. An entry that already exists throws, so names must be unique
        // within a class.
        fs::create_symlink("../../devices/" + device, m_sys / "class" / className / entry);
        return target;
    }

    fs::path m_sys;
};

} // namespace quarnvel::bench
