#include "../AppsRemovalFixture.h"
#include "apps/inventory/AppsRemoval.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <iostream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Mounts as root for a moment; the process otherwise acts as the account.
bool mountAsRoot(const std::string &target)
{
    const std::string options = "mode=0700,size=4m,uid=" + std::to_string(unprivilegedAccount) + ",gid=" + std::to_string(unprivilegedAccount);
    const bool mounted = ::seteuid(0) == 0 && ::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return ::seteuid(unprivilegedAccount) == 0 && mounted;
}

// Runs scenario in a child with a private mount namespace, a tmpfs on /mnt for the fixture,
// and the account's identity (root kept only as the saved user id, for mounting). The child
// reports what went wrong on stderr; an empty text is success. Skips when the kernel refuses.
void inPrivateMounts(const std::function<std::string()> &scenario)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", "/mnt", "tmpfs", 0, "mode=1777,size=16m") != 0)
            ::_exit(77);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(unprivilegedAccount, unprivilegedAccount, unprivilegedAccount) != 0
            || ::setresuid(unprivilegedAccount, unprivilegedAccount, 0) != 0)
            ::_exit(2);
        ::setenv("TMPDIR", "/mnt", 1);
        const std::string failure = scenario();
        if (!failure.empty())
            std::cerr << failure << "\n";
        ::_exit(failure.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::string expectRefusal(const AppsResult<AppsRemovalResult> &result, const std::string &sentence)
{
    if (result)
        return "the run was not refused";
    return result.error().message() == sentence ? "" : "refused with: " + result.error().message();
}

// A folder made a mount point after review is never walked into or moved.
TEST(AppsRemovalMountTest, ItemsMadeMountPointsAfterPlanningAreRefused)
{
    struct Case {
        const char *name;
        std::string mounted; // below the fixture
        const char *refusal;
    };
    const Case cases[] = {
        {"the item itself", supportFolder, "A selected directory is nonowned or changed type."},
        {"a folder inside it", supportFolder + "/state", "A selected entry is unreadable or nonowned."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inPrivateMounts([&]() -> std::string {
            RemovalHome home;
            const AppsConfiguration configuration = home.configuration();
            const auto reviewed = home.review(configuration);
            AppsRemoval removal(configuration);
            const auto plan
                = removal.makePlan(reviewed.inventory, reviewed.associations, reviewed.select(true, allData));
            if (!plan)
                return "not planned: " + plan.error().message();
            if (!mountAsRoot(home.fixture / c.mounted))
                return std::string("mount failed: ") + std::strerror(errno);
            const std::string failure = expectRefusal(removal.remove(*plan), c.refusal);
            if (!failure.empty())
                return failure;
            return std::filesystem::exists(home.appID()) && std::filesystem::exists(home.fixture / preferencesFile)
                ? ""
                : "something moved";
        });
    }
}

// The Trash lies on the home's volume; a bundle on another one stays where it is.
TEST(AppsRemovalMountTest, ABundleOnAnotherVolumeIsNotMoved)
{
    inPrivateMounts([]() -> std::string {
        RemovalHome home;
        const std::string bundle = home.appID();
        std::filesystem::rename(home.fixture / "Applications", home.fixture / "Staged");
        std::filesystem::create_directory(home.fixture / "Applications");
        if (!mountAsRoot(home.fixture / "Applications"))
            return std::string("mount failed: ") + std::strerror(errno);
        std::filesystem::copy(
            home.fixture / "Staged", home.fixture / "Applications", std::filesystem::copy_options::recursive);
        const AppsConfiguration configuration = home.configuration();
        const auto reviewed = home.review(configuration);
        AppsRemoval removal(configuration);
        const auto plan = removal.makePlan(reviewed.inventory, reviewed.associations, reviewed.select(true, {}));
        if (!plan)
            return "not planned: " + plan.error().message();
        const auto result = removal.remove(*plan);
        if (!result || result->receipts.size() != 1)
            return "no single receipt";
        if (result->receipts[0].message != "Cross-filesystem Trash moves are unavailable.")
            return "receipt: " + result->receipts[0].message;
        if (!std::filesystem::exists(bundle + "/Contents/Info.plist"))
            return "the bundle moved";
        // The volume is checked before a name is claimed: the Trash lists nothing.
        for (const char *folder : {"Trash/files", "Trash/info"}) {
            if (std::filesystem::exists(home.fixture / folder) && !std::filesystem::is_empty(home.fixture / folder))
                return std::string("something in ") + folder;
        }
        return "";
    });
}

} // namespace
} // namespace quarnvel::test
