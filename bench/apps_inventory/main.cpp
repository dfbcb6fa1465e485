// The Apps inventory of 300 application bundles with their related data, warm, beside du.
//
//   apps_inventory DIR   generate the fixture below DIR once, then time discovery and
//                        measurement, the related-data collection and du -s of the same tree
//
// Apps work refuses the root account: run it as an ordinary user.

#include "../support/AppsBenchConfiguration.h"
#include "../support/BestOf.h"
#include "../support/FixtureFiles.h"
#include "apps/inventory/AppsAssociatedData.h"
#include "apps/inventory/AppsInventory.h"
#include "platform/PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quarnvel;
using bench::makeFile;
using bench::makeFolders;

const std::string fixtureName = "QuarnvelAppsFixture-00000000-0000-4000-8000-00000000A995";
// Also the count main expects the scan to find. After a change here an existing fixture keeps its
// old bundles, since generate() stops at its marker, and the comparison in main then fails until
// the folder is removed.
constexpr int applicationCount = 300;
constexpr int resourcesPerApp = 60;

// 300 bundles (half with binary Info.plists, a third one folder down), each with resources,
// a framework and an executable; four related-data items per application.
void generate(const std::string &root)
{
    if (::access((root + "/.generated").c_str(), F_OK) == 0)
        return;
    makeFolders(root + "/home");
    makeFile(root + "/.fixture-owner", "bench\n");
    const std::string blob(3000, 'r');
    for (int i = 0; i < applicationCount; ++i) {
        const std::string id = "com.bench.app" + std::to_string(i);
        // App 9 lands in Applications/Group2, because 9 % 7 is 2, while app 10 lies directly in
        // Applications.
        const std::string folder
            = root + (i % 3 == 0 ? "/Applications/Group" + std::to_string(i % 7) : "/Applications");
        const std::string bundle = folder + "/App" + std::to_string(i) + ".app";
        makeFolders(bundle + "/Contents/MacOS");
        makeFolders(bundle + "/Contents/Resources/en.lproj");
        makeFolders(bundle + "/Contents/Frameworks/Kit.framework/Versions/A");
        const PlistValue info(PlistValue::Dictionary {{"CFBundleIdentifier", id},
            {"CFBundleName", "App " + std::to_string(i)}, {"CFBundleShortVersionString", "1." + std::to_string(i)}});
        // Format goes by parity and depth by thirds, so both formats occur at both depths: among
        // the grouped bundles, app 0 has XML and app 3 binary.
        makeFile(bundle + "/Contents/Info.plist",
            serializePropertyList(info, i % 2 == 0 ? PropertyListFormat::xml : PropertyListFormat::binary));
        makeFile(bundle + "/Contents/MacOS/main", std::string(20'000, 'x'));
        makeFile(bundle + "/Contents/Frameworks/Kit.framework/Versions/A/Kit", std::string(10'000, 'k'));
        // With the property list, the executable, the framework binary and the strings file, this
        // makes 64 files per bundle, or 19,200 for all 300.
        for (int r = 0; r < resourcesPerApp; ++r)
            makeFile(bundle + "/Contents/Resources/res" + std::to_string(r), blob);
        makeFile(bundle + "/Contents/Resources/en.lproj/InfoPlist.strings", "\"CFBundleName\" = \"App\";");
        // The related items carry the bundle identifier in their names, the same id as in
        // Info.plist. Three are folders with one file each; the preferences item is a single file
        // in a folder shared by all applications.
        const std::string library = root + "/home/Library/";
        makeFolders(library + "Application Support/" + id);
        makeFile(library + "Application Support/" + id + "/state", blob);
        makeFolders(library + "Caches/" + id);
        makeFile(library + "Caches/" + id + "/cache", blob);
        makeFolders(library + "Preferences");
        makeFile(library + "Preferences/" + id + ".plist", blob);
        makeFolders(library + "Logs/" + id);
        makeFile(library + "Logs/" + id + "/log", blob);
    }
    // Comes last so that an interrupted generation is run again instead of being measured half
    // done.
    makeFile(root + "/.generated", "");
}

// Covers the whole fixture, the home folder with the related data included, and so more than the
// application bundles.
double duSeconds(const std::string &root)
{
    return bench::toolSeconds(3, {"du", "-s", root});
}

} // namespace

// Returns 2 without a usable folder and 1 when a scan is refused or the final check fails. The
// steps depend on each other: the related-data pass works on the applications the last timed scan
// left behind.
int main(int argc, char **argv)
{
    const char *const folder
        = bench::ordinaryUserFolder(argc, argv, "Apps work refuses the root account; run this as an ordinary user");
    if (!folder)
        return 2;
    makeFolders(folder);
    const std::string root = std::string(folder) + "/" + fixtureName;
    ::mkdir(root.c_str(), 0700);
    generate(root);
    const AppsConfiguration configuration = bench::appsConfigurationFor(root);
    const AppsInventory inventory {configuration};

    std::optional<AppsInventoryResult> last;
    // Shared by the warm-up and the timed runs, so both do the same work. A refusal ends the
    // program, which is why last can be dereferenced afterwards.
    const auto scan = [&] {
        auto result = inventory.scan();
        if (!result) {
            std::fprintf(stderr, "scan refused: %s\n", result.error().message().c_str());
            std::exit(1);
        }
        last = std::move(*result);
    };
    scan(); // warm the caches
    const double scanSeconds = bench::bestOf(5, scan);
    std::int64_t entries = 0;
    // Adds up the snapshot records of the last scan, outside the timed part, for the
    // entries-per-second figure.
    for (const AppsApplication &app : last->apps)
        entries += static_cast<std::int64_t>(app.snapshot.records.size());

    std::int64_t relatedItems = 0;
    const double relatedSeconds = bench::bestOf(3, [&] {
        // Reset on each pass, otherwise three passes over 1,200 items would report 3,600.
        relatedItems = 0;
        for (const AppsApplication &app : last->apps) {
            // One timed pass covers all applications, and each call also receives the full
            // inventory besides its own application.
            const auto related = AppsAssociatedData {configuration}.scan(app, *last);
            if (!related) {
                std::fprintf(stderr, "related data refused: %s\n", related.error().message().c_str());
                std::exit(1);
            }
            relatedItems += static_cast<std::int64_t>(related->items.size());
        }
    });
    const double du = duSeconds(root);

    std::printf("applications            %zu (of %d generated)\n", last->apps.size(), applicationCount);
    std::printf("bundle entries          %lld\n", static_cast<long long>(entries));
    // A scan of 0.5 s over 30,000 entries prints 60000 entries/s; beside a du of 0.25 s it prints
    // 2.00x, so values above 1 mean slower than du.
    std::printf("inventory (warm, best)  %.3f s  %.0f entries/s  %.2fx du -s\n", scanSeconds, entries / scanSeconds,
        scanSeconds / du);
    std::printf("related data, all apps  %.3f s  %lld items\n", relatedSeconds, static_cast<long long>(relatedItems));
    std::printf("du -s of the fixture    %.3f s\n", du);
    // Only the application count and the scan time decide the exit status. The related-data time
    // and the ratio to du are printed for information.
    return last->apps.size() == applicationCount && scanSeconds < 1.0 ? 0 : 1;
}
