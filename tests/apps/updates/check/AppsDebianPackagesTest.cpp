#include "apps/inventory/AppsDpkgDatabase.h"
#include "apps/updates/check/AppsDebianPackages.h"
#include "apps/updates/check/AppsDebianVersion.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quarnvel::test {
namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Each row was checked against `dpkg --compare-versions`.
TEST(AppsDebianVersionTest, OrdersAsDpkgDoes)
{
    struct Case {
        const char *a;
        const char *b;
        int order;
    };
    const Case cases[] = {
        {"1.0", "1.0", 0},
        {"1.0", "1.0-0", 0}, // no revision is revision "0"
        {"0:1.0", "1.0", 0}, // no epoch is epoch 0
        {"1.0-1", "1.0-2", -1},
        {"1:0.1", "2.0", 1}, // the epoch decides first
        {"1.0~rc1", "1.0", -1}, // a tilde sorts before the end
        {"1.0~~", "1.0~", -1},
        {"1.0~", "1.0", -1},
        {"1.0", "1.0a", -1}, // the end sorts before a letter
        {"1.0a", "1.0+", -1}, // letters before other characters
        {"1.0+", "1.0.", -1}, // other characters by their code
        {"1.10", "1.9", 1}, // digit runs by value
        {"1.09", "1.9", 0},
        {"1.0.0", "1.0", 1},
        {"2.0-1+deb12u1", "2.0-1", 1}, // a stable update
        {"2.0-1~bpo12+1", "2.0-1", -1}, // a backport stays below the release
        {"1.0-1.1", "1.0-1", 1},
        {"123456789012345678901", "123456789012345678900", 1}, // beyond any integer type
        {"1.2-3-4", "1.2-3", 1}, // the revision starts after the last hyphen
        {"1:1.0:2-1", "1:1.0-1", 1}, // a colon in the upstream part after an epoch
    };
    for (const Case &c : cases) {
        const auto forward = AppsDebianVersion::compare(c.a, c.b);
        const auto backward = AppsDebianVersion::compare(c.b, c.a);
        ASSERT_TRUE(forward && backward) << c.a << " " << c.b;
        EXPECT_EQ(sign(*forward), c.order) << c.a << " " << c.b;
        EXPECT_EQ(sign(*backward), -c.order) << c.b << " " << c.a;
    }

    const std::string invalid[] = {"", "a1.0", "1.0-", ":1.0", "x:1.0", "1.0 2", "1.0_1", "1:", "1.0:2", "1.0-a_b",
        "-1", std::string(300, '1')};
    for (const std::string &version : invalid) {
        EXPECT_FALSE(AppsDebianVersion::valid(version)) << version;
        EXPECT_EQ(AppsDebianVersion::compare(version, "1.0"), std::nullopt) << version;
    }
}

struct PackageDatabase {
    TemporaryFolder root;

    void status(const std::string &text) const { root.writeFile("var/lib/dpkg/status", text); }
    void list(const std::string &name, const std::string &text, Date modified) const
    {
        root.writeFile("var/lib/apt/lists/" + name, text);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count();
        const timespec times[2] {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / ("var/lib/apt/lists/" + name)).c_str(), times, 0), 0);
    }
};

const Date now = Date {} + std::chrono::seconds(1'900'000'000);

TEST(AppsDebianUpgradesTest, TheHighestCandidateOfTheInstalledArchitectureIsOffered)
{
    PackageDatabase database;
    database.status("Package: gimp\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.10.34-1\n\n"
                    "Package: sl\nStatus: install ok installed\nArchitecture: amd64\nVersion: 5.02-1\n\n"
                    "Package: fonts-x\nStatus: install ok installed\nArchitecture: all\nVersion: 1.0-1\n\n"
                    "Package: gone\nStatus: deinstall ok config-files\nArchitecture: amd64\nVersion: 1.0-1\n\n"
                    "Package: other\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0\n\n"
                    "Package: pair\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0-1\n");
    database.list("deb.test_debian_dists_stable_main_binary-amd64_Packages",
        "Package: gimp\nVersion: 2.10.34-1+deb12u1\nArchitecture: amd64\n\n"
        "Package: gimp\nVersion: 2.10.36-2\nArchitecture: i386\n\n" // another architecture
        "Package: sl\nVersion: 5.02-1\nArchitecture: amd64\n\n" // the same version: nothing to do
        "Package: fonts-x\nVersion: 1.0-2\nArchitecture: all\n\n"
        "Package: gone\nVersion: 2.0-1\nArchitecture: amd64\n\n"
        "Package: pair\nVersion: 1.2-1\nArchitecture: amd64\n\n", // read after the lower one below
        now - std::chrono::hours(30));
    database.list("deb.test_debian_dists_stable-updates_main_binary-amd64_Packages",
        "Package: gimp\nVersion: 2.10.34-1~bpo12+1\nArchitecture: amd64\n\n"
        "Package: gimp\nVersion: 1:2.0-1\nArchitecture: amd64\n\n" // an epoch outranks everything
        "Package: sl\nVersion: 5.01-9\nArchitecture: amd64\n\n"
        "Package: pair\nVersion: 1.1-1\nArchitecture: amd64\n",
        now - std::chrono::hours(2));
    // Not a package list: never read.
    database.list("deb.test_debian_dists_stable_InRelease", "Package: sl\nVersion: 9\nArchitecture: amd64\n", now);

    const auto read
        = AppsDebianUpgrades::read(database.root.path(), {"gimp", "sl", "fonts-x", "gone", "absent", "pair"});
    ASSERT_TRUE(read) << read.error().message();
    using Package = AppsDebianUpgrade;
    const std::map<std::string, Package> expected {
        {"gimp", Package {"amd64", "2.10.34-1", "1:2.0-1"}},
        {"sl", Package {"amd64", "5.02-1", std::nullopt}},
        {"fonts-x", Package {"all", "1.0-1", "1.0-2"}},
        {"pair", Package {"amd64", "1.0-1", "1.2-1"}}, // of equal priority the higher, whichever came first
    };
    EXPECT_EQ(read->packages, expected);
    // The newest list decides how old the lists are; the release file does not count.
    EXPECT_EQ(read->listsUpdatedAt, now - std::chrono::hours(2));
    EXPECT_FALSE(read->listsAreStale(now));
    EXPECT_TRUE(read->listsAreStale(now + std::chrono::hours(23)));
}

// A suite marked NotAutomatic offers nothing by itself; with ButAutomaticUpgrades it updates
// only what came from it, as apt's default priorities have it.
TEST(AppsDebianUpgradesTest, ExperimentalAndBackportsFollowAptsDefaultPriorities)
{
    PackageDatabase database;
    database.status("Package: gimp\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.10.34-1\n\n"
                    "Package: tool\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0-1~bpo12+1\n\n"
                    "Package: newlib\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0-1\n\n"
                    "Package: steady\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.0-1\n");
    const Date listed = now - std::chrono::hours(1);
    database.list("deb.test_debian_dists_stable_main_binary-amd64_Packages",
        "Package: gimp\nVersion: 2.10.34-1+deb12u1\nArchitecture: amd64\n\n"
        "Package: newlib\nVersion: 1.0-1\nArchitecture: amd64\n\n"
        "Package: steady\nVersion: 1.0-1\nArchitecture: amd64\n",
        listed);
    database.list("deb.test_debian_dists_stable_InRelease", "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\nSuite: stable\n", listed);
    database.list("deb.test_debian_dists_backports_main_binary-amd64_Packages",
        "Package: gimp\nVersion: 2.10.36-1~bpo12+1\nArchitecture: amd64\n\n"
        "Package: tool\nVersion: 1.2-1~bpo12+1\nArchitecture: amd64\n\n"
        "Package: steady\nVersion: 1.2-1~bpo12+1\nArchitecture: amd64\n",
        listed);
    database.list("deb.test_debian_dists_backports_Release",
        "Suite: backports\nNotAutomatic: yes\nButAutomaticUpgrades: yes\nSHA256:\n 0123 12 main/Release\n", listed);
    database.list("deb.test_debian_dists_experimental_main_binary-amd64_Packages",
        "Package: gimp\nVersion: 3.0.0-1\nArchitecture: amd64\n\n"
        "Package: tool\nVersion: 2.0-1\nArchitecture: amd64\n\n"
        "Package: newlib\nVersion: 2.0-1\nArchitecture: amd64\n",
        listed);
    database.list("deb.test_debian_dists_experimental_InRelease",
        "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\nSuite: experimental\nNotAutomatic: yes\n", listed);

    const auto read = AppsDebianUpgrades::read(database.root.path(), {"gimp", "tool", "newlib", "steady"});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->packages.at("gimp").candidateVersion, "2.10.34-1+deb12u1"); // stable outranks backports
    EXPECT_EQ(read->packages.at("tool").candidateVersion, "1.2-1~bpo12+1"); // installed from backports
    EXPECT_EQ(read->packages.at("newlib").candidateVersion, std::nullopt); // experimental alone
    EXPECT_EQ(read->packages.at("steady").candidateVersion, std::nullopt); // its stable list outranks backports
}

TEST(AppsDebianUpgradesTest, NoDatabaseMeansNothingOfferedAndNoListsAreSaid)
{
    PackageDatabase database;
    const auto empty = AppsDebianUpgrades::read(database.root.path(), {"sl"});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->packages.empty());
    EXPECT_FALSE(empty->listsAreStale(now));

    // Without lists nothing is known of newer versions: never "up to date".
    database.status("Package: sl\nStatus: install ok installed\nArchitecture: amd64\nVersion: 5.02-1\n");
    const auto withoutLists = AppsDebianUpgrades::read(database.root.path(), {"sl"});
    ASSERT_TRUE(withoutLists);
    EXPECT_EQ(withoutLists->packages.at("sl").installedVersion, "5.02-1");
    EXPECT_EQ(withoutLists->packages.at("sl").candidateVersion, std::nullopt);
    EXPECT_EQ(withoutLists->listsUnreadable,
        "No package lists were found, so package updates are unknown. Refresh the package lists.");

    std::stop_source stop;
    stop.request_stop();
    const auto cancelled = AppsDebianUpgrades::read(database.root.path(), {"sl"}, stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancelled());
}

// What dpkg calls installed is its state word, the third: the first is only what was asked of
// the package (held, marked for removal), and its files stay until dpkg changes the state.
TEST(AppsDebianUpgradesTest, TheInventoryAndTheUpdateCheckAgreeOnWhatIsInstalled)
{
    struct Case {
        const char *status;
        bool installed;
    };
    const Case cases[] = {
        {"install ok installed", true},
        {"hold ok installed", true},
        {"deinstall ok installed", true},
        {"purge ok installed", true},
        {"install ok unpacked", false},
        {"install ok half-configured", false},
        {"install reinstreq half-installed", false},
        {"deinstall ok config-files", false},
        {"purge ok not-installed", false},
        {"install ok not-installed", false},
    };
    for (const Case &c : cases) {
        PackageDatabase database;
        database.status(std::string("Package: sl\nStatus: ") + c.status
            + "\nInstalled-Size: 40\nArchitecture: amd64\nVersion: 5.02-1\n");
        database.root.writeFile("var/lib/dpkg/info/sl:amd64.list", "/usr/share/applications/sl.desktop\n");
        database.list("deb.test_debian_dists_stable_main_binary-amd64_Packages", "", now);
        const auto upgrades = AppsDebianUpgrades::read(database.root.path(), {"sl"});
        ASSERT_TRUE(upgrades) << c.status;
        EXPECT_EQ(upgrades->packages.contains("sl"), c.installed) << c.status;
        const auto inventory = AppsDpkgDatabase::read(database.root / "var/lib/dpkg", database.root.path());
        EXPECT_EQ(inventory.packageCount(), c.installed ? 1u : 0u) << c.status;
        EXPECT_EQ(inventory.owner(database.root / "usr/share/applications/sl.desktop") != nullptr, c.installed)
            << c.status;
    }
}

std::string gzipped(const std::string &text)
{
    z_stream stream {};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string xzed(const std::string &text)
{
    std::string out(text.size() + 1024, '\0');
    std::size_t written = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t *>(text.data()),
                  text.size(), reinterpret_cast<uint8_t *>(out.data()), &written, out.size()),
        LZMA_OK);
    out.resize(written);
    return out;
}

std::string lz4ed(const std::string &text)
{
    std::string out(LZ4F_compressFrameBound(text.size(), nullptr), '\0');
    const std::size_t written = LZ4F_compressFrame(out.data(), out.size(), text.data(), text.size(), nullptr);
    EXPECT_FALSE(LZ4F_isError(written));
    out.resize(written);
    return out;
}

// apt keeps its lists compressed where it is told to (GzipIndexes, KeepCompressedAs): each form
// it writes is read, its age counts, and a list that cannot be read is said, never "up to date".
TEST(AppsDebianUpgradesTest, CompressedListsAreReadAndUnreadableOnesAreSaid)
{
    // Long enough that each compressed list spans several reads and several decoded pieces.
    std::string text;
    for (int i = 0; i < 20'000; ++i)
        text += "Package: filler" + std::to_string(i) + "\nVersion: 1.0-" + std::to_string(i) + "\nArchitecture: amd64\n\n";
    text += "Package: gimp\nVersion: 2.10.34-1+deb12u1\nArchitecture: amd64";
    const std::string unreadable = "The package lists could not be read.";
    struct Case {
        const char *suffix;
        std::string bytes;
        std::optional<std::string> error;
    };
    const std::string whole = gzipped(text);
    const Case cases[] = {
        {"", text, std::nullopt},
        {".gz", whole, std::nullopt},
        {".xz", xzed(text), std::nullopt},
        {".lz4", lz4ed(text), std::nullopt},
        {".gz", whole.substr(0, whole.size() / 2), unreadable}, // cut short
        {".gz", "Package: gimp\nVersion: 9\n", unreadable}, // not compressed at all
        {".xz", xzed(text).substr(0, 200), unreadable},
        {".lz4", lz4ed(text).substr(0, 200), unreadable},
        {".zst", "(\xb5/\xfd", unreadable}, // a compression apt may write and this reader does not know
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("Packages") + c.suffix);
        PackageDatabase database;
        database.status("Package: gimp\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.10.34-1\n");
        database.list(std::string("deb.test_debian_dists_stable_main_binary-amd64_Packages") + c.suffix, c.bytes,
            now - std::chrono::hours(72));
        const auto read = AppsDebianUpgrades::read(database.root.path(), {"gimp"});
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->listsUnreadable, c.error);
        EXPECT_EQ(read->packages.at("gimp").candidateVersion,
            c.error ? std::nullopt : std::optional<std::string>("2.10.34-1+deb12u1"));
        EXPECT_EQ(read->listsAreStale(now), std::string_view(c.suffix) != ".zst"); // a damaged list is still old
    }
}

} // namespace
} // namespace quarnvel::test
