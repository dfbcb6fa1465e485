// Times the Status page's process table on the main thread: one sample's update of its
// model followed by the paint of what it shows, for 500 groups whose figures change with
// every sample (the controller samples every 2 s), on two shapes: regular groups of one
// process in a steady order, and groups like a desktop's (skewed member counts, bundles
// and plain executables, odd and long names) that reorder, come and go between samples.
// Beside it, the time "top -b -n 1" takes for one refresh of as many spawned processes.
// Target: under 8 ms per update. Drawn offscreen; no process of the machine is shown.
//
//   QT_QPA_PLATFORM=offscreen status_table [updates] [--no-top]   (default 60 updates)
//
// --no-top leaves out the spawned processes and top, so a profile holds the table alone.

#include "../support/Median.h"
#include "ProcessMix.h"
#include "status/controller/StatusController.h"
#include "status/ui/StatusProcessTable.h"
#include "ui/QVStyle.h"

#include <QApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string_view>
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

// One kind of figure over all updates.
struct Spread {
    double median = 0;
    double slowest95 = 0; // the 95th percentile
    double worst = 0;

    explicit Spread(const std::vector<double> &values)
        : median(bench::median(values))
        , slowest95(bench::percentile(values, 0.95))
        , worst(values.empty() ? 0 : *std::ranges::max_element(values))
    {
    }
};

struct Times {
    Spread wall; // includes the time a loaded machine gave the main thread to others
    Spread cpu; // the main thread's own work
    double modelMedian = 0; // of which the model's update, wall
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
    std::vector<double> cpuTimes;
    std::vector<double> modelTimes;
    for (int round = 0; round < updates + 3; ++round) {
        const StatusSnapshot snapshot = samples.next();
        QCoreApplication::processEvents();
        const double cpuStarted = bench::threadMilliseconds();
        const auto started = bench::Steady::now();
        table.showSnapshot(snapshot);
        const double updated = bench::millisecondsSince(started);
        // Straight onto the frame, as the window paints into its backing store (rendering
        // through a QPainter would first draw into a new intermediate pixmap every time).
        table.render(&frame);
        // The first samples fill the icon cache and the fonts; they are not what every update costs.
        if (round >= 3) {
            times.push_back(bench::millisecondsSince(started));
            cpuTimes.push_back(bench::threadMilliseconds() - cpuStarted);
            modelTimes.push_back(updated);
        }
    }
    return {Spread(times), Spread(cpuTimes), bench::median(modelTimes)};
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
    const bool withTop = !(argc > 2 && std::string_view(argv[2]) == "--no-top");
    // A high-density screen: the shown table and the timed frames both paint at twice the scale.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    QVStyle::install(application);
    std::printf("Process table: %zu groups, %d updates of each shape; load average %s\n", groupCount, updates,
        bench::loadAverage().c_str());
    std::printf("%-42s %29s %29s %9s %9s\n", "", "wall ms: median / 95% / worst", "cpu ms: median / 95% / worst",
        "model ms", "top ms");
    for (const bool varied : {false, true}) {
        const Times times = tableUpdates(varied, updates);
        double top = 0;
        if (withTop) {
            bench::ProcessMix mix;
            if (varied)
                mix.addVaried(groupCount);
            else
                mix.addSleepers(groupCount);
            top = topRefresh();
        }
        std::printf("%-42s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f\n",
            varied ? "varied: skewed, bundles, odd names, churn" : "regular: one process each, steady order",
            times.wall.median, times.wall.slowest95, times.wall.worst, times.cpu.median, times.cpu.slowest95,
            times.cpu.worst, times.modelMedian, top);
    }
    std::printf("model ms: the model's update within the median; top ms: one \"top -b -n 1\" of as many processes%s\n",
        withTop ? "" : " (left out)");
    std::printf("target: under 8 ms per update (model update and paint), every update\n");
    return 0;
}
