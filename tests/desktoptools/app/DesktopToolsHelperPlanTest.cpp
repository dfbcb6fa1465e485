/*
 * Checks the desktop tools installer in three stages: the texts it would install, the arguments it
 * refuses before a command exists, and the exit status of the real script run against a fixture's
 * private folder tree. The fixture supplies a source program, its digest and the tree. Tests that
 * run the script first take the command from the fixture, then alter the tree or one argument, run
 * it, and look at what is on disk. A refusal counts only if the status matches and no new helper
 * or leftover file is found.
 */
#include "DesktopInstallFixture.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quarnvel {
namespace {

using test::DesktopInstallFixture;

// Reads in binary so line endings compare byte for byte. A file that can't be opened yields an
// empty string, which shows up as a text mismatch rather than a read error.
std::string golden(const std::string &name)
{
    std::ifstream in(std::string(QUARNVEL_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Uses lstat so that a dangling link still counts as present; stat would follow it and report
// nothing there.
bool exists(const std::string &path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(DesktopToolsHelperPlan, ScriptUnitAndRuleAreTheReviewedTexts)
{
    EXPECT_EQ(AdministratorInstaller::script(), golden("installer.sh"));
    EXPECT_EQ(DesktopToolsLayout::guardianUnitText(), golden("quarnvel-desktop-guardian.service"));
    // The name mixes a dot, a hyphen, a digit and an underscore to show that they reach the rule
    // unescaped.
    EXPECT_EQ(DesktopToolsLayout::ruleLine("a.b-c_9"),
        "a.b-c_9 ALL=(root) NOPASSWD: /opt/quarnvel/PrivilegedHelperTools/com.quarnvel.app.desktophelper "
        "--quarnvel-desktop-request *");
    // The routine inspection stays out of the authentication log; the grant is the line above.
    const std::string helper = "/opt/quarnvel/PrivilegedHelperTools/com.quarnvel.app.desktophelper";
    EXPECT_EQ(DesktopToolsLayout::ruleText("alice"),
        "Cmnd_Alias QUARNVEL_DESKTOP_INSPECT = " + helper
            + " --quarnvel-desktop-request inspect *\n"
              "Defaults!QUARNVEL_DESKTOP_INSPECT !log_allowed, !pam_session\n"
            + DesktopToolsLayout::ruleLine("alice") + "\n");
}

TEST(DesktopToolsHelperPlan, RefusesAnInvalidContextBeforeAnythingRuns)
{
    DesktopInstallFixture fixture;
    fixture.root.folder.writeFile("runpath", test::elfWithDynamicTag(DT_RUNPATH), 0755);
    struct Case {
        const char *name;
        std::string source;
        std::string digest;
        std::uint32_t uid;
        std::string username;
    };
    const std::string digest = fixture.digest;
    // Each row spoils one argument and keeps the others usable, so a refusal points at that
    // argument. Replacing the first digit with "A" keeps the digest at 64 characters, leaving only
    // the case wrong. The non-ASCII name is split into two literals because "ce" would otherwise
    // be read as more digits of the hex escape.
    const Case cases[] = {
        {"root account", fixture.source, digest, 0, "alice"},
        {"empty name", fixture.source, digest, 1000, ""},
        {"name with a space", fixture.source, digest, 1000, "al ice"},
        {"name with a plus", fixture.source, digest, 1000, "al+ice"},
        {"non-ASCII name", fixture.source, digest, 1000,
            "al\xc3\xaf"
            "ce"},
        {"63-digit digest", fixture.source, digest.substr(1), 1000, "alice"},
        {"upper-case digest", fixture.source, "A" + digest.substr(1), 1000, "alice"},
        {"relative source", "quarnvel", digest, 1000, "alice"},
        {"line feed in source", fixture.source + "\nx", digest, 1000, "alice"},
        {"line separator in source", fixture.source + "\xe2\x80\xa8", digest, 1000, "alice"},
        {"executable with a run path", fixture.root.folder / "runpath", digest, 1000, "alice"},
    };
    for (const Case &c : cases) {
        const auto command
            = DesktopToolsHelperPlan::installer(fixture.root.layout, c.source, c.digest, c.uid, c.username);
        // Stops at the first accepted row, since error() may be read only from a refused result.
        ASSERT_FALSE(command) << c.name;
        EXPECT_EQ(command.error(), DesktopToolsError::refused("The helper installation context is invalid.")) << c.name;
    }
}

// Every refusal happens before the script writes anything outside its journal folder.
TEST(DesktopToolsHelperPlan, ScriptRefusesUnsafeFoldersAndActiveJournals)
{
    struct Case {
        const char *name;
        std::function<void(DesktopInstallFixture &)> prepare;
        int status;
    };
    // The parent keeps mode 0755, so only the journal folder's own mode varies between callers.
    const auto journal = [](DesktopInstallFixture &f, unsigned mode) {
        f.root.folder.makeFolder("root/var/lib/quarnvel", 0755);
        f.root.folder.makeFolder("root/var/lib/quarnvel/desktop-tools", mode);
    };
    // Status 79 is expected where leases.json holds a lease or is empty, 78 for the other
    // refusals. Mode 0775 adds group write and 0757 adds write for others.
    const Case cases[] = {
        {"journal folder 0750", [&](auto &f) { journal(f, 0750); }, 78},
        {"journal folder is a link",
            [&](auto &f) {
                f.root.folder.makeFolder("root/var/lib/quarnvel", 0755);
                // The target has the 0700 mode used for a proper journal folder, so the link
                // itself is what must be refused.
                f.root.folder.makeFolder("elsewhere", 0700);
                f.root.folder.makeSymlink(f.root.folder / "elsewhere", "root/var/lib/quarnvel/desktop-tools");
            },
            78},
        {"owner names another account",
            [&](auto &f) {
                journal(f, 0700);
                f.root.folder.writeFile("root/var/lib/quarnvel/desktop-tools/owner", "1001\n", 0600);
            },
            78},
        {"owner is a link",
            [&](auto &f) {
                journal(f, 0700);
                // The linked file names account 1000 with mode 0600, leaving the link as the only
                // fault.
                f.root.folder.writeFile("owner", "1000\n", 0600);
                f.root.folder.makeSymlink(f.root.folder / "owner", "root/var/lib/quarnvel/desktop-tools/owner");
            },
            78},
        {"journal holds a lease",
            [&](auto &f) {
                journal(f, 0700);
                f.root.folder.writeFile("root/var/lib/quarnvel/desktop-tools/leases.json", "[{\"id\":1}]\n", 0600);
            },
            79},
        {"empty journal file",
            [&](auto &f) {
                journal(f, 0700);
                // Zero bytes are not an empty list: a journal without leases still holds a JSON
                // array.
                f.root.folder.writeFile("root/var/lib/quarnvel/desktop-tools/leases.json", "", 0600);
            },
            79},
        {"group-writable sudoers folder", [](auto &f) { ::chmod((f / "etc/sudoers.d").c_str(), 0775); }, 78},
        {"unit folder of nobody's", [](auto &f) { ::chmod((f / "etc/systemd").c_str(), 0757); }, 78},
        {"helper prefix is a link",
            [](auto &f) {
                // The rename must come first to free the name for the link.
                std::filesystem::rename(f / "opt/quarnvel", f.root.folder / "moved");
                f.root.folder.makeSymlink(f.root.folder / "moved", "root/opt/quarnvel");
            },
            78},
        {"source changed after it was digested",
            [](auto &f) { f.root.folder.writeFile("quarnvel", test::elfWithDynamicTag(DT_NEEDED) + "x", 0755); }, 78},
    };
    for (const Case &c : cases) {
        DesktopInstallFixture fixture;
        // Built before prepare changes the tree, so the digest belongs to the original source. In
        // the last case one appended "x" makes the file differ from it.
        const ChildCommand command = fixture.installer();
        c.prepare(fixture);
        const test::ProgramResult result = test::runProgram(command.arguments);
        EXPECT_EQ(result.exitCode, c.status) << c.name << "\n" << result.output;
        // lstat leaves only the last path component unfollowed, so a helper written through the
        // linked prefix would still be found here.
        EXPECT_FALSE(exists(fixture.helper())) << c.name;
        EXPECT_FALSE(exists(fixture.rule())) << c.name;
        EXPECT_FALSE(exists(fixture.unit())) << c.name;
        EXPECT_TRUE(fixture.leftovers().empty()) << c.name;
    }
}

TEST(DesktopToolsHelperPlan, RuleTheCheckerRejectsKeepsThePreviousOne)
{
    DesktopInstallFixture fixture;
    fixture.root.folder.writeFile("root/etc/sudoers.d/quarnvel-desktop-tools", "previous\n", 0440);
    ChildCommand command = fixture.installer();
    // The rule travels as the ninth value of the script, after $0.
    command.arguments.at(3 + 9) = base64Encode("alice ALL=(root NOPASSWD\n");
    const test::ProgramResult result = test::runProgram(command.arguments);
    EXPECT_EQ(result.exitCode, 78) << result.output;
    EXPECT_EQ(fixture.root.folder.readFile("root/etc/sudoers.d/quarnvel-desktop-tools"), "previous\n");
    // No helper existed beforehand, so finding one would mean a rejected rule still left part of
    // an installation.
    EXPECT_FALSE(exists(fixture.helper()));
    EXPECT_TRUE(fixture.leftovers().empty());
}

} // namespace
} // namespace quarnvel
