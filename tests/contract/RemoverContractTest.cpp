#include "contract/ContractCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace quarnvel::test {
namespace {

// Every remover, through the wiring its page uses, in a home of its own, under each attack
// an account's own programs can make between the review and the confirmation.
TEST(RemoverContract, EveryRemoverHoldsUnderEveryAttack)
{
    std::vector<RemoverRow> rows = finderRows();
    rows.push_back(putBackRow());
    std::ranges::move(cleanRows(), std::back_inserter(rows));
    rows.push_back(analyzeRow());
    std::ranges::move(startupRows(), std::back_inserter(rows));
    runTable(rows,
        {Attack::itemFolderLinked, Attack::scanRootLinked, Attack::wayMovedOut, Attack::deepPath, Attack::diskFull});
}

} // namespace
} // namespace quarnvel::test
