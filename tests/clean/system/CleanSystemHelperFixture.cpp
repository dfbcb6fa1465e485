/*
 * Builds a private folder tree that stands in for the file system root, puts an executable into it
 * on request, and assembles small ELF images in memory. The constructor makes the folders before
 * it points the layout at them, so the later path lookups have something to resolve to. The ELF
 * builder writes no file; its callers decide where the bytes go.
 */
#include "CleanSystemHelperFixture.h"

#include <cstring>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {

CleanSystemHelperFixture::CleanSystemHelperFixture()
{
    folder.makeFolder("root/opt/quarnvel", 0755);
    folder.makeFolder("root/etc/sudoers.d", 0755);
    ::chmod(folder.path().c_str(), 0755);
    layout = {folder / "root", "opt/quarnvel", "etc/sudoers.d", ::getuid(), ::getgid(), "/usr/bin/sudo",
        "/usr/bin/pkexec"};
    ::chmod(layout.anchor.c_str(), 0755);
}

void CleanSystemHelperFixture::installExecutable(const std::string &contents) const
{
    folder.makeFolder("root/" + layout.executable().substr(0, layout.executable().rfind('/')), 0755);
    folder.writeFile("root/" + layout.executable(), contents, 0755);
}

std::string elfWithDynamicTag(long tag)
{
    Elf64_Ehdr header {};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 1;
    Elf64_Phdr dynamic {};
    dynamic.p_type = PT_DYNAMIC;
    // The entries follow both headers, so they start at 64 + 56 = 120 bytes. The appends below
    // must keep that order.
    dynamic.p_offset = sizeof header + sizeof dynamic;
    const Elf64_Dyn entries[] = {{tag, {1}}, {DT_NULL, {0}}};
    dynamic.p_filesz = sizeof entries;
    std::string bytes(reinterpret_cast<const char *>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char *>(&dynamic), sizeof dynamic);
    bytes.append(reinterpret_cast<const char *>(entries), sizeof entries);
    return bytes;
}

} // namespace quarnvel::test
