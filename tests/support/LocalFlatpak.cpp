/*
 * Builds tiny Flatpak applications into a local repository and installs them for the user of a
 * temporary home by running the flatpak program. addApplication writes a build tree and exports
 * it, making the shared runtime the first time; install then registers the repository as a remote
 * once and installs from it. An application must therefore be added before it is installed. The
 * commands all go through flatpak(), which supplies the environment that keeps them in the test's
 * folders and checks the exit code.
 */
#include "support/LocalFlatpak.h"

#include "support/AccountRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quarnvel::test {

namespace {

namespace fs = std::filesystem;

constexpr const char *flatpakProgram = "/usr/bin/flatpak";
constexpr const char *runtimeID = "org.quarnvel.TestRuntime";
constexpr const char *runtimeBranch = "1";
constexpr const char *remoteName = "quarnvel-test";

// Makes the parent folders and replaces earlier contents. The stream is closed before the mode is
// set, and setting it explicitly makes it independent of the umask.
void write(const std::string &path, const std::string &contents, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    fs::permissions(path, mode);
}

} // namespace

std::optional<std::string> LocalFlatpak::unavailable()
{
    if (::access(flatpakProgram, X_OK) != 0)
        return std::string("flatpak is not installed at ") + flatpakProgram;
    return std::nullopt;
}

LocalFlatpak::LocalFlatpak(std::string home, std::string folder)
    : m_home(std::move(home))
    , m_folder(std::move(folder))
{
    // Also makes folder itself; environment() names this cache folder as XDG_CACHE_HOME.
    fs::create_directories(m_folder + "/runtime-home/cache");
}

std::vector<std::string> LocalFlatpak::environment() const
{
    // Every place flatpak may write is inside the test's folders. Without a system bus the
    // parental-controls check of an install is skipped only in flatpak's test mode.
    return {"FLATPAK_SYSTEM_HELPER_ON_SESSION=1", "LC_ALL=C", "HOME=" + m_home, "XDG_DATA_HOME=" + m_home + "/.local/share", "XDG_CACHE_HOME=" + m_folder + "/runtime-home/cache",
        "XDG_CONFIG_HOME=" + m_home + "/.config", "FLATPAK_SYSTEM_DIR=" + m_folder + "/system",
        "FLATPAK_CONFIG_DIR=" + m_folder + "/config"};
}

std::string LocalFlatpak::flatpak(const std::vector<std::string> &arguments) const
{
    std::vector<std::string> argv {flatpakProgram};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const AccountRun run = runAs(::getuid(), ::getgid(), argv, {}, environment());
    std::string shown;
    for (const std::string &a : arguments)
        shown += " " + a;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The test
    // goes on after a failure, and the caller gets whatever output there was.
    EXPECT_EQ(run.exitCode, 0) << "flatpak" << shown << ":\n" << run.output << run.error;
    return run.output;
}

void LocalFlatpak::addApplication(const std::string &id, const std::string &branch)
{
    const std::string repository = m_folder + "/repository";
    // Asked once and kept. The trailing newline has to go because the name becomes the middle part
    // of the runtime's reference.
    if (m_architecture.empty()) {
        m_architecture = flatpak({"--default-arch"});
        while (!m_architecture.empty() && m_architecture.back() == '\n')
            m_architecture.pop_back();
    }
    // On x86_64 this is "org.quarnvel.TestRuntime/x86_64/1". The runtime and the applications must
    // use the same reference, or an install would not find the runtime.
    const std::string runtime = std::string(runtimeID) + "/" + m_architecture + "/" + runtimeBranch;
    if (!m_runtimeBuilt) {
        // A runtime is only a tree with its metadata; no application of it is ever started.
        const std::string tree = m_folder + "/build/" + runtimeID;
        write(tree + "/metadata",
            std::string("[Runtime]\nname=") + runtimeID + "\nruntime=" + runtime + "\nsdk=" + runtime + "\n");
        // build-export reads a runtime's tree from usr/ and knows a build tree by its files/.
        write(tree + "/files/README", "test runtime\n");
        fs::create_directories(tree + "/usr");
        flatpak({"build-export", "--runtime", repository, tree, runtimeBranch});
        m_runtimeBuilt = true;
    }
    const std::string tree = m_folder + "/build/" + id;
    // No sdk, like an application built without flatpak-builder: flatpak's full info of one
    // fails, which the removal must not take for "not installed".
    write(tree + "/metadata", "[Application]\nname=" + id + "\nruntime=" + runtime + "\ncommand=" + id + "\n");
    write(tree + "/files/bin/" + id, "#!/bin/sh\necho " + id + "\n", fs::perms(0755));
    // The counter goes up with each build, whichever the id, so the contents differ and a rebuild
    // becomes a new commit even though the other files are the same.
    write(tree + "/files/build", std::to_string(++m_builds) + "\n");
    write(tree + "/export/share/applications/" + id + ".desktop",
        "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + id + "\n");
    flatpak({"build-export", repository, tree, branch});
}

void LocalFlatpak::install(const std::string &id)
{
    // Adding a remote under a name already in use is an error, hence once per object. The exports
    // are not signed, so signature checks are turned off for it.
    if (!m_remoteAdded) {
        flatpak({"--user", "remote-add", "--no-gpg-verify", remoteName, m_folder + "/repository"});
        m_remoteAdded = true;
    }
    flatpak({"--user", "install", "--noninteractive", remoteName, id});
}

std::vector<std::string> LocalFlatpak::installedApplications() const
{
    // One id per line; empty lines are skipped, so no output gives an empty list.
    std::istringstream lines(flatpak({"--user", "list", "--app", "--columns=application"}));
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

std::string LocalFlatpak::installedCommit(const std::string &id) const
{
    std::string commit = flatpak({"--user", "info", "--show-commit", id});
    // Without the newline, the commits from before and after an update can be compared or shown as
    // they are.
    while (!commit.empty() && commit.back() == '\n')
        commit.pop_back();
    return commit;
}

} // namespace quarnvel::test
