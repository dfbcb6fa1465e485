#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Whether these first bytes of a file are an AppImage's: an ELF file with "AI" and type 2 at offset 8.
[[nodiscard]] bool hasAppImageMagic(std::string_view head);
// The first bytes of the open file when they are an AppImage's; nothing for any other file.
[[nodiscard]] std::optional<std::string> appImageMagicHead(int fd);
// The update information an AppImage carries in its ".upd_info" ELF section; nothing when it
// has none, the file is no ELF file, or the section lies past what is read.
[[nodiscard]] std::optional<std::string> appImageUpdateInformation(int fd);
// The name an AppImage's file gives its application: without ".AppImage" and without the
// version and architecture that follow its name ("Obsidian-1.5.2-x86_64.AppImage": "Obsidian").
[[nodiscard]] std::string appImageDisplayName(std::string_view fileName);

} // namespace quarnvel
