/*
 * Lays out an installed desktop helper below a temporary folder so that removal can be tested on
 * actual files by an ordinary account. The constructor makes the folders, helper, rule, unit and
 * journal; the path methods map production paths into the fixture through operator/, which relies
 * on the configuration set up there. Tests then change files with write and compare the outcome
 * with read, exists and tree.
 */
#include "DesktopHelperRemovalFixture.h"

#include "desktoptools/helper/DesktopToolsLayout.h"
#include "foundation/Sha256.h"
#include "foundation/Uuid.h"
#include "privileged/HelperLayoutFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

DesktopHelperRemovalFixture::DesktopHelperRemovalFixture()
    : root(folder / ("QuarnvelAppsFixture-" + Uuid::random().toString()))
    , owner(::getuid())
    , helperBytes(elfWithDynamicTag(DT_NEEDED) + std::string(70'000, '\x90'))
{
    ::chmod(folder.path().c_str(), 0755);
    std::filesystem::create_directory(root);
    ::chmod(root.c_str(), 0700);
    // The name is relative to the temporary folder, so its path and the slash after it (the + 1)
    // are cut from the absolute root.
    folder.writeFile(root.substr(folder.path().size() + 1) + "/.fixture-owner", "test\n", 0600);
    std::filesystem::create_directory(root + "/home");
    // Must come before the first use of operator/, which asks the configuration to map each path.
    configuration = {root, owner};
    for (const char *production : {"/opt/quarnvel/PrivilegedHelperTools", "/etc/sudoers.d", "/etc/systemd/system",
             "/var/lib/quarnvel/desktop-tools"}) {
        std::filesystem::create_directories(*this / production);
        std::string path = *this / production;
        // Climbs from the leaf to the root because create_directories leaves modes to the umask.
        // The journal folder gets 0700, its parents 0755, and the root keeps its own 0700.
        while (path != root) {
            ::chmod(path.c_str(), path.ends_with("desktop-tools") ? 0700 : 0755);
            path = path.substr(0, path.rfind('/'));
        }
    }
    const passwd *account = ::getpwuid(owner);
    write(helper(), helperBytes, 0755);
    // An account without a passwd entry gives a rule for an empty name.
    write(rule(), DesktopToolsLayout::ruleText(account ? account->pw_name : ""), 0440);
    write(unit(), DesktopToolsLayout::guardianUnitText(), 0644);
    write(journal() + "/owner", std::to_string(owner) + "\n", 0600);
    write(journal() + "/client.sha256", sha256Hex(helperBytes) + "\n", 0600);
    write(journal() + "/leases.json", "[]\n", 0600);
}

std::string DesktopHelperRemovalFixture::helper() const
{
    return *this / DesktopToolsLayout::helperExecutable();
}

std::string DesktopHelperRemovalFixture::rule() const
{
    return *this / DesktopToolsLayout::rule();
}

std::string DesktopHelperRemovalFixture::unit() const
{
    return *this / DesktopToolsLayout::guardianUnit();
}

std::string DesktopHelperRemovalFixture::journal() const
{
    return *this / DesktopToolsLayout::production().stateFolder;
}

std::string DesktopHelperRemovalFixture::runtime() const
{
    const std::string folder = *this / DesktopToolsLayout::production().runtimeFolder;
    std::filesystem::create_directories(folder);
    ::chmod(folder.substr(0, folder.rfind('/')).c_str(), 0755);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

// Unlinking first lets a 0440 file be replaced without root and replaces a link instead of writing
// through it. The chmod sets the mode regardless of the umask.
void DesktopHelperRemovalFixture::write(const std::string &path, const std::string &bytes, unsigned mode) const
{
    ::unlink(path.c_str());
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string DesktopHelperRemovalFixture::read(const std::string &path) const
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool DesktopHelperRemovalFixture::exists(const std::string &path) const
{
    struct stat info { };
    // lstat does not follow links, so a dangling link still exists here.
    return ::lstat(path.c_str(), &info) == 0;
}

std::string DesktopHelperRemovalFixture::tree() const
{
    std::vector<std::string> lines;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root + "/system")) {
        struct stat info { };
        ::lstat(entry.path().c_str(), &info);
        std::string line = entry.path().string().substr(root.size()) + " " + std::to_string(info.st_mode & 07777);
        if (S_ISREG(info.st_mode))
            line += " " + sha256Hex(read(entry.path()));
        lines.push_back(line);
    }
    // Directory order is unspecified; sorting makes two snapshots comparable as text.
    std::ranges::sort(lines);
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

} // namespace quarnvel::test
