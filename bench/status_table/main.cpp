// Times the Status page's process table on the main thread: one sample's update of its
// model followed by the paint of what it shows, for 500 groups whose figures change with
// every sample (the controller samples every 2 s), on two shapes: regular groups of one
// process in a steady order, and groups like a desktop's (skewed member counts, bundles
// and plain executables, odd and long names) that reorder, come and go between samples.
// Beside it, the time "top -b -n 1" takes for one refresh of as many spawned processes.
// Target: under 8 ms per update. Drawn offscreen; no process of the machine is shown.
//
//   QT_QPA_PLATFORM=offscreen status_table [updates]          (default 60)

#include "../support/Median.h"
#include "ProcessMix.h"
#include "status/controller/StatusController.h"
#include "status/ui/StatusProcessTable.h"
#include "ui/QVStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace quarnvel;

namespace {

constexpr std::size_t groupCount = 500;

const char *const names[] = {"Editor", "Browser Helper (Renderer)", "pipewire", "gnome-shell", "カレンダー",
    "a very long process name that a script gave itself to stand out in every list it is shown in", "🎵 Player",
    "kworker/u16:3-events_unbound", "python3", "node"};

StatusProcessGroup group(pid_t leader, const std::string &name, std::size_t members, std::optional<std::string> path)
{
    StatusProcessGroup shown;
    shown.leaderPID = leader;
    shown.name = name;
    shown.executablePath = std::move(path);
    for (std::size_t index = 0; index < members; ++index) {
        StatusProcess process;
        process.pid = leader + static_cast<pid_t>(index);
        process.name = name;
        shown.members.push_back(process);
    }
    return shown;
}

// One sample after another: figures move in every group; the varied shape also reorders
// its groups and replaces a tenth of them each time.
class Samples {
public:
    explicit Samples(bool varied)
        : m_varied(varied)
    {
        for (std::size_t index = 0; index < groupCount; ++index)
            m_groups.push_back(fresh());
    }

    StatusSnapshot next()
    {
        for (auto &shown : m_groups) {
            shown.cpuPercent = std::uniform_real_distribution<double>(0, m_varied ? 180 : 40)(m_random);
            shown.memoryBytes = m_varied ? (1ull << 20) << (m_random() % 12) : (64ull << 20) + m_random() % 4096;
            shown.powerWatts = std::uniform_real_distribution<double>(0, 2)(m_random);
        }
        if (m_varied) {
            for (std::size_t replaced = 0; replaced < groupCount / 10; ++replaced)
                m_groups[m_random() % m_groups.size()] = fresh();
            std::shuffle(m_groups.begin(), m_groups.end(), m_random);
        }
        StatusSnapshot snapshot;
        snapshot.processes = m_groups;
        return snapshot;
    }

private:
    StatusProcessGroup fresh()
    {
        const pid_t leader = m_nextPID += 256;
        if (!m_varied)
            return group(leader, "worker " + std::to_string(leader), 1, "/usr/bin/worker");
        // Skewed: most groups hold one process, a few hold very many.
        const std::size_t members = 1 + static_cast<std::size_t>(std::pow(m_random() % 1000 / 1000.0, 6) * 200);
        const std::string name = names[m_random() % std::size(names)];
        std::optional<std::string> path;
        switch (m_random() % 3) {
        case 0:
            path = "/opt/Apps/" + name + std::to_string(m_random() % 40) + ".app/Contents/MacOS/" + name;
            break;
        case 1:
            path = "/usr/bin/" + name;
            break;
        default:
            break;
        }
        return group(leader, name, members, path);
    }

    bool m_varied;
    std::mt19937_64 m_random {11};
    std::vector<StatusProcessGroup> m_groups;
    pid_t m_nextPID = 1000;
};

struct Times {
    double median = 0;
    double worst = 0;
    double updateMedian = 0; // of which the model's update
};

Times tableUpdates(bool varied, int updates)
{
    StatusController status({}, std::chrono::milliseconds(2000));
    StatusProcessTable table(status);
    table.resize(1040, 420);
    table.show();
    QImage frame(table.size() * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    Samples samples(varied);
    std::vector<double> times;
    std::vector<double> modelTimes;
    for (int round = 0; round < updates + 3; ++round) {
        const StatusSnapshot snapshot = samples.next();
        QCoreApplication::processEvents();
        const auto started = bench::Steady::now();
        table.showSnapshot(snapshot);
        const double updated = bench::millisecondsSince(started);
        QPainter painter(&frame);
        table.render(&painter);
        painter.end();
        // The first samples fill the icon cache and the fonts; they are not what every update costs.
        if (round >= 3) {
            times.push_back(bench::millisecondsSince(started));
            modelTimes.push_back(updated);
        }
    }
    return {bench::median(times), *std::ranges::max_element(times), bench::median(modelTimes)};
}

double topRefresh()
{
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        const auto started = bench::Steady::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl("/usr/bin/top", "top", "-b", "-n", "1", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        times.push_back(bench::millisecondsSince(started));
    }
    return bench::median(times);
}

} // namespace

int main(int argc, char **argv)
{
    const int updates = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 60;
    QApplication application(argc, argv);
    QVStyle::install(application);
    std::printf("Process table: %zu groups, %d updates of each shape; load average %s\n", groupCount, updates,
        bench::loadAverage().c_str());
    std::printf("%-44s %10s %10s %10s %14s\n", "shape", "median ms", "of model", "worst ms", "top -b -n 1 ms");
    for (const bool varied : {false, true}) {
        const Times times = tableUpdates(varied, updates);
        bench::ProcessMix mix;
        if (varied)
            mix.addVaried(groupCount);
        else
            mix.addSleepers(groupCount);
        const double top = topRefresh();
        std::printf("%-44s %10.2f %10.2f %10.2f %14.1f\n",
            varied ? "varied: skewed, bundles, odd names, churn" : "regular: one process each, steady order",
            times.median, times.updateMedian, times.worst, top);
    }
    std::printf("target: under 8 ms per update (model update and paint)\n");
    return 0;
}
