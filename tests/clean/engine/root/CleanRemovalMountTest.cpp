/*
 * Checks that scan and removal stay out of filesystems mounted inside a cache folder, and that an
 * item on another volume than the Trash is left where it is. Each test enters a private mount
 * namespace, builds a MountedHome and mounts something over part of it. For a removal, plan()
 * scans that home and makes a plan for one item, which is then given to remove(). The outcome is
 * read both from the results and from what is left on disk.
 */
#include "clean/engine/CleanRemovalService.h"
#include "clean/engine/CleanScanner.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
// The mount options of the Trash test spell this number again as text, so the two must change
// together.
constexpr uid_t nobody = 65'534;
const std::string app = "Library/Caches/com.example.app";
// Ends in the last component of app; renaming one means renaming the other.
const std::string changedMessage = "Files changed since scan; scan again: com.example.app";

// A home another user can reach: the test's temporary area is private to root.
class MountedHome {
public:
    MountedHome()
    {
        // mkdtemp() writes the final name into this buffer, so it can't be a constant.
        std::string pattern = "/tmp/quarnvel-mounts-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        // Links in the path are resolved here because the tests later compare issue paths as text.
        m_path = fs::canonical(pattern);
        // mkdtemp() leaves the folder at 0700. This makes it 0711: others may pass through to a
        // path they know but can't list the folder.
        fs::permissions(m_path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    ~MountedHome()
    {
        // Detaching has to come before the removal, which would otherwise go into the mounts and
        // fail on the busy mount points. The list may hold mounts that never succeeded, so the
        // result is ignored.
        for (const std::string &mount : m_mounts)
            (void)::umount2(mount.c_str(), MNT_DETACH); // the namespace ends with the process anyway
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

    std::string operator/(const std::string &relative) const { return m_path + "/" + relative; }
    const std::string &path() const { return m_path; }

    void write(const std::string &relative, const std::string &contents) const
    {
        fs::create_directories(fs::path(*this / relative).parent_path());
        // The temporary stream is closed at the end of the statement, so the contents are on file
        // before a scan or a mount follows.
        std::ofstream(*this / relative) << contents;
    }
    bool tmpfs(const std::string &relative, const std::string &options = "size=1m")
    {
        fs::create_directories(*this / relative);
        m_mounts.push_back(*this / relative);
        return ::mount("none", (*this / relative).c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    bool bind(const std::string &source, const std::string &relative)
    {
        // Unlike tmpfs(), this creates no folder: source and target must both exist already.
        m_mounts.push_back(*this / relative);
        return ::mount((*this / source).c_str(), (*this / relative).c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    CleanScanConfiguration configuration(CacheRemovalMode mode) const
    {
        CleanScanConfiguration configuration;
        configuration.home = m_path;
        configuration.roots = CleanScanConfiguration::defaultRoots(m_path);
        // With both catalogues off, only the default roots yield items, which lets the tests
        // expect exactly one.
        configuration.includesSimulatorCatalog = false;
        configuration.includesSupplementalCatalog = false;
        configuration.cacheRemovalMode = mode;
        return configuration;
    }

private:
    std::string m_path;
    std::vector<std::string> m_mounts;
};

// Scans, then plans the removal of the single item at relative. The item's id is its category, a
// colon and the full path. A failed scan and a failed plan both give nullopt.
std::optional<CleanRemovalPlan> plan(const CleanScanConfiguration &configuration, const std::string &relative)
{
    auto result = CleanScanner(configuration).scan();
    if (!result)
        return std::nullopt;
    auto made = CleanRemovalService(configuration)
                    .makePlan(*result, {"appCachesAndLogs:" + configuration.home + "/" + relative});
    return made ? std::optional(*made) : std::nullopt;
}

TEST(CleanRemovalMounts, ScanSkipsEveryNestedFileSystem)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    MountedHome home;
    home.write(app + "/data", "x");
    home.write("elsewhere/file", "x");
    // The file is there for its folder, which the bind mount below needs as its target.
    home.write(app + "/bound/.keep", "");
    ASSERT_TRUE(home.tmpfs(app + "/mounted"));
    ASSERT_TRUE(home.bind("elsewhere", app + "/bound")); // same device, another mount

    auto result = CleanScanner(home.configuration(CacheRemovalMode::permanent)).scan();
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->items.size(), 1u);
    const CleanItem &item = result->items[0];
    // One nested filesystem blocks the whole item, not just the part that is mounted.
    EXPECT_EQ(item.safety, CleanSafety::blocked);
    EXPECT_FALSE(item.allowsRemoval);
    ASSERT_EQ(result->issues.size(), 2u);
    EXPECT_EQ(result->issues[0].path, home / (app + "/bound"));
    EXPECT_EQ(result->issues[1].path, home / (app + "/mounted"));
    for (const CleanScanIssue &issue : result->issues)
        EXPECT_EQ(issue.message, "Nested filesystem was skipped.");
}

TEST(CleanRemovalMounts, ReviewedFolderMadeAMountPointIsNeverEntered)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    struct Case {
        const char *name;
        std::function<bool(MountedHome &)> mount;
        bool duringRemoval;
    };
    const Case cases[] = {
        {"a folder bind-mounted over", [](MountedHome &h) { return h.bind("elsewhere", app + "/folder"); }, false},
        {"a folder made a tmpfs", [](MountedHome &h) { return h.tmpfs(app + "/folder"); }, false},
        {"the item bind-mounted over", [](MountedHome &h) { return h.bind("elsewhere", app); }, false},
        {"a folder bind-mounted over while the removal runs",
            [](MountedHome &h) { return h.bind("elsewhere", app + "/zfolder"); }, true},
    };
    for (const Case &c : cases) {
        // A new home for each case; its destructor detaches the mount before the next case starts.
        MountedHome home;
        home.write(app + "/a-file", "1");
        home.write(app + "/folder/inner", "2");
        home.write(app + "/zfolder/inner", "3");
        home.write("elsewhere/precious", "precious");
        const CleanScanConfiguration configuration = home.configuration(CacheRemovalMode::permanent);
        // The plan has to exist before the mount, so that the folder changes after it was
        // reviewed.
        const auto reviewed = plan(configuration, app);
        ASSERT_TRUE(reviewed) << c.name;

        CleanRemovalService service(configuration);
        bool mounted = false;
        if (c.duringRemoval) {
            // The hook mounts at the first step that calls it and does nothing once that has
            // worked. It holds references to mounted, home and c, all of which outlive the call to
            // remove().
            service.setStepHook([&](CleanRemovalStep, const std::string &) {
                if (!mounted)
                    mounted = c.mount(home);
            });
        } else {
            mounted = c.mount(home);
        }
        auto result = service.remove(*reviewed);
        ASSERT_TRUE(result) << c.name;
        // Checked only after the removal, since in the last case the mount happens inside it. A
        // hook that never ran would fail here as well.
        ASSERT_TRUE(mounted) << c.name;
        ASSERT_EQ(result->items.size(), 1u) << c.name;
        EXPECT_NE(result->items[0].status, CleanRemovalStatus::removed) << c.name;
        if (!c.duringRemoval) {
            EXPECT_EQ(result->items[0].message, changedMessage) << c.name;
        }
        // The bind mounts show this very file inside the item, so deleting through the mount would
        // delete it here too.
        std::ifstream precious(home / "elsewhere/precious");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(precious), {}), "precious") << c.name;
    }
}

// The Trash takes only an ordinary user's data: the capture runs in a child as that user.
TEST(CleanRemovalMounts, ItemOnAnotherVolumeThanTheTrashIsNotMoved)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    MountedHome home;
    ASSERT_TRUE(home.tmpfs(app, "size=1m,mode=0755,uid=65534,gid=65534"));
    home.write(app + "/data", "x");
    // Root made these entries, so they are handed over for the child to work on. The iterator
    // gives only what is below the home, hence the separate chown after the loop.
    for (const auto &entry : fs::recursive_directory_iterator(home.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(home.path().c_str(), nobody, nobody), 0);

    // The child gives up root for good, while the parent keeps it for the checks and for detaching
    // the mount.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The user id goes last, since without root the process may no longer change its groups.
        // The child reports by exit code: 10 for this step, 11 for the plan, 12 for the removal,
        // 13 for another outcome than the refusal. It leaves through _exit(), so the home's
        // destructor doesn't run in it and clear the folder before the parent looks.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(10);
        const CleanScanConfiguration configuration = home.configuration(CacheRemovalMode::trash);
        const auto reviewed = plan(configuration, app);
        if (!reviewed)
            ::_exit(11);
        auto result = CleanRemovalService(configuration).remove(*reviewed);
        if (!result || result->items.size() != 1)
            ::_exit(12);
        const CleanRemovalItemResult &receipt = result->items[0];
        const bool refused = receipt.status == CleanRemovalStatus::skipped && !receipt.movedToTrash
            && receipt.message == "Cross-volume Trash cleanup is unavailable; nothing was copied or deleted.";
        ::_exit(refused ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(home / (app + "/data")));
    // is_empty() throws on a missing folder, so this also needs the removal to have created the
    // Trash folders before it refused.
    EXPECT_TRUE(fs::is_empty(home / ".local/share/Trash/files")) << "nothing moved";
    EXPECT_TRUE(fs::is_empty(home / ".local/share/Trash/info")) << "nothing listed";
}

} // namespace
} // namespace quarnvel
