// A whole update check of 300 fixture applications, each with an appcast feed on the loopback
// HTTPS server that answers after 50 ms, beside `xargs -P 4 curl` fetching the same 300 feeds.
// Two shapes: "regular" (flat bundles, one small feed each) and "varied" (odd names, bundles
// one folder down, binary Info.plists, deep feed paths with queries, a redirect for every
// tenth feed, a 240 KiB feed for every twentieth). Medians of wall seconds; peak memory is the
// resident set during one check, and what the check added to it.
//
//   update_check DIR [rounds]        (default 3; not as root)
#include "../support/AppsBenchConfiguration.h"
#include "../support/BestOf.h"
#include "../support/Median.h"
#include "apps/inventory/AppsInventory.h"
#include "apps/updates/check/AppsUpdateScanner.h"
#include "apps/updates/install/AppsUpdateEnvironmentLive.h"
#include "platform/PropertyList.h"
#include "support/HttpsTestServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

constexpr int applicationCount = 300;
const auto answerDelay = std::chrono::milliseconds(50);

void write(const std::string &path, const std::string &contents)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

std::string feedItem(int index)
{
    return "<item><title>Version 1." + std::to_string(index)
        + "</title><description>Notes of this release, a few sentences long as feeds have them.</description>"
          "<sparkle:shortVersionString>1.0</sparkle:shortVersionString><sparkle:version>100</sparkle:version>"
          "<enclosure url=\"https://downloads.test/v.zip\" length=\"1\"/></item>\n";
}

std::string feed(int items)
{
    std::string body = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)";
    for (int item = 0; item < items; ++item)
        body += feedItem(item);
    return body + "</channel></rss>";
}

struct Shape {
    std::string root; // the fixture namespace
    std::vector<std::string> feeds; // what curl fetches: the addresses the bundles name
};

// Every bundle is on version 1.0 build 100 and so is its feed: each check ends up to date.
Shape generate(const std::string &directory, const std::string &name, bool varied, test::HttpsTestServer &server)
{
    Shape shape;
    shape.root = directory + "/QuarnvelAppsFixture-00000000-0000-4000-8000-00000000" + (varied ? "0C4B" : "0C4A");
    ::mkdir(shape.root.c_str(), 0700);
    write(shape.root + "/.fixture-owner", "bench\n");
    std::filesystem::create_directories(shape.root + "/home");
    test::HttpsRoute delayed;
    delayed.onRequest = [] { std::this_thread::sleep_for(answerDelay); };
    for (int i = 0; i < applicationCount; ++i) {
        const std::string number = std::to_string(i);
        std::string bundle = shape.root + "/Applications/App " + number + ".app";
        std::string path = "/" + name + "/feed-" + number + ".xml";
        test::HttpsRoute answer = delayed;
        answer.body = feed(varied && i % 20 == 0 ? 400 : 1);
        if (varied) {
            if (i % 3 == 0)
                bundle
                    = shape.root + "/Applications/Group " + std::to_string(i % 7) + "/Ünïcode – App " + number + ".app";
            path = "/" + name + "/" + std::to_string(i % 5) + "/deep/" + number
                + "/appcast.xml?channel=stable&n=" + number;
        }
        if (varied && i % 10 == 0) {
            test::HttpsRoute hop;
            hop.status = 302;
            hop.headers = {"Location: https://mirror.test/final" + path};
            server.route(path, hop);
            server.route("/final" + path, answer);
        } else {
            server.route(path, answer);
        }
        const std::string address = "https://updates.test" + path;
        shape.feeds.push_back(address);
        const PlistValue info(PlistValue::Dictionary {{"CFBundleIdentifier", "com.bench." + name + number},
            {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "100"}, {"SUFeedURL", address}});
        write(bundle + "/Contents/Info.plist",
            serializePropertyList(info, varied && i % 2 == 1 ? PropertyListFormat::binary : PropertyListFormat::xml));
        write(bundle + "/Contents/MacOS/main", std::string(varied ? 1000 + i * 37 : 1000, 'x'));
    }
    return shape;
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMegabytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":"))
            return std::atof(line.c_str() + field.size() + 1) / 1024;
    }
    return -1;
}

// Starts a new peak: the server's connection threads pile up over the rounds, so the
// process's lifetime peak would not say what one check needs.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || ::getuid() == 0) {
        std::fprintf(stderr, "usage: %s DIR [rounds]  (as an ordinary user: Apps work refuses root)\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    test::HttpsTestServer server;
    if (!server.started()) {
        std::fprintf(stderr, "update_check: the loopback HTTPS server did not start\n");
        return 1;
    }
    AppsUpdateLoaderConfiguration loader;
    loader.transport = server.transport();
    const std::string connectTo = "::127.0.0.1:" + std::to_string(server.port());

    double peakDuring = 0; // MB resident at the most during one check
    double peakAdded = 0; // of that, what was not resident before the check began
    std::printf("%-8s %-20s %6s %10s %10s\n", "shape", "tool", "apps", "seconds", "time/xargs");
    for (const bool varied : {false, true}) {
        const std::string name = varied ? "varied" : "regular";
        const Shape shape = generate(directory, name, varied, server);
        const AppsConfiguration configuration = bench::appsConfigurationFor(shape.root);
        const auto inventory = AppsInventory {configuration}.scan();
        if (!inventory || inventory->apps.size() != applicationCount) {
            std::fprintf(stderr, "update_check: the fixture inventory is not complete: %s\n",
                inventory ? std::to_string(inventory->apps.size()).c_str() : inventory.error().message().c_str());
            return 1;
        }
        AppsUpdateScanner scanner {configuration, liveUpdateEnvironment(loader, &AppsUpdateProcessPolicy::production)};
        scanner.environment.brewPaths = {}; // no Homebrew: only the feeds are measured

        const std::string list = directory + "/" + name + "-feeds.txt";
        std::string lines;
        for (const std::string &address : shape.feeds)
            lines += address + "\n";
        write(list, lines);

        std::vector<double> ours, xargs;
        for (int round = 0; round < rounds; ++round) {
            resetPeak();
            const double before = statusMegabytes("VmRSS");
            const auto started = bench::Steady::now();
            const auto result = scanner.scan(*inventory, {});
            ours.push_back(bench::millisecondsSince(started) / 1000);
            const double peak = statusMegabytes("VmHWM");
            peakDuring = std::max(peakDuring, peak);
            peakAdded = std::max(peakAdded, peak - before);
            const bool clean = result && result->entries.size() == applicationCount && result->issues.empty()
                && std::ranges::all_of(result->entries,
                    [](const AppsUpdateEntry &e) { return e.status == AppsUpdateCheckStatus::upToDate; });
            if (!clean) {
                std::fprintf(stderr, "update_check: %s\n",
                    !result ? result.error().message().c_str()
                            : (result->issues.empty() ? "an entry is not up to date"
                                                      : result->issues.front().message.c_str()));
                return 1;
            }
            xargs.push_back(bench::toolSeconds(1,
                {"xargs", "-a", list, "-P", "4", "-n", "1", "curl", "-sSfL", "--proto", "=https", "--cacert",
                    server.certificateAuthority(), "--connect-to", connectTo, "--noproxy", "*", "-o", "/dev/null"}));
        }
        const double reference = bench::median(xargs);
        std::printf("%-8s %-20s %6d %10.3f %10.2f\n", name.c_str(), "update check", applicationCount,
            bench::median(ours), bench::median(ours) / reference);
        std::printf(
            "%-8s %-20s %6d %10.3f %10.2f\n", name.c_str(), "xargs -P 4 curl", applicationCount, reference, 1.0);
    }
    std::printf("\npeak resident memory during one check: %.1f MB, of which %.1f MB added by the check\n", peakDuring,
        peakAdded);
    return 0;
}
