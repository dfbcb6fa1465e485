#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// What an `apt-get -s` run printed, and the names the root script accepts.
namespace PackageSimulation {

struct Reading {
    std::vector<std::string> removed; // the names of its "Remv" lines, sorted, each once
    bool removesEssential = false; // apt's warning that essential packages would go
    bool malformed = false; // a "Remv" line whose name is not a package name

    bool operator==(const Reading &) const = default;
};

[[nodiscard]] Reading read(std::string_view output);

// A Debian package name (lower-case letters, digits, "+", "-", ".", at least two characters,
// starting with a letter or digit), optionally qualified by ":" and an architecture.
[[nodiscard]] bool validPackageName(std::string_view name);
// A Flatpak application id: at least three dot-separated elements of letters, digits, "_"
// and "-", none starting with a digit or "-", at most 255 characters.
[[nodiscard]] bool validFlatpakId(std::string_view id);

} // namespace PackageSimulation

} // namespace quarnvel
