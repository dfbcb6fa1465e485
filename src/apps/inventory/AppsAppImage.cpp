/*
 * Recognizes an AppImage by its leading bytes, reads the update text from its ELF sections and
 * derives a display name from its file name. The update lookup checks the ELF identification,
 * picks the 32- or 64-bit header types, then loads the section headers, the section names and
 * finally the matching section. These reads use absolute offsets, so they neither need nor move
 * the descriptor's position, and a short read gives nothing rather than partial data. The
 * descriptor stays open and remains the caller's.
 */
#include "apps/inventory/AppsAppImage.h"

#include "platform/Sys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

// These sizes come from the file itself, so they are bounded before memory is allocated for them.
// Too many sections or name bytes reject the file; a longer update section is only cut.
constexpr std::uint64_t maximumSections = 4096;
constexpr std::uint64_t maximumNamesBytes = 1024 * 1024;
constexpr std::uint64_t maximumUpdateBytes = 4096;

// Fills the whole buffer or fails. pread may deliver less than asked, so the loop goes on behind
// what came; end of file counts as failure.
bool readAt(int fd, void *into, std::size_t size, std::uint64_t offset)
{
    auto *out = static_cast<char *>(into);
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

struct Section {
    std::uint32_t name = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The section headers of a little- or native-endian ELF file of either class.
template <typename Header, typename SectionHeader> std::optional<std::string> updateSection(int fd)
{
    Header header {};
    // The headers are read below with the struct's size as their stride, so e_shentsize must equal
    // it. Checking e_shstrndx here keeps the later index into sections in range.
    if (!readAt(fd, &header, sizeof header, 0) || header.e_shentsize != sizeof(SectionHeader) || header.e_shnum == 0
        || header.e_shnum > maximumSections || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    std::vector<Section> sections;
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        SectionHeader section {};
        if (!readAt(fd, &section, sizeof section, header.e_shoff + i * sizeof section))
            return std::nullopt;
        sections.push_back({section.sh_name, section.sh_offset, section.sh_size});
    }
    const Section &names = sections[header.e_shstrndx];
    if (names.size > maximumNamesBytes)
        return std::nullopt;
    std::string table(names.size, '\0');
    if (!readAt(fd, table.data(), table.size(), names.offset))
        return std::nullopt;
    for (const Section &section : sections) {
        // A section's name is an offset into the table. The string's own terminator stops strcmp
        // even when the last name in the file has none.
        if (section.name >= table.size() || std::strcmp(table.c_str() + section.name, ".upd_info") != 0)
            continue;
        std::string data(std::min(section.size, maximumUpdateBytes), '\0');
        if (!readAt(fd, data.data(), data.size(), section.offset))
            return std::nullopt;
        // The text ends at its first NUL, which drops padding; a section that starts with NUL
        // counts as having no update information.
        data.resize(std::strlen(data.c_str()));
        return data.empty() ? std::nullopt : std::optional(data);
    }
    return std::nullopt;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsVersionOrArchitecture(std::string_view rest)
{
    constexpr std::string_view architectures[]
        = {"x86_64", "x86-64", "amd64", "x64", "aarch64", "arm64", "armhf", "i386", "i686"};
    if (!rest.empty() && isDigit(rest.front()))
        return true;
    if (rest.size() > 1 && (rest.front() == 'v' || rest.front() == 'V') && isDigit(rest[1]))
        return true;
    // An architecture must fill the rest or end at a separator: "arm64-beta" matches, "x64dbg"
    // doesn't.
    return std::ranges::any_of(architectures, [&](std::string_view architecture) {
        return rest.starts_with(architecture)
            && (rest.size() == architecture.size() || std::string_view("-_.").contains(rest[architecture.size()]));
    });
}

} // namespace

bool hasAppImageMagic(std::string_view head)
{
    // The literal is split because a hex escape takes every hex digit after it, and the E of ELF
    // is one.
    return head.size() >= 11
        && head.substr(0, 4)
        == "\x7f"
           "ELF"
        && head.substr(8, 3) == std::string_view("AI\x02", 3);
}

std::optional<std::string> appImageMagicHead(int fd)
{
    constexpr std::size_t magicBytes = 16;
    auto head = sys::readPrefix(fd, magicBytes);
    if (!head || !hasAppImageMagic(*head))
        return std::nullopt;
    return std::move(*head);
}

std::optional<std::string> appImageUpdateInformation(int fd)
{
    unsigned char ident[EI_NIDENT] {};
    // The headers are read straight into structs without swapping bytes, so big-endian files are
    // turned away.
    if (!readAt(fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0
        || ident[EI_DATA] != ELFDATA2LSB)
        return std::nullopt;
    if (ident[EI_CLASS] == ELFCLASS64)
        return updateSection<Elf64_Ehdr, Elf64_Shdr>(fd);
    if (ident[EI_CLASS] == ELFCLASS32)
        return updateSection<Elf32_Ehdr, Elf32_Shdr>(fd);
    return std::nullopt;
}

std::string appImageDisplayName(std::string_view fileName)
{
    std::string_view stem = fileName;
    for (std::string_view extension : {".AppImage", ".appimage"}) {
        if (stem.size() > extension.size() && stem.ends_with(extension))
            stem.remove_suffix(extension.size());
    }
    // The name ends at the first "-" or "_" that a version or an architecture follows.
    for (std::size_t at = stem.find_first_of("-_"); at != std::string_view::npos && at > 0;
         at = stem.find_first_of("-_", at + 1)) {
        // "My-App-1.2-x86_64" passes over the first "-", since "App" is no version, and ends at
        // the second: "My-App". A separator at position 0 ends the search, so the name never
        // becomes empty that way.
        if (startsVersionOrArchitecture(stem.substr(at + 1)))
            return std::string(stem.substr(0, at));
    }
    return std::string(stem);
}

} // namespace quarnvel
