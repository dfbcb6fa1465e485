#include "contract/RemoverContract.h"

#include "apps/ui/AppsStartupTexts.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

// What Startup says under each attack reaches its page as the table writes it, in its alert
// and in its receipt: these are its own sentences, which no rule for a system's text rewords.
TEST(RemoverContract, StartupsSentencesReadOnItsPageAsWritten)
{
    const Attack attacks[] = {Attack::itemFolderLinked, Attack::scanRootLinked, Attack::rootLinkedAtReview,
        Attack::wayMovedOut, Attack::deepPath, Attack::diskFull, Attack::mountInside};
    std::size_t checked = 0;
    for (const RemoverRow &row : startupRows()) {
        for (const Attack attack : attacks) {
            if (row.cannot.contains(attack))
                continue;
            SCOPED_TRACE(row.name + ", " + toString(attack));
            const std::string sentence = row.expect(attack, {}).sentence;
            EXPECT_EQ(AppsStartupTexts::errorText(sentence), sentence);
            AppsStartupActionResult receipt;
            receipt.succeeded = false;
            receipt.message = sentence;
            EXPECT_EQ(AppsStartupTexts::receiptHeadline(receipt), sentence);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

} // namespace
} // namespace quarnvel::test
