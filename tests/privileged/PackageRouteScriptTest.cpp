#include "privileged/PackageRouteScript.h"

#include "HelperLayoutFixture.h"
#include "PackageToolsFixture.h"
#include "platform/PackageNames.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/PackageSimulation.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarnvel {
namespace {

using test::PackageToolsFixture;

const std::string loggedStatusFormat = "[--showformat=${Package} ${Essential} ${Priority}\\n]";
const std::string formRefusal
    = "__QUARNVEL_PACKAGE_REFUSED__ The package change was not asked for in a form Quarnvel accepts.";

// After "sh -c text" the next word becomes $0, so ownName fills that place and the values start at
// $1. Without it the action name would be taken as $0 and the remaining arguments would shift by
// one.
test::ProgramResult runScript(const PackageToolsFixture &fixture, const std::vector<std::string> &values)
{
    const auto text = PackageRouteScript::text(fixture.tools);
    EXPECT_TRUE(text);
    std::vector<std::string> argv {"/bin/sh", "-c", text.value_or(""), std::string(PackageRouteScript::ownName)};
    argv.insert(argv.end(), values.begin(), values.end());
    return test::runProgram(argv);
}

// The script's verdict is its last line, after whatever the tools printed. No output at all gives
// an empty string, which matches neither a marker nor a refusal.
std::string lastLine(const test::ProgramResult &result)
{
    const auto lines = AdministratorInstaller::lines(result.output);
    return lines.empty() ? std::string() : lines.back();
}

// The whole log is compared, so an extra call, a missing one or a changed order fails the test. In
// these cases the queries come first and the changing call last. runProgram passes an empty
// environment, so a DEBIAN_FRONTEND value in the log was set by the script itself.
TEST(PackageRouteScript, EachActionRunsItsToolWithExactlyItsArguments)
{
    struct Case {
        const char *name;
        std::vector<std::string> values;
        // Arranging works on a const fixture because answer only writes files into its folder.
        std::function<void(const PackageToolsFixture &)> arrange;
        std::vector<std::string> log;
    };
    // A removal carries its target first and then the reviewed packages, so removing cowsay alone
    // names it twice. In the gimp case the review lists gimp-data before gimp while the simulation
    // prints them the other way round, and the removal still goes ahead. The status query then
    // covers both packages, but the final command names gimp alone. For an upgrade, a simulated
    // cowsay:amd64 counts as the requested cowsay, and the command keeps the name as it was asked
    // for. The refresh case sets no answer, so its tool prints nothing and exits 0.
    const Case cases[] = {
        {"remove one package", {"remove-package", "cowsay", "cowsay"},
            [](const auto &f) {
                f.answer("apt-get", "simulate-remove", "Remv cowsay [3.03+dfsg2-8]\n");
                f.answer("dpkg-query", "status", "cowsay no optional\n");
            },
            {"apt-get [-s] [remove] [--] [cowsay] DEBIAN_FRONTEND=",
                "dpkg-query [-W] " + loggedStatusFormat + " [--] [cowsay] DEBIAN_FRONTEND=",
                "apt-get [remove] [--yes] [--] [cowsay] DEBIAN_FRONTEND=noninteractive"}},
        {"remove what the review listed, in any order", {"remove-package", "gimp", "gimp-data", "gimp"},
            [](const auto &f) {
                f.answer("apt-get", "simulate-remove", "Remv gimp [2.10.34-1]\nRemv gimp-data [2.10.34-1]\n");
                f.answer("dpkg-query", "status", "gimp no optional\ngimp-data no optional\n");
            },
            {"apt-get [-s] [remove] [--] [gimp] DEBIAN_FRONTEND=",
                "dpkg-query [-W] " + loggedStatusFormat + " [--] [gimp] [gimp-data] DEBIAN_FRONTEND=",
                "apt-get [remove] [--yes] [--] [gimp] DEBIAN_FRONTEND=noninteractive"}},
        {"upgrade of a package apt names with its architecture", {"upgrade-package", "cowsay"},
            [](const auto &f) {
                f.answer("apt-get", "simulate-install", "Inst cowsay:amd64 [3.03] (3.04 Debian:12)\n");
            },
            {"apt-get [-s] [install] [--only-upgrade] [--] [cowsay] DEBIAN_FRONTEND=",
                "apt-get [install] [--only-upgrade] [--yes] [-o] [Dpkg::Options::=--force-confdef] [-o] "
                "[Dpkg::Options::=--force-confold] [--] [cowsay] DEBIAN_FRONTEND=noninteractive"}},
        {"upgrade", {"upgrade-package", "libc++1-14:amd64"},
            [](const auto &f) {
                f.answer(
                    "apt-get", "simulate-install", "Inst libc++1-14:amd64 [1:14.0.6-12] (1:14.0.6-13 Debian:12)\n");
            },
            {"apt-get [-s] [install] [--only-upgrade] [--] [libc++1-14:amd64] DEBIAN_FRONTEND=",
                "apt-get [install] [--only-upgrade] [--yes] [-o] [Dpkg::Options::=--force-confdef] [-o] "
                "[Dpkg::Options::=--force-confold] [--] [libc++1-14:amd64] DEBIAN_FRONTEND=noninteractive"}},
        {"refresh the lists", {"refresh-lists"}, [](const auto &) {}, {"apt-get [update] DEBIAN_FRONTEND="}},
        {"uninstall a system Flatpak", {"uninstall-system-flatpak", "org.example.Tiny"},
            [](const auto &f) { f.answer("flatpak", "list", "org.example.Other\norg.example.Tiny\n"); },
            {"flatpak [list] [--system] [--app] [--columns=application] DEBIAN_FRONTEND=",
                "flatpak [uninstall] [--system] [--noninteractive] [--] [org.example.Tiny] DEBIAN_FRONTEND="}},
        {"update a system Flatpak", {"update-system-flatpak", "org.example.Tiny"},
            [](const auto &f) { f.answer("flatpak", "list", "org.example.Tiny\n"); },
            {"flatpak [list] [--system] [--app] [--columns=application] DEBIAN_FRONTEND=",
                "flatpak [update] [--system] [--noninteractive] [--] [org.example.Tiny] DEBIAN_FRONTEND="}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts with an empty log and no answers from the case
        // before.
        const PackageToolsFixture fixture;
        c.arrange(fixture);
        const auto result = runScript(fixture, c.values);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(lastLine(result), PackageRouteScript::okMarker);
        EXPECT_EQ(fixture.log(), c.log);
    }
}

// A bad form has its own exit code and sentence, apart from a refusal by the later checks. No
// answers are set, because no tool should be reached.
TEST(PackageRouteScript, RefusesEveryOtherArgumentFormBeforeRunningAnything)
{
    // The forms cover a missing or unknown action, too few or too many values, and values outside
    // the name grammar. A removal with only its target is refused too, as it brings no reviewed
    // list. An option such as --purge among the reviewed names fails as a package name, so it
    // cannot reach apt-get as an option.
    const std::vector<std::vector<std::string>> forms = {
        {},
        {"purge-package", "cowsay"},
        {"remove-package"},
        {"remove-package", "cowsay"},
        {"upgrade-package", "cowsay", "extra"},
        {"upgrade-package"},
        {"refresh-lists", "cowsay"},
        {"upgrade-package", "-oAPT::Update::Pre-Invoke::=touch /tmp/x"},
        {"upgrade-package", "a;rm"},
        {"upgrade-package", ""},
        {"upgrade-package", "$(id)"},
        {"remove-package", "cowsay", "cowsay", "--purge"},
        {"remove-package", "cowsay", "Cowsay"},
        {"uninstall-system-flatpak", "--system"},
        {"uninstall-system-flatpak", "org.example"},
        {"update-system-flatpak", "org.example.Tiny;reboot"},
        {"update-system-flatpak", "org.example.Tiny", "org.example.Other"},
    };
    for (const auto &values : forms) {
        SCOPED_TRACE(testing::PrintToString(values));
        const PackageToolsFixture fixture;
        const auto result = runScript(fixture, values);
        EXPECT_EQ(result.exitCode, PackageRouteScript::badForm) << result.output;
        EXPECT_EQ(lastLine(result), formRefusal);
        EXPECT_TRUE(fixture.log().empty());
    }
}

// The script's own grammar and the one the application checks first are the same.
TEST(PackageRouteScript, AcceptsExactlyTheNamesTheApplicationAccepts)
{
    struct Case {
        const char *name;
        bool package;
        bool flatpak;
    };
    // The two grammars overlap without being equal. Lowercase org.example.tiny passes as both,
    // while org.example has only two parts and so passes as a package alone. A part of a Flatpak
    // name may not be empty or begin with a digit or a hyphen, and a package takes at most one
    // architecture, after a single colon.
    const Case cases[] = {
        {"cowsay", true, false},
        {"libc++1-14", true, false},
        {"g++-12:amd64", true, false},
        {"0ad", true, false},
        {"x", false, false},
        {"Cowsay", false, false},
        {"-cowsay", false, false},
        {"cowsay:", false, false},
        {"cowsay:amd64:x", false, false},
        {"cowsay:-amd64", false, false},
        {"cowsay:am.d64", false, false},
        {"cow say", false, false},
        {"org.example.Tiny", false, true},
        {"org.example.tiny", true, true},
        {"org.gnome.Platform_Locale-x", false, true},
        {"org.example", true, false},
        {"org.example.", true, false},
        {".org.example.Tiny", false, false},
        {"org..example.Tiny", false, false},
        {"org.example.9Tiny", false, false},
        {"org.example.-Tiny", false, false},
        {"org.example.Tiny/x86_64/stable", false, false},
        {"org.example.T\xc3\xa9", false, false},
    };
    std::string longId = "org.example.";
    // The prefix has 12 characters, so 243 more bring the name to 255, the longest accepted
    // length.
    longId.append(255 - longId.size(), 'a');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validDebianPackageName(c.name), c.package);
        EXPECT_EQ(validFlatpakID(c.name), c.flatpak);
        const PackageToolsFixture fixture;
        // Both tools echo the name under test, so a name that passes the grammar also passes the
        // later checks. Exit code 0 then depends on the grammar alone.
        fixture.answer("flatpak", "list", std::string(c.name) + "\n");
        fixture.answer("apt-get", "simulate-install", "Inst " + std::string(c.name) + " [1] (2)\n");
        EXPECT_EQ(runScript(fixture, {"upgrade-package", c.name}).exitCode == 0, c.package);
        EXPECT_EQ(runScript(fixture, {"update-system-flatpak", c.name}).exitCode == 0, c.flatpak);
    }
    EXPECT_TRUE(validFlatpakID(longId));
    EXPECT_FALSE(validFlatpakID(longId + "a"));
    const PackageToolsFixture fixture;
    // The overlong name of 256 characters is listed as installed, so its refusal can only come
    // from its form.
    fixture.answer("flatpak", "list", longId + "a\n");
    EXPECT_EQ(runScript(fixture, {"update-system-flatpak", longId + "a"}).exitCode, PackageRouteScript::badForm);
}

// These requests have a valid form but no longer fit what the tools report at the moment of
// acting. The script must then end with refusedCheck and the matching reason, without having made
// a change.
TEST(PackageRouteScript, RefusesAsRootWhatTheChecksJustBeforeActingFind)
{
    struct Case {
        const char *name;
        std::vector<std::string> values;
        std::string simulation; // what apt-get -s prints now
        std::string status; // what dpkg-query prints
        std::string reason;
    };
    const std::string otherPackages = "The removal now takes other packages than the ones reviewed.";
    const std::string needed = "The system needs this package, so it is never removed.";
    // Several cases leave just one ground for refusal. For login the status reads "no optional",
    // so the warning in the simulation must decide. The doubled space in "hello  required" is an
    // empty essential field, which must not shift the priority out of place. For libhello the
    // package that goes along is the required one, so the check cannot stop at the target. In the
    // upgrade cases an Inst line for cowsay does not excuse a Remv line, and one for cowsay-off
    // does not count as cowsay.
    const Case cases[] = {
        {"the removal now takes one more", {"remove-package", "cowsay", "cowsay"},
            "Remv cowsay-off [3.03]\nRemv cowsay [3.03]\n", "", otherPackages},
        {"the removal now takes one fewer", {"remove-package", "gimp", "gimp", "gimp-data"}, "Remv gimp [2.10]\n", "",
            otherPackages},
        {"reviewed another package", {"remove-package", "cowsay", "sl"}, "Remv cowsay [3.03]\n", "", otherPackages},
        {"not installed", {"remove-package", "cowsay", "cowsay"},
            "Package 'cowsay' is not installed, so not removed\n0 upgraded, 0 newly installed, 0 to remove.\n", "",
            "This package is not installed."},
        {"apt warns about essential packages", {"remove-package", "login", "login"},
            "The following packages will be REMOVED:\n  login\nWARNING: The following essential packages will be "
            "removed.\nThis should NOT be done unless you know exactly what you are doing!\n  login\nRemv login "
            "[1:4.13+dfsg1-1]\n",
            "login no optional\n", "Removing it would remove packages the system needs."},
        {"essential", {"remove-package", "hello", "hello"}, "Remv hello [2.10]\n", "hello yes optional\n", needed},
        {"required", {"remove-package", "hello", "hello"}, "Remv hello [2.10]\n", "hello no required\n", needed},
        {"required, no essential field", {"remove-package", "hello", "hello"}, "Remv hello [2.10]\n",
            "hello  required\n", needed},
        {"a package it takes is required", {"remove-package", "hello", "hello", "libhello"},
            "Remv hello [2.10]\nRemv libhello [2.10]\n", "hello no optional\nlibhello no required\n", needed},
        {"an upgrade that removes", {"upgrade-package", "cowsay"},
            "Remv cowsay-off [3.03]\nInst cowsay [3.03] (3.04 Debian:12)\n", "",
            "The upgrade would remove other packages."},
        {"an upgrade of nothing", {"upgrade-package", "cowsay"},
            "Skipping cowsay, it is not installed and only upgrades are requested.\nInst cowsay-off [3.03] (3.04)\n",
            "", "There is no upgrade of this package to install."},
        {"a Flatpak only the user installed", {"uninstall-system-flatpak", "org.example.Tiny"}, "", "",
            "This application is not installed for all users."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PackageToolsFixture fixture;
        // The same text is set for removal and installation, and the action in the case picks
        // which one is read.
        fixture.answer("apt-get", "simulate-remove", c.simulation);
        fixture.answer("apt-get", "simulate-install", c.simulation);
        fixture.answer("dpkg-query", "status", c.status);
        // The listed name merely begins with the requested one, so a match on a prefix would
        // wrongly find the application installed.
        fixture.answer("flatpak", "list", "org.example.Tiny.Locale\n");
        const auto result = runScript(fixture, c.values);
        EXPECT_EQ(result.exitCode, PackageRouteScript::refusedCheck) << result.output;
        EXPECT_EQ(lastLine(result), "__QUARNVEL_PACKAGE_REFUSED__ " + c.reason);
        // Simulations, status queries and lists are the only calls allowed before a refusal. Any
        // other line in the log means that the script went on to a changing command.
        for (const std::string &line : fixture.log()) {
            EXPECT_TRUE(line.find("[-s]") != std::string::npos || line.starts_with("dpkg-query [-W]")
                || line.starts_with("flatpak [list]"))
                << line;
        }
    }
}

// When a tool fails, the script exits with 1, not with the tool's own 100, and adds no marker or
// refusal. The tool's message therefore stays the last line, where lastLine finds it.
TEST(PackageRouteScript, AFailingToolEndsTheScriptWithItsOwnLines)
{
    struct Case {
        const char *name;
        std::string tool;
        // Together with the tool this picks the step that fails: "simulate-remove" breaks the
        // check, "remove" the removal after it.
        std::string key;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"simulation", "apt-get", "simulate-remove", {"remove-package", "cowsay", "cowsay"}},
        {"status", "dpkg-query", "status", {"remove-package", "cowsay", "cowsay"}},
        {"removal", "apt-get", "remove", {"remove-package", "cowsay", "cowsay"}},
        {"upgrade", "apt-get", "install", {"upgrade-package", "cowsay"}},
        {"refresh", "apt-get", "update", {"refresh-lists"}},
        {"Flatpak list", "flatpak", "list", {"update-system-flatpak", "org.example.Tiny"}},
        {"Flatpak", "flatpak", "uninstall", {"uninstall-system-flatpak", "org.example.Tiny"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PackageToolsFixture fixture;
        // All the checks are first given answers that let the request through, so the script gets
        // as far as the step under test.
        fixture.answer("apt-get", "simulate-remove", "Remv cowsay [3.03]\n");
        fixture.answer("dpkg-query", "status", "cowsay no optional\n");
        fixture.answer("flatpak", "list", "org.example.Tiny\n");
        fixture.answer("apt-get", "simulate-install", "Inst cowsay [3.03] (3.04)\n");
        // This comes last because a later answer for the same tool and key replaces the earlier
        // one. For the simulation case it overwrites the good Remv line, while for the removal
        // case the simulation still succeeds.
        fixture.answer(c.tool, c.key, "E: Could not get lock /var/lib/dpkg/lock-frontend\n", 100);
        const auto result = runScript(fixture, c.values);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_EQ(lastLine(result), "E: Could not get lock /var/lib/dpkg/lock-frontend");
    }
}

} // namespace
} // namespace quarnvel
