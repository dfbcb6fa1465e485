#pragma once

#include "contract/RemoverContract.h"

#include <functional>
#include <string>
#include <vector>

namespace quarnvel::test {

// What a privileged run lends a cell: mounts made for it, and a disk that really fills.
struct CellPowers {
    // Binds source over target; false when it could not.
    std::function<bool(const std::string &source, const std::string &target)> mount;
    std::function<void(const std::string &target)> unmount;
    // Fills the file system of the home with the file "filler" in it, which the cell removes after
    // the removal; empty: the removers' moves fail as a full disk's would.
    std::function<void(const std::string &home)> fill;
};

// Runs row under attack in a home of its own and checks the cell: nothing outside the home
// changed, the page's sentence, what Recover lists, what Activity counts, and that Put Back
// brings back what moved. Returns the cell's text for the printed table, with the first
// failure when there is one.
[[nodiscard]] std::string runCell(const RemoverRow &row, Attack attack, const CellPowers &powers = {});

// Runs every row under each attack it can take, through cell, and prints the table, one line a
// cell; a cell that cannot apply prints why.
using CellRun = std::function<std::string(const RemoverRow &, Attack)>;
void runTable(const std::vector<RemoverRow> &rows, const std::vector<Attack> &attacks,
    const CellRun &cell = [](const RemoverRow &row, Attack attack) { return runCell(row, attack); });

} // namespace quarnvel::test
