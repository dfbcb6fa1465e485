/*
 * Checks how a request is tied to the installed application: the client must be an ancestor of the
 * helper with at most two sudo processes between, and the digest of the code it runs must equal
 * the one stored in the journal folder. Ancestry builds a process table and journal for this, and
 * verification() points the class at them. The table has to be finished, including the client's
 * exe link, before the request is judged. The last test uses a real child process and the system's
 * own /proc instead.
 */
#include "desktoptools/helper/DesktopToolsCallerVerification.h"

#include "DesktopToolsProcessFixture.h"
#include "foundation/Sha256.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {
namespace {

constexpr pid_t helper = 900;
constexpr pid_t client = 500;
const std::string sudo(DesktopToolsCallerVerification::sudoExecutable);
// The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
// would be read as part of it.
const std::string appBytes = "\x7f"
                             "ELF the installing build";

// A process table where the helper's ancestors run the given executables, nearest
// first, and a journal folder holding the approved digest of the application.
struct Ancestry {
    test::TemporaryFolder proc;
    test::TemporaryFolder files;

    // Each pass writes a process once its parent is known, then moves up one level. For {601,
    // sudo}, {500, ""} it writes 900 under 601, then 601 under 500 running sudo; the call after
    // the loop puts 500 under pid 1, as account 1000.
    explicit Ancestry(const std::vector<std::pair<pid_t, std::string>> &ancestors)
    {
        files.writeFile("app", appBytes, 0755);
        files.writeFile("other-build",
            "\x7f"
            "ELF another build",
            0755);
        files.makeFolder("journal", 0700);
        approve(sha256Hex(appBytes) + "\n");
        pid_t child = helper;
        std::string executable = "/usr/libexec/quarnvel-helper";
        for (const auto &[pid, path] : ancestors) {
            test::addAppProcess(proc, child, pid, 100u + child, 0, executable);
            child = pid;
            executable = path;
        }
        test::addAppProcess(proc, child, 1, 100u + child, 1000, executable);
    }
    void approve(const std::string &text, unsigned mode = 0600) const
    {
        files.writeFile("journal/client.sha256", text, mode);
    }
    [[nodiscard]] std::string app() const { return files / "app"; }
    [[nodiscard]] DesktopToolsCallerVerification verification(std::uint32_t digestOwner = ::geteuid()) const
    {
        return {proc.path(), files / "journal", digestOwner, helper};
    }
};

TEST(DesktopToolsCallerVerification, TheClientMustBeAnAncestorWithOnlySudoBetween)
{
    const struct {
        const char *name;
        std::vector<std::string> between; // executables between helper and client, nearest first
        pid_t requested;
        bool approved;
    } cases[] = {
        {"the parent is the client", {}, client, true},
        {"one sudo", {sudo}, client, true},
        {"sudo and its monitor", {sudo, sudo}, client, true},
        {"three sudo levels are too many", {sudo, sudo, sudo}, client, false},
        {"a shell in between", {sudo, "/usr/bin/bash"}, client, false},
        {"the client is sudo", {sudo, sudo}, 602, false},
        {"pid 1", {sudo}, 1, false},
        {"not an ancestor", {sudo}, 777, false},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<pid_t, std::string>> ancestors;
        // Processes in between count up from 601, nearest to the helper first, so 602 in the table
        // above is the second sudo.
        pid_t pid = 600;
        for (const std::string &path : c.between)
            ancestors.emplace_back(++pid, path);
        // The last in line is the application unless the request names a sudo.
        Ancestry tree([&] {
            // The path of the application is not known until Ancestry has made its folder, so the
            // client starts without an executable.
            ancestors.emplace_back(client, "");
            return ancestors;
        }());
        // Runs the approved application but is no ancestor of the helper, so a matching digest
        // alone must not be enough.
        test::addAppProcess(tree.proc, 777, 1, 9, 1000, tree.app());
        // Give the client its executable now that the folder exists.
        ::unlink((tree.proc / (std::to_string(client) + "/exe")).c_str());
        tree.proc.makeSymlink(tree.app(), std::to_string(client) + "/exe");
        EXPECT_EQ(tree.verification().requestIsFromApprovedApp(c.requested), c.approved) << c.name;
    }
}

TEST(DesktopToolsCallerVerification, OnlyAPrivateLowerCaseDigestApproves)
{
    const std::string digest = sha256Hex(appBytes);
    std::string upper = digest;
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // White space around the digest is accepted. Upper-case digits, a digest one digit short, an
    // empty file and a file its group may write are refused, the last even though its text is
    // right.
    const struct {
        const char *name;
        std::string text;
        unsigned mode;
        bool approved;
    } cases[] = {
        {"as installed", digest + "\n", 0600, true},
        {"blanks and line ends around", "  " + digest + " \r\n\n", 0600, true},
        {"upper case", upper + "\n", 0600, false},
        {"63 digits", digest.substr(1) + "\n", 0600, false},
        {"group-writable", digest + "\n", 0620, false},
        {"empty", "", 0600, false},
        {"another build's digest", sha256Hex("another") + "\n", 0600, false},
    };
    for (const auto &c : cases) {
        Ancestry tree({{client, ""}});
        tree.proc.makeSymlink(tree.app(), std::to_string(client) + "/exe");
        tree.approve(c.text, c.mode);
        EXPECT_EQ(tree.verification().requestIsFromApprovedApp(client), c.approved) << c.name;
    }
    Ancestry tree({{client, ""}});
    tree.proc.makeSymlink(tree.app(), std::to_string(client) + "/exe");
    EXPECT_FALSE(tree.verification(::geteuid() + 1).requestIsFromApprovedApp(client)) << "not the journal owner's";
    ::unlink((tree.files / "journal/client.sha256").c_str());
    tree.files.makeSymlink(tree.files / "app", "journal/client.sha256");
    EXPECT_FALSE(tree.verification().requestIsFromApprovedApp(client)) << "a link";
}

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(DesktopToolsCallerVerification, AClientIsJudgedByTheCodeItRunsNotTheFileAtItsPath)
{
    test::TemporaryFolder folder;
    const std::string original = fileBytes("/bin/sleep");
    ASSERT_FALSE(original.empty());
    folder.writeFile("client", original, 0755);
    // Close-on-exec lets the child's exec itself be the signal. The parent closes its own write
    // end too, as the read would otherwise never see the end of the pipe.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string path = folder / "client";
        ::execl(path.c_str(), path.c_str(), "30", nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    char byte = 0;
    // The pipe closes on exec: from then on the child runs the copy.
    ASSERT_EQ(::read(ready[0], &byte, 1), 0);
    ::close(ready[0]);

    const DesktopToolsCallerVerification verification("/proc", folder.path(), ::geteuid(), helper);
    EXPECT_EQ(verification.runningDigest(child), sha256Hex(original));
    // Another file takes the path while the process keeps running the first.
    folder.writeFile("replacement", "#!/bin/sh\nexit 0\n", 0755);
    // Rename gives the path to a new file and leaves the old one in place for the process that
    // runs it. Writing into the running file would be refused by Linux.
    ASSERT_EQ(::rename((folder / "replacement").c_str(), (folder / "client").c_str()), 0);
    EXPECT_EQ(verification.runningDigest(child), sha256Hex(original));
    // Confirms that the path now holds other bytes, so the equal digest above cannot have come
    // from reading it.
    EXPECT_NE(sha256Hex(fileBytes(folder / "client")), sha256Hex(original));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(verification.runningDigest(child));
}

} // namespace
} // namespace quarnvel
