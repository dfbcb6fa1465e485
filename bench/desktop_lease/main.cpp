// Times the phases of a fan boost (fanMax over every controllable fan) and of a charging
// limit: plan, start (record, write, confirm each setting by a 0.1 s held read-back,
// establish) and restore, through the production back-end over a generated kernel tree
// and the real journal (committed with flushes) in a temporary folder on this disk. Two
// trees: a regular one (one fan chip with two pwm fans, a charge threshold) and a varied
// one (three chips, the two pwm fans on different chips, one with a target attribute,
// fans without pwm or maximum, charge behaviour instead of a threshold, a mouse battery).
// Needs root, as the helper does. Medians of the rounds; the 0.1 s holds of every written
// setting (the controller's own and the lease manager's) are most of each phase.
//
//   desktop_lease [rounds]
#include "../support/Median.h"
#include "../support/SysfsBenchTree.h"
#include "desktoptools/helper/DesktopToolsJournalSession.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsLeaseManager.h"
#include "desktoptools/helper/DesktopToolsLeasePlanner.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"
#include "foundation/ChildProcessRunner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quarnvel;
namespace fs = std::filesystem;
using quarnvel::bench::Tree;

namespace {

constexpr auto writable = fs::perms::owner_read | fs::perms::owner_write;

void regular(const Tree &tree)
{
    const fs::path fans = tree.chip("hwmon0", "platform/it87.2656", "it8728");
    Tree::fan(fans, 1, 1200, true, true);
    Tree::fan(fans, 2, 1300, true, true);
    const fs::path battery = tree.supply("BAT0", "Battery");
    Tree::write(battery / "capacity", "90");
    Tree::write(battery / "status", "Charging");
    Tree::write(battery / "charge_control_end_threshold", "100", writable);
    Tree::write(tree.supply("AC", "Mains") / "online", "1");
}

void varied(const Tree &tree)
{
    Tree::fan(tree.chip("hwmon5", "platform/thinkpad_hwmon", "thinkpad"), 1, 2900, false, false);
    const fs::path superIO = tree.chip("hwmon2", "platform/nct6775.656", "nct6798");
    for (int i = 1; i <= 5; ++i)
        Tree::fan(superIO, i, 700 + 90 * i, i != 3 && i != 5, i == 2);
    const fs::path dell = tree.chip("hwmon7", "platform/dell_smm_hwmon", "dell_smm");
    Tree::fan(dell, 1, 2400, true, true);
    Tree::write(dell / "fan1_target", "2400", writable);
    Tree::temperatures(tree.chip("hwmon1", "platform/coretemp.0", "coretemp"), 4, 40000);
    const fs::path battery = tree.supply("BAT1", "Battery");
    Tree::write(battery / "charge_now", "4000000");
    Tree::write(battery / "charge_full", "4400000");
    Tree::write(battery / "status", "Charging");
    Tree::write(battery / "charge_behaviour", "[auto] inhibit-charge force-discharge", writable);
    Tree::write(tree.supply("ACAD", "Mains") / "online", "1");
    const fs::path mouse = tree.supply("hid-00:1f:20:aa:bb:cc-battery", "Battery");
    Tree::write(mouse / "scope", "Device");
    Tree::write(mouse / "capacity", "40");
}

struct NoInhibitors final : LogindInhibitorListing {
    [[nodiscard]] std::expected<std::vector<LogindInhibitor>, int> listInhibitors() const override
    {
        return std::vector<LogindInhibitor> {};
    }
};

struct Phases {
    std::size_t effects = 0;
    std::vector<double> plan, start, restore, total;
};

bool round(const DesktopToolsLayout &layout, DesktopToolsAction action, Phases &phases)
{
    const ChildProcessRunner runner = ChildProcessRunner::production();
    const NoInhibitors inhibitors;
    const DesktopToolsSystemBackend backend(runner, inhibitors, layout, ::geteuid());
    const auto began = bench::Steady::now();
    auto session = DesktopToolsJournalSession::open(layout);
    if (!session) {
        std::fprintf(stderr, "journal: %s\n", session.error().message().c_str());
        return false;
    }
    auto manager = DesktopToolsLeaseManager::forSession(*session, backend);
    auto started = bench::Steady::now();
    const auto effects
        = DesktopToolsLeasePlanner::effects(action, backend, DesktopToolsLeasePlanner::Hardware::forLayout(layout));
    if (!effects) {
        std::fprintf(stderr, "plan: %s\n", effects.error().message().c_str());
        return false;
    }
    phases.plan.push_back(bench::millisecondsSince(started));
    phases.effects = effects->size();
    const DesktopToolsLease lease {Uuid::random(), session->owner(), static_cast<std::int32_t>(::getpid()), 1, 2e9,
        action, *effects, false, {}, false, {}};
    started = bench::Steady::now();
    if (const auto done = manager.start(lease); !done) {
        std::fprintf(stderr, "start: %s\n", done.error().message().c_str());
        return false;
    }
    phases.start.push_back(bench::millisecondsSince(started));
    started = bench::Steady::now();
    const auto restored = manager.restore(lease.id, lease.ownerUID);
    if (!restored || !*restored) {
        std::fprintf(stderr, "restore was not confirmed\n");
        return false;
    }
    phases.restore.push_back(bench::millisecondsSince(started));
    phases.total.push_back(bench::millisecondsSince(began));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (::geteuid() != 0) {
        std::fprintf(stderr, "desktop_lease writes fan and charge settings of its own trees; run it as root\n");
        return 77;
    }
    const fs::path root = fs::temp_directory_path() / ("desktop_lease-" + std::to_string(::getpid()));
    std::printf("%-8s %-14s %8s %9s %11s %11s %9s\n", "tree", "lease", "effects", "plan ms", "start ms", "restore ms",
        "total ms");
    int status = 0;
    using Build = void (*)(const Tree &);
    for (const auto &[name, build] :
        {std::pair<const char *, Build> {"regular", regular}, std::pair<const char *, Build> {"varied", varied}}) {
        const fs::path sys = root / name / "sys";
        fs::create_directories(sys);
        build(Tree(sys));
        const DesktopToolsLayout layout {sys.string(), (root / name / "journal").string(), 0, {}};
        fs::create_directories(layout.stateFolder);
        ::chmod(layout.stateFolder.c_str(), 0700);
        Tree::write(fs::path(layout.stateFolder) / "owner", "1000");
        ::chmod((layout.stateFolder + "/owner").c_str(), 0600);
        for (const auto &[label, action] : {std::pair {"fan boost", DesktopToolsAction::fanMax},
                 std::pair {"charging limit", DesktopToolsAction::batteryLimit}}) {
            Phases phases;
            for (int i = 0; i < rounds; ++i) {
                if (!round(layout, action, phases)) {
                    status = 1;
                    break;
                }
            }
            if (phases.total.empty())
                continue;
            std::printf("%-8s %-14s %8zu %9.1f %11.1f %11.1f %9.1f\n", name, label, phases.effects,
                bench::median(phases.plan), bench::median(phases.start), bench::median(phases.restore),
                bench::median(phases.total));
        }
    }
    fs::remove_all(root);
    return status;
}
