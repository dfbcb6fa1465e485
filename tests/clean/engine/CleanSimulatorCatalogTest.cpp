/*
 * Lays out simulator device folders in a temporary home and checks which of their subfolders are
 * offered for cleaning and which devices are refused, with the exact message. Discovery walks the
 * devices folder and returns candidates together with issues, while validation takes a single path
 * and checks it again on its own, as needed when time has passed since the scan. Both rest on each
 * device's property list, which gives the name, state and runtime and is also part of the identity
 * used to notice later changes. Helpers write these property lists, so each test states only how a
 * device differs from a usable one.
 */
#include "clean/engine/CleanSimulatorCatalog.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {
namespace {

const std::string devicesFolder = "Library/Developer/CoreSimulator/Devices";
// The identifiers rise in order of declaration, and the expected lists below rely on this:
// candidates come out with phone before watch, and the sorted issues end with folderLink.
const std::string booted = "11111111-1111-1111-1111-111111111111";
const std::string phone = "22222222-2222-2222-2222-222222222222";
const std::string watch = "33333333-3333-3333-3333-333333333333";
const std::string deleted = "44444444-4444-4444-4444-444444444444";
const std::string stateless = "55555555-5555-5555-5555-555555555555";
const std::string big = "66666666-6666-6666-6666-666666666666";
const std::string linked = "77777777-7777-7777-7777-777777777777";
const std::string twoLinks = "88888888-8888-8888-8888-888888888888";
const std::string empty = "99999999-9999-9999-9999-999999999999";
const std::string unnamed = "AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA";
const std::string garbled = "BBBBBBBB-BBBB-BBBB-BBBB-BBBBBBBBBBBB";
const std::string folderLink = "CCCCCCCC-CCCC-CCCC-CCCC-CCCCCCCCCCCC";

std::string plist(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\"><dict>"
        + body + "</dict></plist>\n";
}

// In these tests state 1 is a device that is shut down and 3 one that isn't. An empty runtime
// leaves the key out altogether, and extra is inserted as raw XML, so it must be complete key and
// value pairs. The name isn't escaped.
std::string device(const std::string &name, int state, const std::string &runtime = {}, const std::string &extra = {})
{
    std::string body = "<key>name</key><string>" + name + "</string><key>state</key><integer>" + std::to_string(state)
        + "</integer>" + extra;
    if (!runtime.empty())
        body += "<key>runtime</key><string>" + runtime + "</string>";
    return plist(body);
}

class SimulatorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        configuration.home = home.path();
        configuration.maximumEntries = 300'000;
    }

    void addDevice(const std::string &uuid, const std::string &contents,
        std::vector<std::string> folders = {"data/Library/Caches", "data/tmp"}) const
    {
        home.writeFile(devicesFolder + "/" + uuid + "/device.plist", contents);
        for (const std::string &folder : folders)
            home.makeFolder(devicesFolder + "/" + uuid + "/" + folder);
    }
    std::string devicePath(const std::string &uuid) const { return home / (devicesFolder + "/" + uuid); }

    // The last argument is the size limit for device.plist, 1 MiB. A failed discovery is recorded
    // as a test failure and replaced by an empty one, because a function that returns a value
    // can't use ASSERT, and callers could otherwise read a result that isn't there.
    CleanSimulatorCatalog::Discovery discover(std::int64_t maximumDevices = 4096) const
    {
        auto discovery = CleanSimulatorCatalog::discover(configuration, ::getuid(), maximumDevices, 1'048'576);
        EXPECT_TRUE(discovery) << discovery.error().message();
        return discovery ? *discovery : CleanSimulatorCatalog::Discovery {};
    }

    test::TemporaryFolder home;
    CleanScanConfiguration configuration;
};

// A home without the devices folder is normal, so it yields no issue either.
TEST_F(SimulatorFixture, NoDevicesFolderIsAnEmptyDiscovery)
{
    const auto discovery = discover();
    EXPECT_TRUE(discovery.candidates.empty());
    EXPECT_TRUE(discovery.issues.empty());
}

// Refusals come in two kinds. Devices that are booted, deleted or without a state, and entries
// whose name isn't an identifier, are passed over silently. Devices whose metadata can't be relied
// on are reported as issues.
TEST_F(SimulatorFixture, FindsShutDownDevicesAndRefusesTheRest)
{
    // Four of the five supported subfolders exist here. The missing diagnostics folder must cause
    // neither a candidate nor an issue.
    addDevice(phone, device("iPhone 15", 1, "com.apple.CoreSimulator.SimRuntime.iOS-17-2"),
        {"data/Library/Caches", "data/tmp", "data/private/var/MobileAsset/AssetsV2", "data/var/db/uuidtext"});
    // This runtime has no version part, so no runtime label can be made from it and the device is
    // shown as plain Watch.
    addDevice(watch, device("Watch", 1, "watchOS"), {"data/tmp"});
    addDevice(booted, device("Booted", 3));
    addDevice(deleted, device("Deleted", 1, {}, "<key>isDeleted</key><true/>"));
    addDevice(stateless, plist("<key>name</key><string>No state</string>"));
    // The padding alone is one byte over the limit of 1,048,576, so the file is too large whatever
    // the length of the property list before it.
    addDevice(big, device("Big", 1) + std::string(1'048'577, ' '));
    addDevice(twoLinks, device("Two links", 1));
    // A second name elsewhere raises the link count to 2, which is enough to refuse a property
    // list that is otherwise valid.
    ASSERT_EQ(::link((devicePath(twoLinks) + "/device.plist").c_str(), (home / "second.plist").c_str()), 0);
    addDevice(empty, "");
    addDevice(unnamed, device("", 1));
    addDevice(garbled, "<plist><dict><key>state");
    // Here the device folder is real and just its property list is a link, so the file check
    // refuses it. Further down the whole device folder is a link, and that fails earlier, when the
    // folder is opened.
    home.makeFolder(devicesFolder + "/" + linked + "/data/tmp");
    home.writeFile("elsewhere.plist", device("Linked", 1));
    home.makeSymlink(home / "elsewhere.plist", devicesFolder + "/" + linked + "/device.plist");
    home.makeFolder("real-device/data/tmp");
    home.writeFile("real-device/device.plist", device("Real", 1));
    home.makeSymlink(home / "real-device", devicesFolder + "/" + folderLink);
    home.makeFolder(devicesFolder + "/not-a-uuid/data/tmp");
    home.writeFile(devicesFolder + "/.DS_Store", "x");
    // A folder that is a link is refused for that subpath only.
    home.makeFolder("real-caches");
    home.makeSymlink(home / "real-caches", devicesFolder + "/" + watch + "/data/Library/Caches");

    const auto discovery = discover();
    std::vector<std::string> found;
    // Cuts off the home path, the devices folder and the two slashes around it, leaving the
    // identifier and what follows.
    for (const auto &candidate : discovery.candidates)
        found.push_back(candidate.url.substr(home.path().size() + devicesFolder.size() + 2));
    EXPECT_EQ(found,
        (std::vector<std::string> {
            phone + "/data/Library/Caches",
            phone + "/data/private/var/MobileAsset/AssetsV2",
            phone + "/data/tmp",
            phone + "/data/var/db/uuidtext",
            watch + "/data/tmp",
        }));
    const auto &caches = discovery.candidates.front();
    EXPECT_EQ(caches.displayName, "iPhone 15 · iOS 17.2");
    EXPECT_EQ(caches.kind, CleanSimulatorCatalog::Kind::simulatorCaches);
    EXPECT_EQ(caches.devicePlistURL, devicePath(phone) + "/device.plist");
    EXPECT_EQ(caches.deviceIdentity.uuid, phone);
    EXPECT_EQ(caches.deviceIdentity.plist.relativePath(), "device.plist");
    // The full name is the device name, the runtime if it could be read, and the folder label,
    // joined by middle dots.
    EXPECT_EQ(caches.root().displayName, "iPhone 15 · iOS 17.2 · Caches");
    EXPECT_TRUE(caches.root().isSimulatorGenerated);
    EXPECT_EQ(caches.root().linkPolicy, CleanLinkPolicy::unlinkEntries);
    EXPECT_EQ(caches.root().category, CleanCategory::developerTools);
    EXPECT_EQ(discovery.candidates.back().root().displayName, "Watch · Temporary files");

    const std::string bounded = "Simulator device.plist must be an owned, regular, single-link file "
                                "within the metadata size limit.";
    // Issues are sorted before comparison so that the test doesn't depend on the order in which
    // devices are visited. The system's error text is in the message alone; posixCode stays unset.
    std::vector<std::pair<std::string, std::string>> issues;
    for (const auto &issue : discovery.issues) {
        EXPECT_FALSE(issue.posixCode);
        issues.emplace_back(issue.path.substr(home.path().size() + devicesFolder.size() + 2), issue.message);
    }
    std::sort(issues.begin(), issues.end());
    ASSERT_EQ(issues.size(), 8u);
    // The link in place of a device folder fails its open; the text is the
    // system's.
    EXPECT_EQ(issues.back().first, folderLink);
    issues.pop_back();
    // The prefix Caches is the path component that couldn't be opened. The link at that place
    // costs the watch this one subfolder, while its data/tmp is still offered above. An empty
    // property list gets the same message as one that is too large.
    const std::vector<std::pair<std::string, std::string>> expected {
        {watch + "/data/Library/Caches", std::string("Caches: ") + std::strerror(ENOTDIR)},
        {big, bounded},
        {linked, bounded},
        {twoLinks, bounded},
        {empty, bounded},
        {unnamed, "Simulator device name is missing or empty."},
        {garbled, "Simulator device.plist is not a readable property list."},
    };
    EXPECT_EQ(issues, expected);
}

TEST_F(SimulatorFixture, DeviceBound)
{
    // All three are written with state 1, the one called booted included, so only the limit of 2
    // can keep one out.
    for (const std::string &uuid : {phone, watch, booted})
        addDevice(uuid, device("Device", 1), {"data/tmp"});
    const auto discovery = discover(2);
    EXPECT_EQ(discovery.candidates.size(), 2u);
    ASSERT_EQ(discovery.issues.size(), 1u);
    EXPECT_EQ(discovery.issues.front().message,
        "Simulator discovery entry limit reached; remaining devices were "
        "not inspected.");
    EXPECT_EQ(discovery.issues.front().path, home / devicesFolder);
}

// The device behind the link is valid, so an empty candidate list proves that the link wasn't
// followed. Unlike a missing folder, a link here is reported.
TEST_F(SimulatorFixture, DevicesFolderThatIsALink)
{
    home.makeFolder("Library/Developer/CoreSimulator");
    home.makeFolder("elsewhere/" + phone + "/data/tmp");
    home.writeFile("elsewhere/" + phone + "/device.plist", device("Phone", 1));
    home.makeSymlink(home / "elsewhere", devicesFolder);
    const auto discovery = discover();
    EXPECT_TRUE(discovery.candidates.empty());
    EXPECT_EQ(discovery.issues.size(), 1u);
}

// Validation accepts exactly the supported subfolders, neither their children nor other spellings,
// and reads the device's state again instead of relying on an earlier discovery.
TEST_F(SimulatorFixture, ValidatesOnlyTheReviewedFolders)
{
    addDevice(phone, device("iPhone 15", 1), {"data/tmp", "data/Library/Caches/com.example"});
    addDevice(booted, device("Booted", 3), {"data/tmp"});
    const std::string reviewed = devicePath(phone) + "/data/tmp";
    auto candidate = CleanSimulatorCatalog::validateCandidate(reviewed, home.path(), ::getuid(), 1'048'576);
    ASSERT_TRUE(candidate) << candidate.error().message();
    EXPECT_EQ(candidate->url, reviewed);
    EXPECT_EQ(candidate->root().displayName, "iPhone 15 · Temporary files");

    struct Case {
        std::string url;
        std::string message;
    };
    const std::string exactOnly = "Only the five reviewed simulator subpaths are supported.";
    // The checks are visible in the messages: the place of the path, then its exact subfolder,
    // then the device state, then whether the folder opens. Tmp is refused for its capital letter
    // even on a file system that ignores case. In the last case the path is supported but data has
    // no var, so the error names var, the first missing component, and not diagnostics.
    const Case cases[] = {
        {devicePath(phone) + "/data/Library/Caches/com.example", exactOnly},
        {devicePath(phone) + "/data/Tmp", exactOnly},
        {home / (devicesFolder + "/not-a-uuid/data/tmp"), exactOnly},
        {home / "Library/Developer/CoreSimulator/Caches", "Not an exact simulator-generated cache source."},
        {devicePath(booted) + "/data/tmp",
            "Simulator device is active, deleted, or unavailable; scan again after "
            "it is shut down."},
        {devicePath(phone) + "/data/var/db/diagnostics", std::string("var: ") + std::strerror(ENOENT)},
    };
    for (const Case &c : cases) {
        auto refused = CleanSimulatorCatalog::validateCandidate(c.url, home.path(), ::getuid(), 1'048'576);
        ASSERT_FALSE(refused) << c.url;
        EXPECT_EQ(refused.error().message(), c.message) << c.url;
    }

    // The device changes after review: a rewritten device.plist is another
    // identity.
    const auto before = candidate->deviceIdentity;
    // The added space changes neither the name nor the state, so validation still succeeds, and
    // only the identity tells that the file was replaced. The earlier identity is copied first
    // because candidate is overwritten next.
    home.writeFile(devicesFolder + "/" + phone + "/device.plist", device("iPhone 15", 1) + " ");
    candidate = CleanSimulatorCatalog::validateCandidate(reviewed, home.path(), ::getuid(), 1'048'576);
    ASSERT_TRUE(candidate);
    EXPECT_NE(candidate->deviceIdentity, before);
}

TEST(CleanSimulatorCatalog, NamesAndLabels)
{
    // Only the text after the last dot counts. It is split at dashes: the first part is the
    // platform and the rest are joined with dots, so iOS-17-2 becomes iOS 17.2. Empty parts are
    // dropped, as the double dash shows, and without a version there is no label.
    EXPECT_EQ(CleanSimulatorCatalog::runtimeDisplayName("com.apple.CoreSimulator.SimRuntime.iOS-17-2"), "iOS 17.2");
    EXPECT_EQ(CleanSimulatorCatalog::runtimeDisplayName("x.watchOS-10-0"), "watchOS 10.0");
    EXPECT_EQ(CleanSimulatorCatalog::runtimeDisplayName("a.b.visionOS--1-0-1"), "visionOS 1.0.1");
    EXPECT_EQ(CleanSimulatorCatalog::runtimeDisplayName("com.apple.iOS"), std::nullopt);
    EXPECT_EQ(CleanSimulatorCatalog::runtimeDisplayName(""), std::nullopt);
    EXPECT_EQ(CleanSimulatorCatalog::folderLabel("/x/AssetsV2"), "Downloaded assets");
    EXPECT_EQ(CleanSimulatorCatalog::folderLabel("/x/diagnostics"), "System logs");
    EXPECT_EQ(CleanSimulatorCatalog::folderLabel("/x/uuidtext"), "Log symbols");
    EXPECT_EQ(CleanSimulatorCatalog::folderLabel("/x/Caches"), "Caches");
    // A trailing slash is ignored before the last component is looked up. A name without a label
    // of its own is returned unchanged, as Other shows.
    EXPECT_EQ(CleanSimulatorCatalog::folderLabel("/x/tmp/"), "Temporary files");
    EXPECT_EQ(CleanSimulatorCatalog::folderLabel("/x/Other"), "Other");
}

} // namespace
} // namespace quarnvel
