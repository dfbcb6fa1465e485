// Times one hardware inspection (power reading, every fan, the charging snapshot) and one
// sensor-key discovery (count the keys, walk them by index, read each temperature key) on
// two generated kernel trees of 8 fans and 32 temperature inputs: a regular one (one fan
// chip, one processor chip) and a varied one shaped like real machines (several chips,
// fans without pwm or maximum, a fan target attribute, chips whose temperatures are not
// the processor's or graphics', a mouse battery and charge behaviour instead of a
// threshold). Beside them, "sensors -u" of lm-sensors on this machine's own hwmon, when
// it has any. Medians of many rounds; a sanitized build is several times slower.
//
//   desktop_inspect [rounds]
#include "../support/DesktopSysfsShapes.h"
#include "desktoptools/helper/DesktopSMCClient.h"
#include "desktoptools/helper/DesktopToolsHardwareInspector.h"
#include "desktoptools/helper/DesktopToolsLayout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quarnvel;
using quarnvel::bench::regular;
using quarnvel::bench::Tree;
using quarnvel::bench::varied;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// What the status sensors do once: every processor and graphics temperature key.
std::size_t discover(const DesktopToolsLayout &layout)
{
    auto client = DesktopSMCClient::forLayout(layout);
    if (!client)
        return 0;
    const auto count = client->read("#KEY");
    const auto keys = count ? count->number() : std::nullopt;
    if (!keys || *keys <= 0 || *keys >= 10000)
        return 0;
    std::size_t found = 0;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(*keys); ++i) {
        const auto response = client->call(DesktopSMCWire::keyAtIndex(i));
        const auto key = response ? DesktopSMCWire::key(*response) : std::nullopt;
        if (!key
            || !(key->starts_with("Tp") || key->starts_with("Te") || key->starts_with("TC") || key->starts_with("Tg")
                || key->starts_with("TG")))
            continue;
        const auto value = client->read(*key);
        const auto celsius = value ? value->number() : std::nullopt;
        if (celsius && *celsius >= 10 && *celsius <= 125)
            ++found;
    }
    return found;
}

double medianMicroseconds(int rounds, const std::function<void()> &work)
{
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto started = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    std::ranges::sort(samples);
    return samples[samples.size() / 2];
}

std::optional<double> sensorsMicroseconds(int rounds)
{
    if (!fs::exists("/sys/class/hwmon") || fs::is_empty("/sys/class/hwmon")
        || std::system("command -v sensors >/dev/null") != 0)
        return std::nullopt;
    return medianMicroseconds(rounds, [] {
        const pid_t child = ::fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execlp("sensors", "sensors", "-u", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    });
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::string pattern = (fs::temp_directory_path() / "desktop-inspect.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path scratch = pattern;

    std::printf("%-8s %6s %6s %18s %18s\n", "tree", "fans", "temps", "inspection (us)", "discovery (us)");
    for (const auto &[name, make] :
        {std::pair<const char *, void (*)(const Tree &)> {"regular", regular}, {"varied", varied}}) {
        const fs::path sys = scratch / name / "sys";
        make(Tree(sys));
        const DesktopToolsLayout layout {sys.string(), (scratch / name / "state").string(), ::getuid(), {}};
        auto inspector = DesktopToolsHardwareInspector::forLayout(layout);
        const DesktopToolsCapabilities capabilities = inspector.inspect();
        const double inspection = medianMicroseconds(rounds, [&] { (void)inspector.inspect(); });
        const std::size_t temperatures = discover(layout);
        const double discovery = medianMicroseconds(rounds, [&] { (void)discover(layout); });
        std::printf(
            "%-8s %6zu %6zu %18.0f %18.0f\n", name, capabilities.fans.size(), temperatures, inspection, discovery);
    }
    if (const auto sensors = sensorsMicroseconds(std::min(rounds, 50)))
        std::printf("sensors -u on this machine's hwmon: %.0f us (whole process)\n", *sensors);
    else
        std::printf("sensors -u: this machine has no hwmon (or lm-sensors is missing)\n");
    std::printf("targets: inspection under 2000 us, discovery under 5000 us\n");
    fs::remove_all(scratch);
    return 0;
}
