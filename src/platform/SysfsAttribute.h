#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading kernel attribute files (sysfs): opened without following links, at most 4 KiB,
// one value per file. A value that does not parse is simply absent.
namespace quarnvel::sysfs {

inline constexpr std::size_t maximumAttributeSize = 4096;

// The text of one attribute without its trailing line end.
[[nodiscard]] std::optional<std::string> attribute(int dirFd, const std::string &name);
[[nodiscard]] std::optional<std::int64_t> integerAttribute(int dirFd, const std::string &name);

// An attribute's text as a whole decimal number (surrounding blanks and line ends allowed).
[[nodiscard]] std::optional<std::int64_t> parseInteger(std::string_view text);
// The choice a list attribute marks as current, "[auto] inhibit-charge" gives "auto";
// a single plain word is that word.
[[nodiscard]] std::optional<std::string> selectedChoice(std::string_view text);

// One entry of a /sys/class folder: its name, the device path its link resolves to
// (the name itself where the entry is a plain folder) and the opened folder.
struct ClassEntry {
    std::string name;
    std::string devicePath;
    UniqueFd folder;
};
// The entries of sysfsRoot/class/className whose names start with prefix, at most limit.
// Nothing when the class folder is missing.
[[nodiscard]] std::vector<ClassEntry> classEntries(
    const std::string &sysfsRoot, const std::string &className, std::string_view prefix, std::size_t limit);

// Whether the file's owner may write it (kernel attributes that accept writes are 0644).
[[nodiscard]] bool ownerWritable(int dirFd, const std::string &name);

} // namespace quarnvel::sysfs
