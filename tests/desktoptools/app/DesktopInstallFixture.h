/*
 * Prepares a private root and a small source file, builds the installer's command line for them
 * and runs it. The constructor fills in the source path and digest that installer() passes on, and
 * the path methods name the places a test inspects afterwards.
 */
#pragma once

#include "desktoptools/app/DesktopToolsHelperPlan.h"
#include "foundation/Sha256.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/HelperLayoutFixture.h"

#include <cstdint>
#include <string>

namespace quarnvel::test {

// A private root with the desktop helper's folders, owned by whoever runs the test, and a
// small ELF file to install as the helper.
struct DesktopInstallFixture {
    HelperLayoutFixture root;
    std::string source;
    std::string digest;

    explicit DesktopInstallFixture(const std::string &sourceName = "quarnvel")
    {
        // These names start with root/ because they are relative to the temporary folder, while
        // operator/ takes paths inside that root.
        for (const char *folder : {"root/opt/quarnvel/PrivilegedHelperTools", "root/etc/systemd/system", "root/var/lib",
                 "root/run", "root/run/systemd", "root/run/systemd/system"})
            root.folder.makeFolder(folder, 0755);
        const std::string bytes = elfWithDynamicTag(DT_NEEDED);
        root.folder.writeFile(sourceName, bytes, 0755);
        source = root.folder / sourceName;
        // Taken from the same bytes that were written, so it matches the source until a test
        // changes one of the two.
        digest = sha256Hex(bytes);
    }

    [[nodiscard]] std::string operator/(const std::string &relative) const { return root / relative; }
    [[nodiscard]] std::string journal() const { return root / "var/lib/quarnvel/desktop-tools"; }
    [[nodiscard]] std::string helper() const
    {
        return root / "opt/quarnvel/PrivilegedHelperTools/com.quarnvel.app.desktophelper";
    }
    [[nodiscard]] std::string rule() const { return root / "etc/sudoers.d/quarnvel-desktop-tools"; }
    [[nodiscard]] std::string unit() const { return root / "etc/systemd/system/quarnvel-desktop-guardian.service"; }

    // Temporary files and stages an installer left in any folder it writes into.
    [[nodiscard]] std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names = root.leftovers();
        for (const char *relative : {"opt/quarnvel/PrivilegedHelperTools", "etc/systemd/system"}) {
            // With an error code, a folder that is missing gives an empty range instead of an
            // exception.
            std::error_code ignored;
            for (const auto &entry : std::filesystem::directory_iterator(root / relative, ignored)) {
                // A name with a leading dot counts as left over; the installed helper and unit
                // have none and are not reported.
                if (entry.path().filename().string().starts_with('.'))
                    names.push_back(entry.path().string());
            }
        }
        return names;
    }

    [[nodiscard]] ChildCommand installer(std::uint32_t uid = 1000) const
    {
        // value() throws when the plan is refused, so this suits only input the plan accepts.
        return DesktopToolsHelperPlan::installer(root.layout, source, digest, uid, "alice").value();
    }
    // The command is built anew on each call, so a test can change source or digest first and see
    // the installer's answer to it.
    [[nodiscard]] ProgramResult run(std::uint32_t uid = 1000) const { return runProgram(installer(uid).arguments); }
};

} // namespace quarnvel::test
