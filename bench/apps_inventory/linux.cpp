// The Apps inventory of Linux desktops, cold (scanned) and warm (from its cache), beside
// dpkg-query -W and flatpak list over the same fixture, in three shapes: a desktop of Debian
// packages, one of Flatpaks, and a home shaped like a real one.
//
//   apps_inventory_linux DIR   generate the shapes below DIR once, then print the table
//
// Apps work refuses the root account: run it as an ordinary user.

#include "../support/AppsBenchConfiguration.h"
#include "../support/BestOf.h"
#include "../support/FixtureFiles.h"
#include "apps/inventory/AppsInventory.h"
#include "apps/inventory/AppsInventoryCache.h"
#include "platform/HomePlaces.h"

#include <cerrno>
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

// One row of the benchmark: main builds and measures each shape in turn, and generate() reads the
// counts to decide how much of each kind to write. A zero count only skips the matching loop.
struct Shape {
    const char *name;
    // Ends the fixture folder's name, so it must differ between shapes; two rows with the same
    // tail would share one folder, and the second would be measured on the first one's files.
    const char *uuidTail; // the fixture namespace's own UUID
    int packages;
    // Compared with the package index, so the first packages get the entries: with 150, pkg0 to
    // pkg149 have one and pkg150 onwards have none.
    int packageEntries; // packages with a desktop entry
    int flatpaks;
    int appImages;
    int homePrograms;
};

constexpr Shape shapes[] = {
    {"2,000 packages, 150 entries", "0000000A0001", 2000, 150, 0, 0, 0},
    {"40 Flatpaks", "0000000A0002", 0, 0, 40, 0, 0},
    {"home-shaped mix", "0000000A0003", 1800, 110, 9, 3, 2},
};

// Creates the parent folders, then the link. The target need not exist yet, which lets flatpak()
// lay its links before the files they lead to. An existing path is left as it is, even if it
// points elsewhere, so an interrupted generation can be repeated; any other error ends the
// program. The path must contain a slash, since the parent is cut at the last one.
void makeLink(const std::string &target, const std::string &path)
{
    makeFolders(path.substr(0, path.rfind('/')));
    if (::symlink(target.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Both texts go in verbatim, so the caller passes an exec that already suits an Exec line. The
// German name differs from the plain one, which makes the locale set in configurationFor() matter:
// pkg0 also carries "pkg0 (de)".
std::string entry(const std::string &name, const std::string &exec)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=" + name
        + " (de)\nGenericName=Tool\n"
          "Keywords=bench;tool;\nIcon="
        + name + "\nExec=" + exec + " %U\nCategories=Utility;\n";
}

// The deploy data flatpak writes: the GVariant (ssasta{sv}) of origin, commit, subpaths,
// installed size (big-endian) and metadata, with the framing offsets of the variable-sized members at the
// end. The metadata holds the deploy version alone, so flatpak takes the data as current.
std::string deployData(const std::string &origin, const std::string &commit, std::uint64_t size)
{
    // The end offsets count the terminating NUL. For "bench-repo" originEnd is 11, and a
    // 64-character commit puts commitEnd at 76. They are stored in single bytes, which holds only
    // while the whole value stays within 255 bytes.
    std::string data = origin + '\0';
    const auto originEnd = static_cast<unsigned char>(data.size());
    data += commit + '\0';
    const auto commitEnd = static_cast<unsigned char>(data.size());
    const auto subpathsEnd = commitEnd; // no subpaths
    // The 64-bit size must start on a multiple of 8, so 76 bytes are padded to 80. The size then
    // ends at 88, which is also aligned for the array that follows.
    while (data.size() % 8 != 0)
        data += '\0';
    for (int shift = 56; shift >= 0; shift -= 8)
        data += static_cast<char>((size >> shift) & 0xff); // big-endian, as flatpak stores it
    // One {sv} entry "deploy-version" = int32 4: key, padding, value, type, the key's end;
    // then the array's own offset of that entry's end.
    data += std::string("deploy-version\0\0\x04\0\0\0\0i\x0f\x17", 24);
    // Framing offsets of a tuple stand in reverse order, the first member's end last. Swapping
    // these lines would make a reader cut the strings at the wrong places.
    data += static_cast<char>(subpathsEnd);
    data += static_cast<char>(commitEnd);
    data += static_cast<char>(originEnd);
    return data;
}

// Lays out one deployed app. The links chain from current to the branch and from active to the
// commit folder, and the exported desktop entry is reached through both. The size in the deploy
// data is a fixed 1,000,000 and does not follow from the number of files written.
void flatpak(const std::string &installation, const std::string &id, int files)
{
    const std::string commit = std::string(64, 'c');
    const std::string app = installation + "/app/" + id;
    const std::string deploy = app + "/x86_64/stable/" + commit;
    makeLink("x86_64/stable", app + "/current");
    makeLink(commit, app + "/x86_64/stable/active");
    makeFile(deploy + "/deploy", deployData("bench-repo", commit, 1'000'000));
    makeFile(deploy + "/metadata", "[Application]\nname=" + id + "\nruntime=org.bench.Platform/x86_64/1\n");
    for (int f = 0; f < files; ++f)
        makeFile(deploy + "/files/lib/f" + std::to_string(f), std::string(2000, 'f'));
    makeFile(deploy + "/files/share/metainfo/" + id + ".metainfo.xml",
        "<component><releases><release version=\"2.0\"/></releases></component>");
    makeFile(deploy + "/export/share/applications/" + id + ".desktop", entry(id, "/usr/bin/flatpak run " + id));
    // The target is relative to the folder holding the link: three steps up from
    // exports/share/applications lead back to the installation.
    makeLink("../../../app/" + id + "/current/active/export/share/applications/" + id + ".desktop",
        installation + "/exports/share/applications/" + id + ".desktop");
}

// The empty OSTree repository flatpak keeps beside its deployments and opens before it lists.
void ostreeRepository(const std::string &installation)
{
    for (const char *folder :
        {"objects", "tmp/cache", "refs/heads", "refs/mirrors", "refs/remotes", "state", "extensions"})
        makeFolders(installation + "/repo/" + folder);
    makeFile(installation + "/repo/config", "[core]\nrepo_version=1\nmode=bare-user-only\n");
}

void generate(const std::string &root, const Shape &shape)
{
    // The marker is checked before the shape is read, so changed counts or contents take effect
    // only once the old fixture folder is removed.
    if (::access((root + "/.generated").c_str(), F_OK) == 0)
        return;
    makeFolders(root + "/home");
    makeFile(root + "/.fixture-owner", "bench\n");
    makeFolders(root + "/usr/bin");
    std::string status;
    for (int p = 0; p < shape.packages; ++p) {
        const std::string name = "pkg" + std::to_string(p);
        // The empty line at the end closes the record; without it the next package's fields would
        // run into this one.
        status += "Package: " + name
            + "\nStatus: install ok installed\nPriority: optional\nSection: utils\n"
              "Installed-Size: "
            + std::to_string(100 + p)
            + "\nMaintainer: Bench <bench@example.org>\n"
              "Architecture: amd64\nVersion: 1."
            + std::to_string(p)
            + "-1\nDepends: libc6 (>= 2.34)\n"
              "Description: benchmark package\n a longer description\n .\n over lines\n\n";
        std::string list
            = "/.\n/usr\n/usr/bin\n/usr/bin/" + name + "\n/usr/share\n/usr/share/doc\n/usr/share/doc/" + name + "\n";
        // These paths exist only in the package's file list. Of the listed files, just the desktop
        // entry below is created on disk.
        for (int f = 0; f < 40; ++f)
            list += "/usr/share/" + name + "/data" + std::to_string(f) + "\n";
        if (p < shape.packageEntries) {
            list += "/usr/share/applications/" + name + ".desktop\n";
            makeFile(root + "/usr/share/applications/" + name + ".desktop", entry(name, name));
        }
        // Gives both forms of list name: pkg0.list for even indexes and pkg1:amd64.list for odd
        // ones.
        makeFile(root + "/var/lib/dpkg/info/" + name + (p % 2 ? ":amd64" : "") + ".list", list);
    }
    makeFile(root + "/var/lib/dpkg/status", status);
    makeFolders(root + "/var/lib/dpkg/updates");
    makeFile(root + "/var/lib/dpkg/available", "");
    // Both installations get a repository even in a shape without Flatpaks, because main runs
    // flatpak list against both for every shape.
    ostreeRepository(root + "/var/lib/flatpak");
    ostreeRepository(root + "/home/.local/share/flatpak");
    for (int f = 0; f < shape.flatpaks; ++f) {
        // Every fourth app is installed system-wide, the others per user: of 40, indexes 3, 7 and
        // so on to 39 make 10 system apps and 30 user ones.
        const bool system = f % 4 == 3;
        flatpak(system ? root + "/var/lib/flatpak" : root + "/home/.local/share/flatpak",
            "org.bench.App" + std::to_string(f), 150);
    }
    for (int a = 0; a < shape.appImages; ++a) {
        const std::string file = root + "/home/Applications/Tool" + std::to_string(a) + "-x86_64.AppImage";
        // The literal is split after \x7f because E is a hex digit and would be taken into the
        // escape. The explicit length of 11 keeps the embedded NUL and what follows it.
        makeFile(file,
            std::string("\x7f"
                        "ELF\x02\x01\x01\0AI\x02",
                11)
                + std::string(2'000'000, 'a'),
            0700);
        makeFile(root + "/home/.local/share/applications/tool" + std::to_string(a) + ".desktop",
            entry("Tool" + std::to_string(a), file));
    }
    for (int h = 0; h < shape.homePrograms; ++h) {
        const std::string folder = root + "/home/opt/prog" + std::to_string(h);
        for (int f = 0; f < 300; ++f)
            makeFile(folder + "/lib/f" + std::to_string(f), std::string(4000, 'p'));
        makeFile(folder + "/bin/prog", "#!/bin/sh\n", 0700);
        makeFile(root + "/home/.local/share/applications/prog" + std::to_string(h) + ".desktop",
            entry("Prog" + std::to_string(h), folder + "/bin/prog"));
    }
    // Written last, so a run that stops halfway leaves no marker and the next one generates again.
    makeFile(root + "/.generated", "");
}

AppsConfiguration configurationFor(const std::string &root)
{
    AppsConfiguration configuration = bench::appsConfigurationFor(root);
    // The paths given here and in the system places all lie under the fixture root, and the locale
    // matches the Name[de] lines written by entry().
    const AppsLinuxSession session {root + "/usr/share", "GNOME", "de_DE.UTF-8", root + "/usr/bin"};
    const AppsLinuxSystem system {root + "/var/lib/dpkg", root + "/var/lib/flatpak", root};
    configuration.linuxPlaces = AppsLinuxPlaces::forSession(HomePlaces::forHome(root + "/home"), session, system);
    return configuration;
}

} // namespace

// Returns 0 when every shape meets the targets, 1 when one misses or a scan is refused, and 2 when
// there is no folder to work in.
int main(int argc, char **argv)
{
    const char *const folder
        = bench::ordinaryUserFolder(argc, argv, "Apps work refuses the root account; run this as an ordinary user");
    if (!folder)
        return 2;
    makeFolders(folder);
    bool met = true;
    std::printf(
        "%-28s %5s %9s %9s %11s %9s %7s\n", "shape", "apps", "cold s", "warm s", "dpkg-query", "flatpak", "ratio");
    for (const Shape &shape : shapes) {
        const std::string root = std::string(folder) + "/QuarnvelAppsFixture-00000000-0000-4000-8000-" + shape.uuidTail;
        ::mkdir(root.c_str(), 0700);
        generate(root, shape);
        const AppsConfiguration configuration = configurationFor(root);
        const AppsInventory inventory {configuration};
        const AppsInventoryCache cache(root + "/cache/AppsInventory.json");
        // Declared outside the lambda so the final scan's result outlives the timing; the cache,
        // the table and the count check below use it.
        std::optional<AppsInventoryResult> last;
        // Cold means a full scan instead of a load from the cache file. Nothing here empties the
        // kernel's page cache.
        const double cold = bench::bestOf(5, [&] {
            auto result = inventory.scan();
            if (!result) {
                std::fprintf(stderr, "scan refused: %s\n", result.error().message().c_str());
                std::exit(1);
            }
            last = std::move(*result);
        });
        // Must come before the timed loads, which read this file under the same namespace
        // identity.
        cache.save(*last, configuration.namespaceIdentity());
        std::size_t loaded = 0;
        const double warm = bench::bestOf(5, [&] {
            // A failed load counts as zero apps, so a quick failure cannot pass as a quick load:
            // the target check compares this count with the scan's.
            const auto restored = cache.load(configuration.namespaceIdentity());
            loaded = restored ? restored->apps.size() : 0;
        });
        const double dpkg = bench::toolSeconds(5, {"dpkg-query", "-W", "--admindir=" + root + "/var/lib/dpkg"});
        const double flatpakList = bench::toolSeconds(5,
            {"env", "FLATPAK_USER_DIR=" + root + "/home/.local/share/flatpak",
                "FLATPAK_SYSTEM_DIR=" + root + "/var/lib/flatpak", "flatpak", "list", "--app"});
        // Both tools count in every shape, even one without packages or Flatpaks. A cold scan of
        // 0.12 s against 0.05 s and 0.10 s gives 0.80, which passes.
        const double ratio = cold / (dpkg + flatpakList);
        std::printf("%-28s %5zu %9.3f %9.4f %11.3f %9.3f %7.2f\n", shape.name, last->apps.size(), cold, warm, dpkg,
            flatpakList, ratio);
        // One miss stays a miss, whatever later shapes do.
        met = met && cold < 1.0 && warm < 0.2 && ratio <= 1.0 && loaded == last->apps.size();
    }
    std::printf("targets: cold < 1.0 s, warm < 0.2 s, cold no slower than dpkg-query -W plus flatpak list: %s\n",
        met ? "met" : "MISSED");
    return met ? 0 : 1;
}
