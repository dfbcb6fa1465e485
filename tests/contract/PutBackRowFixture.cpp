/*
 * Runs Old Files' removal in full and then puts back what it moved, to check the way out of the
 * Trash. review() removes the two files and loads the recovery journal; remove() then puts back
 * each batch and returns the page's message. Both halves are built from the same places, so the
 * journal that is loaded belongs to the home the removal ran in.
 */
#include "contract/RemoverContract.h"
#include "contract/Waiting.h"

#include "foundation/SupportFolder.h"
#include "foundation/qt/RecoverFiles.h"
#include "platform/TrashLocation.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

// Recover's Put Back of what Old Files moved: the attack comes between the removal and the
// Put Back, at the places the items go back to.
class PutBackRun : public RemoverRun {
public:
    explicit PutBackRun(const ContractPlaces &places)
        : m_removal(oldFilesRun(places))
        , m_recover(SupportFolder::recoveryJournal(places.layout), SupportFolder::activityLog(places.layout),
              TrashLocation::production(places.layout), [](const RecoveryEntry &) { }, [](const std::string &) { })
    {
    }

    void plant(int folder, const std::string &folderPath) override { m_removal->plant(folder, folderPath); }

    void review() override
    {
        m_removal->review();
        const std::string said = m_removal->remove();
        // The removal must have moved both files, or there would be less to put back than the row
        // expects. Loading comes after it, so that the journal already holds them, as one batch.
        EXPECT_TRUE(said.starts_with("2 files moved to the Trash")) << said;
        m_recover.load();
        waitFor([&] { return !m_recover.busy(); });
        EXPECT_EQ(m_recover.batches().size(), 1u);
    }

    void fillDiskAfterFirstMove(const std::function<void()> &) override { }

    std::string remove() override
    {
        for (const RecoveryBatch &batch : m_recover.batches()) {
            m_recover.putBack(batch);
            waitFor([&] { return !m_recover.busy(); });
        }
        return m_recover.message().value_or("");
    }

private:
    std::unique_ptr<RemoverRun> m_removal;
    RecoverFiles m_recover;
};

} // namespace

RemoverRow putBackRow()
{
    return {"Put Back", "Downloads", "Downloads/setups", {"a.dmg", "b.dmg"}, {}, "QuarnvelAnalyzeFixture-", {{Attack::diskFull, "Put Back renames within one disk: only its records take space"},
            {Attack::rootLinkedAtReview, "Put Back has no scan: the attack between removal and Put Back is the one after the review"},
            {Attack::mountInside, "its items are files: nothing can be mounted inside one"}},
        [](const ContractPlaces &places) { return std::make_unique<PutBackRun>(places); },
        [](Attack attack, const std::vector<std::string> &) -> Expected {
            // The sentence names only the first item that stayed, though both did.
            const std::string stayed = "0 items put back. 2 items stayed in the Trash: a.dmg \u2014 ";
            switch (attack) {
            case Attack::itemFolderLinked:
            case Attack::scanRootLinked:
                return {stayed + message(PutBackError::failed), 2, 0};
            case Attack::wayMovedOut:
                return {stayed + message(PutBackError::folderMissing), 2, 0};
            case Attack::none:
            case Attack::deepPath:
                // An empty sentence because remove() turns a missing message into one. The
                // restored count is given because it would otherwise default to listed, here 0,
                // while both files must be back.
                return {"", 0, 2};
            case Attack::diskFull:
            case Attack::rootLinkedAtReview:
            case Attack::mountInside:
                // The row names these three in its cannot map, so they have no outcome to
                // describe.
                break;
            }
            return {};
        }};
}

} // namespace quarnvel::test
