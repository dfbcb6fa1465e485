#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// What an `apt-get -s` run printed.
namespace PackageSimulation {

struct Reading {
    std::vector<std::string> removed; // the names of its "Remv" lines, sorted, each once
    bool removesEssential = false; // apt's warning that essential packages would go
    bool malformed = false; // a "Remv" line whose name is not a package name

    bool operator==(const Reading &) const = default;
};

[[nodiscard]] Reading read(std::string_view output);

} // namespace PackageSimulation

} // namespace quarnvel
