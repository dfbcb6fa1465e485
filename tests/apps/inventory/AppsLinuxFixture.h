#pragma once

#include "AppsFixture.h"
#include "apps/inventory/AppsLinuxPlaces.h"
#include "platform/HomePlaces.h"

#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace quarnvel::test {

// A Linux desktop inside an Apps namespace: the home's data folder, a system data folder
// "usr/share", a dpkg database "var/lib/dpkg" and Flatpak installations laid out as the
// tools lay them out, with the session's places pointing only inside it.
class AppsLinuxFixture : public AppsFixture {
public:
    [[nodiscard]] std::string data() const { return home() + "/.local/share"; }

    [[nodiscard]] AppsLinuxPlaces places() const { return placesAt(root()); }
    // The same places for a namespace folder made elsewhere (its home is "home").
    [[nodiscard]] static AppsLinuxPlaces placesAt(const std::string &root)
    {
        const std::string home = root + "/home";
        return AppsLinuxPlaces::forSession(HomePlaces::forHome(home),
            {root + "/usr/share", "ubuntu:GNOME", "de_DE.UTF-8", home + "/.local/bin:" + root + "/usr/bin"},
            {root + "/var/lib/dpkg", root + "/var/lib/flatpak", root});
    }
    [[nodiscard]] AppsConfiguration linuxConfiguration() const
    {
        AppsConfiguration linuxOnes = configuration();
        linuxOnes.linuxPlaces = places();
        return linuxOnes;
    }

    // An entry below the namespace, e.g. "usr/share/applications/x.desktop".
    void entry(const std::string &relative, const std::string &keys) const
    {
        writeFile(relative, "[Desktop Entry]\nType=Application\n" + keys);
    }

    // A package in the status file with its list, which names these files; relations are
    // more fields ("Depends: a | b\n").
    void package(const std::string &name, const std::string &version, int kib, const std::string &files,
        const std::string &status = "install ok installed", const std::string &relations = {})
    {
        m_status += "Package: " + name + "\nStatus: " + status + "\n" + relations
            + "Priority: optional\nInstalled-Size: " + std::to_string(kib)
            + "\nArchitecture: amd64\nVersion: " + version + "\nDescription: a package\n with a second line\n\n";
        writeFile("var/lib/dpkg/status", m_status);
        writeFile("var/lib/dpkg/info/" + name + ":amd64.list", "/.\n/usr\n/usr/share\n" + files);
    }

    // The package xterm as Debian ships it: the entries XTerm and UXTerm and their programs.
    void xterm()
    {
        entry("usr/share/applications/debian-xterm.desktop", "Name=XTerm\nExec=xterm\n");
        entry("usr/share/applications/debian-uxterm.desktop", "Name=UXTerm\nExec=uxterm\n");
        writeFile("usr/bin/xterm", "elf", 0755);
        writeFile("usr/bin/uxterm", "#!/bin/sh\n", 0755);
        package("xterm", "379-1", 2456,
            "/usr/share/applications/debian-uxterm.desktop\n/usr/share/applications/debian-xterm.desktop\n");
    }

    // A deployed application in the installation below the namespace ("var/lib/flatpak" or the
    // home's), exported with one entry as flatpak exports it.
    // deployFile: the "deploy" file; the default, without framing, is one nothing is read from.
    void flatpak(const std::string &installation, const std::string &id, const std::string &keys,
        const std::string &version, const std::string &payload,
        const std::string &deployFile = std::string("local-repo\0"
                                                    "0123abcd\0",
            20)) const
    {
        flatpakAt(root(), installation, id, keys, version, payload, deployFile);
    }
    // The same below the folder root.
    static void flatpakAt(const std::string &root, const std::string &installation, const std::string &id,
        const std::string &keys, const std::string &version, const std::string &payload,
        const std::string &deployFile = std::string("local-repo\0"
                                                    "0123abcd\0",
            20))
    {
        namespace fs = std::filesystem;
        const auto write = [&](const std::string &relative, const std::string &contents, fs::perms mode) {
            const fs::path path = fs::path(root) / relative;
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
            fs::permissions(path, mode);
        };
        const auto link = [&](const std::string &target, const std::string &relative) {
            const fs::path path = fs::path(root) / relative;
            fs::create_directories(path.parent_path());
            fs::create_symlink(target, path);
        };
        const auto plain
            = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
        const std::string app = installation + "/app/" + id;
        const std::string deploy = app + "/x86_64/stable/0123abcd";
        link("x86_64/stable", app + "/current");
        link("0123abcd", app + "/x86_64/stable/active");
        write(deploy + "/deploy", deployFile, plain);
        write(deploy + "/metadata", "[Application]\nname=" + id + "\nruntime=org.example.Platform/x86_64/1\n", plain);
        write(deploy + "/files/bin/app", payload,
            plain | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
        write(deploy + "/files/share/metainfo/" + id + ".metainfo.xml",
            "<component><releases><release version=\"" + version
                + "\" date=\"2026-01-01\"/>"
                  "<release version=\"0.1\"/></releases></component>",
            plain);
        write(deploy + "/export/share/applications/" + id + ".desktop",
            "[Desktop Entry]\nType=Application\nExec=/usr/bin/flatpak run " + id + "\n" + keys, plain);
        link("../../../app/" + id + "/current/active/export/share/applications/" + id + ".desktop",
            installation + "/exports/share/applications/" + id + ".desktop");
    }

    // Deploy data as flatpak writes it: origin, commit, no subpaths, the installed size
    // big-endian, metadata of one deploy version, the three end offsets reversed.
    [[nodiscard]] static std::string deployData(const std::string &origin, std::uint64_t installedSize)
    {
        std::string data = origin + '\0';
        const auto originEnd = static_cast<char>(data.size());
        data += std::string("0123abcd\0", 9);
        const auto commitEnd = static_cast<char>(data.size());
        data.resize((data.size() + 7) / 8 * 8, '\0');
        for (int shift = 56; shift >= 0; shift -= 8)
            data += static_cast<char>((installedSize >> shift) & 0xff);
        data += std::string("deploy-version\0\0\x04\0\0\0\0i\x0f\x17", 24);
        return data + commitEnd + commitEnd + originEnd;
    }

    // An ELF file carrying the AppImage magic and, when given, its update information section.
    [[nodiscard]] static std::string appImage(const std::string &updateInformation = {}, std::size_t payload = 1000)
    {
        const std::string names = std::string("\0.shstrtab\0.upd_info\0", 21);
        Elf64_Ehdr header {};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        std::memcpy(header.e_ident + 8, "AI\x02", 3);
        header.e_type = ET_EXEC;
        header.e_machine = EM_X86_64;
        header.e_ehsize = sizeof header;
        header.e_shentsize = sizeof(Elf64_Shdr);
        std::string body = names + updateInformation + std::string(1, '\0') + std::string(payload, 'x');
        header.e_shoff = sizeof header + body.size();
        header.e_shnum = updateInformation.empty() ? 2 : 3;
        header.e_shstrndx = 1;
        Elf64_Shdr sections[3] {};
        sections[1] = {1, SHT_STRTAB, 0, 0, sizeof header, names.size(), 0, 0, 1, 0};
        sections[2] = {11, SHT_PROGBITS, 0, 0, sizeof header + names.size(), updateInformation.size() + 1, 0, 0, 1, 0};
        std::string bytes(reinterpret_cast<const char *>(&header), sizeof header);
        bytes += body;
        bytes.append(reinterpret_cast<const char *>(sections), header.e_shnum * sizeof(Elf64_Shdr));
        return bytes;
    }

private:
    std::string m_status;
};

} // namespace quarnvel::test
