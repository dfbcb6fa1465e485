// Kernel attribute files as the desktop tools read them: the same bytes stand in every
// attribute of a small tree, which the controller back-end, the power sources and the
// thermal state then read. Nothing may crash, and a value is either parsed whole or absent.
#include "FuzzSupport.h"

#include "desktoptools/helper/DesktopSMCClient.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/SysfsSmcTransport.h"
#include "platform/PowerSources.h"
#include "platform/SysfsAttribute.h"
#include "platform/ThermalState.h"

#include <filesystem>
#include <unistd.h>

using namespace quarnvel;

namespace {

// Builds the device tree on the first call and returns its root; later runs overwrite attributes
// in it but never its folders or links.
const std::string &tree()
{
    // The static runs this once per process. A second pass would throw, because create_symlink
    // fails on a link that exists.
    static const std::string root = [] {
        const std::string sys = fuzz::scratchFolder() + "/sys";
        for (const char *folder : {"/devices/platform/it87/hwmon/hwmon0", "/devices/platform/coretemp/hwmon/hwmon1",
                 "/devices/BAT0", "/devices/AC", "/devices/zone0", "/class/hwmon", "/class/power_supply", "/class/thermal"})
            std::filesystem::create_directories(sys + folder);
        // A relative target is resolved from the folder that holds the link: from class/hwmon,
        // "../../" leads back to the root of this tree.
        std::filesystem::create_symlink("../../devices/platform/it87/hwmon/hwmon0", sys + "/class/hwmon/hwmon0");
        std::filesystem::create_symlink("../../devices/platform/coretemp/hwmon/hwmon1", sys + "/class/hwmon/hwmon1");
        std::filesystem::create_symlink("../../devices/BAT0", sys + "/class/power_supply/BAT0");
        std::filesystem::create_symlink("../../devices/AC", sys + "/class/power_supply/AC");
        std::filesystem::create_symlink("../../devices/zone0", sys + "/class/thermal/thermal_zone0");
        // The names and types keep fixed text and are never overwritten with input, so the devices
        // stay the same kind in each run.
        fuzz::writeFile(sys + "/devices/platform/it87/hwmon/hwmon0/name", "it87\n");
        fuzz::writeFile(sys + "/devices/platform/coretemp/hwmon/hwmon1/name", "coretemp\n");
        fuzz::writeFile(sys + "/devices/BAT0/type", "Battery\n");
        fuzz::writeFile(sys + "/devices/AC/type", "Mains\n");
        return sys;
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    // A number cannot need more characters than it was read from: three bytes of input allow at
    // most three, the sign included.
    if (const auto number = sysfs::parseInteger(input))
        fuzz::require(std::to_string(*number).size() <= input.size());
    // The choice has to be a non-empty piece of the input itself, not text made up by the parser.
    if (const auto choice = sysfs::selectedChoice(input))
        fuzz::require(!choice->empty() && input.find(*choice) != std::string_view::npos);

    const std::string &sys = tree();
    const std::string fans = sys + "/devices/platform/it87/hwmon/hwmon0/";
    for (const char *name : {"fan1_input", "fan1_min", "fan1_max", "fan1_target", "pwm1", "pwm1_enable", "fan2_input"})
        fuzz::writeFile(fans + name, input);
    fuzz::writeFile(sys + "/devices/platform/coretemp/hwmon/hwmon1/temp1_input", input);
    for (const char *name : {"capacity", "status", "charge_now", "charge_full", "energy_now", "energy_full",
             "energy_full_design", "power_now", "time_to_empty_now", "cycle_count", "charge_control_end_threshold"})
        fuzz::writeFile(sys + "/devices/BAT0/" + name, input);
    fuzz::writeFile(sys + "/devices/AC/online", input);
    for (const char *name : {"temp", "trip_point_0_type", "trip_point_0_temp"})
        fuzz::writeFile(sys + "/devices/zone0/" + name, input);

    (void)PowerSources(sys).descriptions();
    (void)ThermalStateReader(sys).current();
    // The layout names the running user's own uid and a state folder beside the tree, so the
    // helper code works here without root.
    const DesktopToolsLayout layout {sys, fuzz::scratchFolder() + "/state", ::getuid(), {}};
    // The client is opened after the attributes are written, so whatever it reads while opening
    // already comes from this input.
    auto client = DesktopSMCClient::open(std::make_unique<SysfsSmcTransport>(layout));
    // Opening has to succeed whatever the attributes hold; bad content may only make single reads
    // fail.
    fuzz::require(client.has_value());
    // A key may have no value, as its attribute may not parse. A value that is returned must carry
    // the key asked for and 1 to 32 bytes.
    for (const char *key : {"#KEY", "FNum", "F0Ac", "F0Mn", "F0Mx", "F0Md", "F0Tg", "F1Ac", "CHTE", "Tp00"}) {
        if (const auto value = client->read(key))
            fuzz::require(value->key == key && !value->bytes.empty() && value->bytes.size() <= 32);
    }
    return 0;
}
