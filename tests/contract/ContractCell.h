#pragma once

#include "contract/RemoverContract.h"

#include <string>
#include <vector>

namespace quarnvel::test {

// Runs row under attack in a home of its own and checks the cell: nothing outside the home
// changed, the page's sentence, what Recover lists, what Activity counts, and that Put Back
// brings back what moved. Returns the cell's text for the printed table.
[[nodiscard]] std::string runCell(const RemoverRow &row, Attack attack);

// Runs every row under each attack and prints the table, one line a row.
void runTable(const std::vector<RemoverRow> &rows, const std::vector<Attack> &attacks);

} // namespace quarnvel::test
