#include "apps/inventory/AppsInventory.h"

#include "../AppsFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Runs check as the unprivileged account in a child process; true when the child reports success.
template <typename Check> bool asAccount(Check check)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups go first and the user id last, because giving up uid 0 also takes away the right
        // to change groups. Setting the real, effective and saved ids together leaves the child no
        // way back to root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(unprivilegedAccount, unprivilegedAccount, unprivilegedAccount) != 0
            || ::setresuid(unprivilegedAccount, unprivilegedAccount, unprivilegedAccount) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Yields no value only for a bundle that was found without a restriction. A failed scan and a
// missing bundle come back as text, so neither can pass for an unrestricted one.
std::optional<std::string> restrictionOf(const AppsConfiguration &configuration, const std::string &bundle)
{
    const auto result = AppsInventory {configuration}.scan();
    if (!result)
        return "scan failed: " + result.error().message();
    for (const AppsApplication &app : result->apps) {
        if (app.id.ends_with(bundle))
            return app.restriction;
    }
    return "not found";
}

// A bundle with root-owned files may go only with a signature naming its identifier;
// Linux signs nothing, so production refuses it.
TEST(AppsAdministratorBundleTest, RootOwnedBundlesNeedASignedIdentity)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing owners needs root";
    // The account must pass every folder above the namespace: a private tmpfs on /mnt, seen by
    // this test process only, holds it instead of the (private) temporary folder.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    if (::mount("tmpfs", "/mnt", "tmpfs", 0, "mode=0755,size=16m") != 0)
        GTEST_SKIP() << "no tmpfs on /mnt: " << std::strerror(errno);
    // The value is copied before setenv replaces it, since the pointer from getenv may not survive
    // that. An empty TMPDIR is restored as unset.
    const std::string temporary = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", "/mnt", 1);
    AppsFixture fixture;
    if (temporary.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", temporary.c_str(), 1);
    // Cutting the root at its last slash gives its parent folder, which the account must be able
    // to pass.
    ASSERT_EQ(::chmod(fixture.root().substr(0, fixture.root().rfind('/')).c_str(), 0755), 0);

    fixture.makeBundle("Applications/Admin.app", "com.example.admin");
    fixture.makeBundle("Applications/Mine.app", "com.example.mine");
    const std::string base = fixture / "Applications";
    // The account owns the namespace; Admin.app's executable stays root's.
    for (const std::string &path : {fixture.root(), fixture.root() + "/.fixture-owner", fixture.home(), base,
             base + "/Admin.app", base + "/Admin.app/Contents", base + "/Admin.app/Contents/Info.plist",
             base + "/Admin.app/Contents/MacOS", base + "/Mine.app", base + "/Mine.app/Contents",
             base + "/Mine.app/Contents/Info.plist", base + "/Mine.app/Contents/MacOS",
             base + "/Mine.app/Contents/MacOS/main"})
        ASSERT_EQ(::chown(path.c_str(), unprivilegedAccount, unprivilegedAccount), 0) << path;

    AppsConfiguration configuration = fixture.configuration();
    configuration.uid = unprivilegedAccount;
    const std::string unsigned_ = "The application’s code signature could not be verified: The code is not signed.";
    EXPECT_TRUE(asAccount([&] {
        return restrictionOf(configuration, "/Admin.app") == unsigned_
            && restrictionOf(configuration, "/Mine.app") == std::nullopt;
    }));

    AppsConfiguration signedConfiguration = configuration;
    // Initialised by position: the first function accepts the signature of every path, the second
    // names the signed identifier, and the rest stay empty.
    signedConfiguration.environment.codeSignatures = {
        [](const std::string &) -> std::expected<void, CodeSignatureFailure> { return {}; },
        [](const std::string &path) -> std::optional<std::string> {
            return path.ends_with("/Admin.app") ? "com.example.admin" : "com.example.other";
        },
        {}, {}, {}};
    EXPECT_TRUE(asAccount([&] { return restrictionOf(signedConfiguration, "/Admin.app") == std::nullopt; }));
    // Keeps the verification that succeeds and swaps the identifier alone, so the refusal comes
    // from com.example.other differing from com.example.admin.
    AppsConfiguration mismatched = signedConfiguration;
    mismatched.environment.codeSignatures.signingIdentifier = [](const std::string &) {
        return std::optional<std::string>("com.example.other");
    };
    EXPECT_TRUE(asAccount([&] {
        return restrictionOf(mismatched, "/Admin.app")
            == "The administrator-installed application’s signed identifier does not match its reviewed application "
               "identity.";
    }));
    ::umount2("/mnt", MNT_DETACH);
}

} // namespace
} // namespace quarnvel::test
