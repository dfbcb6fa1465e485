#include "contract/ContractCell.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel::test {
namespace {

// Every remover, through the wiring its page uses, in a home of its own, under each attack
// an account's own programs can make between the review and the confirmation.
TEST(RemoverContract, EveryRemoverHoldsUnderEveryAttack)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "the removers refuse root; the test script runs this as an unprivileged account";
    runTable(everyRemover(),
        {Attack::none, Attack::itemFolderLinked, Attack::scanRootLinked, Attack::rootLinkedAtReview, Attack::wayMovedOut,
            Attack::deepPath, Attack::diskFull});
}

} // namespace
} // namespace quarnvel::test
